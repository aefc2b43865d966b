#pragma once

// Wrapping of the data key under the key-encryption key (AES-256-GCM). Stateless; every
// function may run on several threads at once. Every failure is the Crypto variant of AppError
// with the texts noted below.

#include <cstddef>
#include <string>
#include <string_view>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"

namespace lumenvine {

// The stored form, fixed in the database file.
inline constexpr std::size_t wrapped_key_length = 96;  // Base64 of the 72-byte record

// Wraps the data key under the key-encryption key: 96 Base64 characters.
// Fails with "加密失败: ..." or the random-source error.
[[nodiscard]] Result<std::string> encrypt_data_key(const Key32& data_key, const Key32& kek);

// Unwraps a text made by encrypt_data_key. Fails with "Base64 解码失败: ...",
// "加密数据格式错误", "解密失败: ..." (damaged record or
// another key), "UTF-8 解码失败: ...", "数据密钥解码失败: ..." or "数据密钥长度错误".
[[nodiscard]] Result<Key32> decrypt_data_key(std::string_view encrypted, const Key32& kek);

}  // namespace lumenvine
