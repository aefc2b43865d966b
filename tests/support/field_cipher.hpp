#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

#include "crypto/field_envelope.hpp"

namespace lumenvine::test {

// The data key of tests that drive the Database directly: bytes 1, 2, ..., 32.
inline Key32 test_data_key() {
    std::array<std::uint8_t, Key32::size> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    }
    return Key32(bytes);
}

// A key with bytes first, first + 1, ...
inline Key32 counting_field_key(std::uint8_t first) {
    std::array<std::uint8_t, Key32::size> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return Key32(bytes);
}

// A cipher over a fixed field key, for tests that call the Database without a session.
inline const FieldCipher& test_cipher() {
    static const FieldCipher cipher = [] {
        auto made = FieldCipher::create(test_data_key());
        if (!made) {
            throw std::runtime_error("cannot make the test cipher");
        }
        return std::move(*made);
    }();
    return cipher;
}

}  // namespace lumenvine::test
