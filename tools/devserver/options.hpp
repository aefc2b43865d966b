#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace lumenvine::devserver {

struct Options {
    std::filesystem::path data_dir;
    std::uint16_t port = 0;  // 0: any free port
    std::optional<std::string> token;
    std::optional<std::filesystem::path> assets;
    bool help = false;
};

// lumenvine-devserver --data-dir DIR [--port PORT] [--token TOKEN] [--assets DIR]
// The error names what is wrong with the command line.
[[nodiscard]] tl::expected<Options, std::string> parse_options(
    std::span<const std::string_view> args);

[[nodiscard]] std::string_view usage() noexcept;

// A token goes into a URL fragment and an HTTP header unchanged, so only URL-safe characters.
[[nodiscard]] bool valid_token(std::string_view token) noexcept;

}  // namespace lumenvine::devserver
