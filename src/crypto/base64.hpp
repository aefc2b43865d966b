#pragma once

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

}  // namespace lumenvine
