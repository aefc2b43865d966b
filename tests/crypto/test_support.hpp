/*
 * Small helpers for the crypto tests: byte vectors from text or hex, Key32 values built from byte
 * vectors, and crypto_message, which turns a Result into one string so an expectation can compare
 * the Crypto error's payload directly.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"

namespace lumenvine::test {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    // Reads two hex digits per byte; a trailing odd digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

inline Key32 key_of(const std::vector<std::uint8_t>& bytes) {
    // The span takes exactly Key32::size bytes from the front, so bytes must hold at least that
    // many; any beyond are ignored.
    return Key32(std::span<const std::uint8_t, Key32::size>(bytes.data(), Key32::size));
}

// Key with bytes first, first+1, ...
inline Key32 counting_key(std::uint8_t first) {
    std::vector<std::uint8_t> bytes(Key32::size);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast wraps past 255, so first 250 gives 250..255 and then 0..25.
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return key_of(bytes);
}

// The error's payload when the result failed with Crypto, else a marker
// that no expectation matches.
template <class T>
std::string crypto_message(const Result<T>& result) {
    if (result) {
        return "<succeeded>";
    }
    if (!result.error().template is<error::Crypto>()) {
        return "<not a Crypto error: " + result.error().debug() + ">";
    }
    return std::get<error::Crypto>(result.error().kind()).message;
}

}  // namespace lumenvine::test
