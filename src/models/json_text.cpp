/*
 * Writes a byte string as a quoted JSON string, copying plain ASCII and well-formed UTF-8 in whole
 * runs and escaping only quote, backslash and control bytes. A table marks the bytes copied as
 * they are, a local validator measures multi-byte sequences, and append_escape writes each escape.
 * An invalid byte either ends the write, returning its offset, or becomes U+FFFD.
 */
#include "models/json_text.hpp"

#include <array>
#include <cstdint>

namespace lumenvine::json_text {
namespace {

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    // No bounds check here; continuation() checks the bounds before byte(k) is read for k above 0.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
    const auto continuation = [&](std::size_t k) {
        return i + k < text.size() && (byte(k) & 0xC0U) == 0x80U;
    };
    const std::uint8_t lead = byte(0);
    // C0 and C1 would only form overlong two-byte encodings, so they are excluded.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        const std::uint8_t second = byte(1);
        // E0 with a second byte below A0 is overlong; ED with a second byte above 9F would encode
        // a surrogate.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) {
            return 0;
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        const std::uint8_t second = byte(1);
        // F0 with a second byte below 90 is overlong; F4 with a second byte above 8F exceeds
        // U+10FFFF.
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
            return 0;
        }
        return 4;
    }
    // Stray continuation bytes, C0, C1 and F5 to FF all give 0.
    return 0;
}

constexpr std::array<bool, 256> make_plain_table() {
    std::array<bool, 256> plain{};
    // Bytes 0x20 to 0x7F, including DEL, are copied unescaped; everything below 0x20 and
    // everything from 0x80 up is examined further.
    for (std::size_t c = 0x20; c < 0x80; ++c) {
        plain[c] = true;
    }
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

std::optional<std::size_t> append_string(std::string& out, std::string_view text,
                                         InvalidUtf8 policy) {
    // Reserves at least the text plus two quotes; escapes may still grow the buffer.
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
            // The pending run has not been copied, so `out` ends partway through the string.
            if (policy == InvalidUtf8::refuse) {
                return i;
            }
            out.append(text.substr(run_start, i - run_start));
            // Only one byte is consumed per replacement, so two stray bytes in a row give two
            // U+FFFD.
            out += "\xEF\xBF\xBD";
            run_start = ++i;
            continue;
        }
        out.append(text.substr(run_start, i - run_start));
        append_escape(out, c);
        run_start = ++i;
    }
    // Flushes the last run of plain or well-formed bytes.
    out.append(text.substr(run_start));
    out += '"';
    return std::nullopt;
}

}  // namespace lumenvine::json_text
