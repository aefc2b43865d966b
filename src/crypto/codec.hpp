#pragma once

// Encoding helpers shared inside the crypto module.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace lumenvine::codec {

// Characters needed for n bytes, with or without padding.
[[nodiscard]] constexpr std::size_t base64_size(std::size_t n, bool padded) noexcept {
    return padded ? (n + 2) / 3 * 4 : (n * 4 + 2) / 3;
}

// Writes exactly base64_size(bytes.size(), padded) characters to out.
void base64_encode_to(std::span<const std::uint8_t> bytes, bool padded, char* out) noexcept;

// Strict standard-alphabet decoding. Padded: length a multiple of four and
// canonical "=" padding. Unpadded (the PHC B64): no "=", length mod 4 != 1.
// Both: zero unused bits in the last character. Appends to out; on failure
// out may hold a partial result and the error describes the fault.
template <class Bytes>
[[nodiscard]] tl::expected<void, std::string> base64_decode_to(std::string_view text, bool padded,
                                                               Bytes& out);

// Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] tl::expected<void, std::string> check_utf8(std::span<const std::uint8_t> bytes);

}  // namespace lumenvine::codec
