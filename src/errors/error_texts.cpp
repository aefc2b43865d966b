/*
 * Fills a table text's brace placeholders in order; each {…} span takes the next value whatever
 * its name, and once values run out the rest is copied as written, e.g. "a {x} b {y}" with one
 * value "1" gives "a 1 b {y}".
 */
#include "errors/error_texts.hpp"

namespace lumenvine {

std::string error_text(ErrorText id, std::initializer_list<std::string_view> values) {
    const std::string_view text = error_text_row(id).text;
    std::string out;
    out.reserve(text.size());
    const auto* value = values.begin();
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos || value == values.end()) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at)).append(*value++);
        at = close + 1;
    }
    return out;
}

}  // namespace lumenvine
