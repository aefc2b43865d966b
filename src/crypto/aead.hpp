#pragma once

// AES-256-GCM over byte strings, with a fresh random 96-bit nonce per seal. The sealed form is
// nonce || ciphertext || tag; the formats built on it (field envelopes, backup and sync files)
// add their own version bytes and headers. Stateless and thread-safe. Failures are the Crypto
// variant of AppError.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"

namespace lumenvine {

inline constexpr std::size_t aead_nonce_size = 12;
inline constexpr std::size_t aead_tag_size = 16;
inline constexpr std::size_t aead_overhead = aead_nonce_size + aead_tag_size;

// Appends nonce || ciphertext || tag to `out` (which may already hold a header).
// Fails with "加密失败: ..." or the random-source error; `out` is then as it was.
[[nodiscard]] Status aead_seal_append(const Key32& key, std::span<const std::uint8_t> plaintext,
                                      std::span<const std::uint8_t> associated_data,
                                      std::vector<std::uint8_t>& out);

// Opens nonce || ciphertext || tag. Any damage, a wrong key or other associated data fail with
// "解密失败: ..."; nothing of an unauthenticated plaintext is returned.
[[nodiscard]] Result<SecretBytes> aead_open(const Key32& key, std::span<const std::uint8_t> sealed,
                                            std::span<const std::uint8_t> associated_data);

// The bytes of a text, for associated data and plaintexts.
[[nodiscard]] inline std::span<const std::uint8_t> text_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace lumenvine
