/*
 * Writes a JSON string literal by scanning the text once. Runs of bytes that need no change are
 * copied with one append each, and the pending run is flushed only when a byte must be escaped or
 * replaced. A table marks printable ASCII other than the quote and backslash. Bytes from 0x80 up
 * pass through whole when they begin a well-formed UTF-8 sequence.
 */
#include "base/json_string.hpp"

#include <array>
#include <cstdint>

#include "base/utf8.hpp"

namespace lumenvine {
namespace {

constexpr std::array<bool, 256> make_plain_table() {
    std::array<bool, 256> plain{};
    for (std::size_t c = 0x20; c < 0x80; ++c) {
        plain[c] = true;
    }
    // DEL (0x7F) stays plain and is copied unescaped.
    plain['"'] = false;
    plain['\\'] = false;
    return plain;
}
constexpr std::array<bool, 256> plain_ascii = make_plain_table();

void append_escape(std::string& out, std::uint8_t c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default: {
            constexpr std::string_view hex = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4U], hex[c & 0xFU]};
            out.append(escaped, sizeof escaped);
        }
    }
}

}  // namespace

std::optional<std::size_t> append_json_string(std::string& out, std::string_view text,
                                              InvalidUtf8 policy) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t run_start = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (plain_ascii[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (const std::size_t length = utf8_sequence_length(text, i); length != 0) {
                i += length;
                continue;
            }
            if (policy == InvalidUtf8::refuse) {
                return i;
            }
            out.append(text.substr(run_start, i - run_start));
            out += "\xEF\xBF\xBD";
            // Each bad byte is replaced on its own and scanning resumes at the next byte, so C3
            // followed by '(' gives U+FFFD then '('.
            run_start = ++i;
            continue;
        }
        out.append(text.substr(run_start, i - run_start));
        append_escape(out, c);
        run_start = ++i;
    }
    out.append(text.substr(run_start));
    out += '"';
    return std::nullopt;
}

}  // namespace lumenvine
