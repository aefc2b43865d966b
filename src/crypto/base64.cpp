/*
 * Encodes and strictly decodes standard-alphabet Base64, padded or unpadded. A constexpr reverse
 * table maps each byte to its 6-bit value or to a marker for "not in the alphabet". The decoder
 * first scans every data character, then checks the length, then decodes whole groups of four and
 * a two- or three-character tail, rejecting any set bits the tail cannot carry. The public encode
 * and decode functions call the building blocks with padding on; the template decoder is compiled
 * only for byte vectors and SecretBytes.
 */
#include "crypto/base64.hpp"

#include <array>

namespace lumenvine {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Alphabet values run from 0 to 63, so 0xff can never be mistaken for a real character value.
constexpr std::uint8_t invalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_reverse() {
    std::array<std::uint8_t, 256> table{};
    table.fill(invalid);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        // The cast to unsigned char keeps the table index between 0 and 255 whatever the
        // signedness of char.
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> reverse = make_reverse();

std::string describe_char(char c, std::size_t offset) {
    const auto byte = static_cast<unsigned char>(c);
    const std::string where = " at offset " + std::to_string(offset);
    // Printable non-space ASCII is quoted as a character; anything else is shown in hex, so a tab
    // at offset 3 reads "invalid byte 0x09 at offset 3".
    if (byte >= 0x21 && byte < 0x7f) {
        return std::string("invalid character '") + c + "'" + where;
    }
    constexpr std::string_view hex = "0123456789abcdef";
    return std::string("invalid byte 0x") + hex[byte >> 4] + hex[byte & 15] + where;
}

std::string at_offset(const char* what, std::size_t offset) {
    return std::string(what) + " at offset " + std::to_string(offset);
}

}  // namespace

void base64_encode_to(std::span<const std::uint8_t> bytes, bool padded, char* out) noexcept {
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 |
                                std::uint32_t{bytes[i + 2]};
        *out++ = alphabet[n >> 18];
        *out++ = alphabet[n >> 12 & 63];
        *out++ = alphabet[n >> 6 & 63];
        *out++ = alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) {
        return;
    }
    // Missing bytes stay zero, so the unused low bits come out zero, which is what the decoder
    // demands. One byte 0xff gives n = 0xff0000 and encodes as "/w==".
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) {
        n |= std::uint32_t{bytes[i + 1]} << 8;
    }
    *out++ = alphabet[n >> 18];
    *out++ = alphabet[n >> 12 & 63];
    if (rest == 2) {
        *out++ = alphabet[n >> 6 & 63];
    }
    if (padded) {
        *out++ = '=';
        if (rest == 1) {
            *out++ = '=';
        }
    }
}

template <class Bytes>
tl::expected<void, std::string> base64_decode_to(std::string_view text, bool padded, Bytes& out) {
    // Everything before the padding must be alphabet characters.
    std::size_t data_len = text.size();
    if (padded) {
        // At most two trailing '=' are stripped. In "ab===" the third '=' stays inside the data
        // and is reported as misplaced padding at offset 2.
        while (data_len > 0 && text.size() - data_len < 2 && text[data_len - 1] == '=') {
            --data_len;
        }
    }
    for (std::size_t i = 0; i < data_len; ++i) {
        if (reverse[static_cast<unsigned char>(text[i])] == invalid) {
            if (text[i] == '=') {
                return tl::unexpected(at_offset("misplaced padding character '='", i));
            }
            return tl::unexpected(describe_char(text[i], i));
        }
    }
    // The length is checked only after the character scan, so a text with both faults reports the
    // bad character.
    if (padded && text.size() % 4 != 0) {
        return tl::unexpected("invalid length " + std::to_string(text.size()) +
                              ": not a multiple of 4");
    }
    const std::size_t tail = data_len % 4;
    // One leftover character carries only 6 bits, less than a byte. This makes an unpadded text of
    // length 5 invalid, for example.
    if (tail == 1) {
        return tl::unexpected("invalid length " + std::to_string(text.size()) +
                              ": a lone character cannot end the data");
    }

    // Reserves an upper bound: three bytes per whole group plus at most two from the tail.
    out.reserve(out.size() + data_len / 4 * 3 + 2);
    std::size_t i = 0;
    for (; i + 4 <= data_len; i += 4) {
        const std::uint32_t n =
            std::uint32_t{reverse[static_cast<unsigned char>(text[i])]} << 18 |
            std::uint32_t{reverse[static_cast<unsigned char>(text[i + 1])]} << 12 |
            std::uint32_t{reverse[static_cast<unsigned char>(text[i + 2])]} << 6 |
            std::uint32_t{reverse[static_cast<unsigned char>(text[i + 3])]};
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }
    if (tail == 0) {
        return {};
    }
    std::uint32_t n = std::uint32_t{reverse[static_cast<unsigned char>(text[i])]} << 18 |
                      std::uint32_t{reverse[static_cast<unsigned char>(text[i + 1])]} << 12;
    if (tail == 3) {
        n |= std::uint32_t{reverse[static_cast<unsigned char>(text[i + 2])]} << 6;
    }
    // The bits below the last whole byte must be zero, or two texts would
    // decode to the same bytes.
    const std::uint32_t unused = tail == 2 ? (n & 0xffff) : (n & 0xff);
    if (unused != 0) {
        // The offset is that of the last data character, whose low bits are the unused ones.
        return tl::unexpected(
            at_offset("non-zero unused bits in the last character", i + tail - 1));
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (tail == 3) {
        out.push_back(static_cast<std::uint8_t>(n >> 8));
    }
    return {};
}

// The template is defined only in this file, so these are the only byte containers it can be
// called with.
template tl::expected<void, std::string> base64_decode_to(std::string_view, bool,
                                                          std::vector<std::uint8_t>&);
template tl::expected<void, std::string> base64_decode_to(std::string_view, bool, SecretBytes&);

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    // base64_size gives the exact count that base64_encode_to writes, so the string is filled
    // completely with no trailing NULs.
    std::string out(base64_size(bytes.size(), true), '\0');
    base64_encode_to(bytes, true, out.data());
    return out;
}

tl::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    // On failure the partly filled vector is dropped; only the error text is passed on.
    if (auto status = base64_decode_to(text, true, out); !status) {
        return tl::unexpected(std::move(status.error()));
    }
    return out;
}

tl::expected<SecretBytes, std::string> base64_decode_secret(std::string_view text) {
    SecretBytes out;
    if (auto status = base64_decode_to(text, true, out); !status) {
        return tl::unexpected(std::move(status.error()));
    }
    return out;
}

}  // namespace lumenvine
