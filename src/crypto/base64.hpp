#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "crypto/secret.hpp"

namespace lumenvine {

// RFC 4648 Base64, standard alphabet, with padding.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict decoding: standard alphabet only, length a multiple of four,
// canonical padding, zero unused bits in the last character, no white space.
// On failure the error is the decoder's own description of the fault
// (English, naming the offset), with no prefix.
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, std::string> base64_decode(
    std::string_view text);

// The same, into a buffer that wipes itself (for key material).
[[nodiscard]] tl::expected<SecretBytes, std::string> base64_decode_secret(std::string_view text);

// The building blocks, for the other encodings inside the crypto module (the PHC string's
// unpadded B64, key material written straight into a wiping buffer).

// Characters needed for n bytes, with or without padding.
[[nodiscard]] constexpr std::size_t base64_size(std::size_t n, bool padded) noexcept {
    return padded ? (n + 2) / 3 * 4 : (n * 4 + 2) / 3;
}

// Writes exactly base64_size(bytes.size(), padded) characters to out.
void base64_encode_to(std::span<const std::uint8_t> bytes, bool padded, char* out) noexcept;

// Strict standard-alphabet decoding. Padded: length a multiple of four and canonical "=" padding.
// Unpadded (the PHC B64): no "=", length mod 4 != 1. Both: zero unused bits in the last
// character. Appends to out (a byte vector or SecretBytes); on failure out may hold a partial
// result and the error describes the fault.
template <class Bytes>
[[nodiscard]] tl::expected<void, std::string> base64_decode_to(std::string_view text, bool padded,
                                                               Bytes& out);

}  // namespace lumenvine
