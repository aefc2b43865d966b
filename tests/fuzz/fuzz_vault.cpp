// Fuzzes the vault's readers of stored texts. The first byte picks one of:
//   0  decrypt_data_key over an arbitrary text, under a fixed key-encryption key;
//   1  verify_password over an arbitrary password and verifier;
//   2  a verifier made by the reference encoder (libargon2) with fuzzed small settings, which
//      must verify its own password and refuse another one.
// Every failure must be the Crypto error with one of the texts the vault defines.

#include <argon2.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/data_key.hpp"
#include "crypto/password.hpp"
#include "crypto/phc.hpp"

namespace lumenvine {
namespace {

[[noreturn]] void fail_check(const char* what, std::string_view detail) {
    std::fprintf(stderr, "CHECK FAILED: %s\n  %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

Key32 fixed_kek() {
    std::array<std::uint8_t, Key32::size> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return Key32(bytes);
}

template <class T>
std::string crypto_payload(const Result<T>& result) {
    if (!result.error().template is<error::Crypto>()) {
        fail_check("failure is not a Crypto error", result.error().debug());
    }
    return std::get<error::Crypto>(result.error().kind()).message;
}

// A text ending in ": " must be followed by a description; the others stand alone.
bool one_of(const std::string& payload, std::initializer_list<std::string_view> texts) {
    return std::ranges::any_of(texts, [&](std::string_view text) {
        return text.ends_with(": ") ? payload.starts_with(text) && payload.size() > text.size()
                                    : payload == text;
    });
}

void fuzz_decrypt(std::string_view text) {
    const Key32 kek = fixed_kek();
    const auto key = decrypt_data_key(text, kek);
    if (!key) {
        const std::string payload = crypto_payload(key);
        if (!one_of(payload,
                    {"Base64 解码失败: ", "加密数据格式错误", "创建解密器失败: ", "解密失败: ",
                     "UTF-8 解码失败: ", "数据密钥解码失败: ", "数据密钥长度错误"})) {
            fail_check("unknown decrypt_data_key failure", payload);
        }
        return;
    }
    // What opened must wrap and open again to the same key.
    const auto rewrapped = encrypt_data_key(*key, kek);
    if (!rewrapped || rewrapped->size() != wrapped_key_length) {
        fail_check("re-wrapping an opened key", text);
    }
    const auto reopened = decrypt_data_key(*rewrapped, kek);
    if (!reopened || !(*reopened == *key)) {
        fail_check("re-wrapped key does not open to itself", text);
    }
}

// Argon2 costs in a verifier decide how long a check runs. Cheap ones run, and so do absurd
// ones, which the vault must refuse without computing; the band between (up to the vault's own
// bound of about a gigabyte) is skipped, so one input cannot stall the fuzzer or exhaust memory.
bool affordable(std::string_view verifier) {
    constexpr std::uint64_t cheap_memory_kib = 256;
    constexpr std::uint64_t cheap_iterations = 4;
    constexpr std::uint64_t absurd = std::uint64_t{1} << 32;
    const auto parsed = phc::parse(verifier);
    if (!parsed) {
        return true;
    }
    for (const auto& param : parsed->params) {
        if (param.name != "m" && param.name != "t") {
            continue;  // lanes beyond memory / 8 fail in Argon2's own input check
        }
        if (param.value.empty() ||
            !std::ranges::all_of(param.value, [](char c) { return c >= '0' && c <= '9'; })) {
            continue;  // not a number: refused before any work
        }
        std::uint64_t value = 0;
        for (const char c : param.value) {
            value = std::min(absurd, value * 10 + static_cast<std::uint64_t>(c - '0'));
        }
        const std::uint64_t cheap = param.name == "m" ? cheap_memory_kib : cheap_iterations;
        if (value > cheap && value < absurd) {
            return false;
        }
    }
    return true;
}

void fuzz_verify(FuzzedDataProvider& input) {
    const std::string password = input.ConsumeRandomLengthString(128);
    const std::string verifier = input.ConsumeRemainingBytesAsString();
    if (!affordable(verifier)) {
        return;
    }
    const auto matches = verify_password(password, verifier);
    if (!matches && !one_of(crypto_payload(matches), {"哈希解析失败: "})) {
        fail_check("unknown verify_password failure", crypto_payload(matches));
    }
}

void fuzz_reference_verifier(FuzzedDataProvider& input) {
    constexpr std::array<argon2_type, 3> types{Argon2_d, Argon2_i, Argon2_id};
    const argon2_type type = types[input.ConsumeIntegralInRange<std::size_t>(0, 2)];
    const auto version = input.ConsumeBool() ? ARGON2_VERSION_13 : ARGON2_VERSION_10;
    const auto iterations = input.ConsumeIntegralInRange<std::uint32_t>(1, 3);
    const auto lanes = input.ConsumeIntegralInRange<std::uint32_t>(1, 2);
    const auto memory_kib = input.ConsumeIntegralInRange<std::uint32_t>(8 * lanes, 64);
    const auto hash_size = input.ConsumeIntegralInRange<std::size_t>(4, 64);
    const auto salt =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(8, 32));
    const std::string password = input.ConsumeRemainingBytesAsString();
    if (salt.size() < 8) {
        return;
    }

    std::vector<std::uint8_t> hash(hash_size);
    std::string encoded(
        argon2_encodedlen(iterations, memory_kib, lanes, static_cast<std::uint32_t>(salt.size()),
                          static_cast<std::uint32_t>(hash_size), type),
        '\0');
    if (argon2_hash(iterations, memory_kib, lanes, password.data(), password.size(), salt.data(),
                    salt.size(), hash.data(), hash.size(), encoded.data(), encoded.size(), type,
                    version) != ARGON2_OK) {
        fail_check("reference encoder failed", password);
    }
    encoded.resize(encoded.find('\0'));

    const auto right = verify_password(password, encoded);
    if (!right || !*right) {
        fail_check("reference verifier refuses its own password", encoded);
    }
    const auto wrong = verify_password(password + "x", encoded);
    if (!wrong || *wrong) {
        fail_check("reference verifier accepts another password", encoded);
    }
}

}  // namespace
}  // namespace lumenvine

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumenvine;
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            fuzz_decrypt(input.ConsumeRemainingBytesAsString());
            break;
        case 1:
            fuzz_verify(input);
            break;
        default:
            fuzz_reference_verifier(input);
            break;
    }
    return 0;
}
