#pragma once

// The master password's verifier and the key-encryption key derived from it. Stateless; every
// function may run on several threads at once. Every failure is the Crypto variant of AppError
// with the texts noted below.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"

namespace lumenvine {

// The one Argon2id parameter set of the verifier and the key derivation.
struct Argon2Settings {
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    static constexpr std::uint32_t memory_kib = 19456;
    static constexpr std::uint32_t iterations = 2;
#else
    // libFuzzer builds only (never shipped): the dispatcher target would spend its time here.
    static constexpr std::uint32_t memory_kib = 8;
    static constexpr std::uint32_t iterations = 1;
#endif
    static constexpr std::uint32_t lanes = 1;
    static constexpr std::size_t output_size = 32;
    static constexpr std::size_t verifier_salt_size = 16;
};

// Stored forms, fixed in the database file.
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr std::size_t verifier_length = 97;  // PHC string
#else
inline constexpr std::size_t verifier_length = 93;  // "m=8,t=1" is four characters shorter
#endif
inline constexpr std::size_t kdf_salt_size = 16;  // raw bytes behind the salt column

// The verifier string "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" with a
// fresh 16-byte salt. Fails with "密码哈希失败: ..." (or the random-source error).
[[nodiscard]] Result<std::string> create_password_hash(std::string_view password);

// Checks the password against a verifier, with the Argon2 variant, version,
// costs and output length that the verifier names. A wrong password, an
// unknown algorithm or version, or unusable parameters give false. Only a
// string that is not a readable PHC verifier fails, with "哈希解析失败: ...".
// So does a text over 1024 characters or costs past memory 1 GiB or
// memory x passes 4 GiB: far above any real verifier, and a planted row must
// not make an unlock allocate gigabytes or run for hours.
[[nodiscard]] Result<bool> verify_password(std::string_view password, std::string_view verifier);

// Argon2id with the parameter set over the password and the raw salt bytes:
// the key-encryption key. Fails with "密钥派生失败: ..." (e.g. salt < 8 bytes).
[[nodiscard]] Result<Key32> derive_key(std::string_view password,
                                       std::span<const std::uint8_t> salt);

}  // namespace lumenvine
