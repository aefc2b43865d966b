#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <tl/expected.hpp>

namespace lumenvine {

// Fills `out` from the operating system's secure source (getrandom, blocking until the kernel
// pool is ready) and never from anything weaker. On failure the bytes already drawn are wiped and
// the error is the text "随机数生成失败: " followed by the system's description. Thread-safe.
[[nodiscard]] tl::expected<void, std::string> fill_os_random(std::span<std::uint8_t> out);

}  // namespace lumenvine
