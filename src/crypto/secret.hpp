#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/wipe.hpp"
#include "base/wiping_allocator.hpp"

namespace lumenvine {

// Secret bytes of any length (decoded key material, plaintext buffers).
// A vector has no inline buffer, so the allocator sees every copy.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// A 32-byte key (data key, key-encryption key) that wipes itself when it
// goes away. Copies are independent and wipe themselves too.
class Key32 {
public:
    static constexpr std::size_t size = 32;

    Key32() noexcept = default;  // all zero
    explicit Key32(std::span<const std::uint8_t, size> bytes) noexcept;
    Key32(const Key32&) noexcept = default;
    Key32& operator=(const Key32&) noexcept = default;
    ~Key32();

    [[nodiscard]] std::uint8_t* data() noexcept { return bytes_.data(); }
    [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes_.data(); }
    [[nodiscard]] std::span<std::uint8_t, size> bytes() noexcept { return bytes_; }
    [[nodiscard]] std::span<const std::uint8_t, size> bytes() const noexcept { return bytes_; }

    // Constant time: compares every byte whatever the earlier ones gave.
    friend bool operator==(const Key32& a, const Key32& b) noexcept;

private:
    std::array<std::uint8_t, size> bytes_{};
};

// A secret text (a password kept beyond one call). Held in a vector so
// that no inline short-string buffer escapes the wipe.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text) : chars_(text.begin(), text.end()) {}

    [[nodiscard]] std::string_view view() const noexcept { return {chars_.data(), chars_.size()}; }
    [[nodiscard]] std::size_t size() const noexcept { return chars_.size(); }
    [[nodiscard]] bool empty() const noexcept { return chars_.empty(); }

private:
    std::vector<char, WipingAllocator<char>> chars_;
};

}  // namespace lumenvine
