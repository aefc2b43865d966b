#pragma once

// Bytes written out as hexadecimal in a test's source: the fixed files the format suites keep.

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace lumenvine::test {

inline std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
    const auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') {
            return static_cast<std::uint8_t>(c - '0');
        }
        if (c >= 'a' && c <= 'f') {
            return static_cast<std::uint8_t>(c - 'a' + 10);
        }
        throw std::invalid_argument("not a hexadecimal digit");
    };
    if (hex.size() % 2 != 0) {
        throw std::invalid_argument("odd number of hexadecimal digits");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4U | nibble(hex[i + 1])));
    }
    return bytes;
}

}  // namespace lumenvine::test
