#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"

namespace lumenvine {

// All three draw from the operating system's secure source (getrandom) and
// never fall back to anything weaker: if the source fails they return the
// Crypto error "随机数生成失败: " + the system's description. Thread-safe.
[[nodiscard]] Status fill_random(std::span<std::uint8_t> out);
[[nodiscard]] Result<std::vector<std::uint8_t>> random_bytes(std::size_t count);
[[nodiscard]] Result<Key32> random_key();

}  // namespace lumenvine
