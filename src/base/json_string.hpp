#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumenvine {

enum class InvalidUtf8 { replace, refuse };

// Appends `text` as a quoted JSON string: the one escaper behind every JSON text we write.
// Escapes only `"`, `\` and controls below 0x20 (\b \f \n \r \t short, the rest \u00xx in
// lower-case hex); everything else is copied as UTF-8. With InvalidUtf8::replace each byte that
// starts no well-formed sequence is written as U+FFFD, so the result always parses; with refuse,
// returns the byte offset of the first such byte and leaves `out` partly written.
[[nodiscard]] std::optional<std::size_t> append_json_string(std::string& out, std::string_view text,
                                                            InvalidUtf8 policy);

// The replacing form, which never refuses.
inline void append_json_string(std::string& out, std::string_view text) {
    static_cast<void>(append_json_string(out, text, InvalidUtf8::replace));
}

}  // namespace lumenvine
