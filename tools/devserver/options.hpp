#pragma once

#include <cstddef>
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
    bool app_data_dir = false;  // the desktop app's own directory instead of data_dir
    std::uint16_t port = 0;     // 0: any free port
    std::optional<std::string> token;
    std::optional<std::filesystem::path> token_file;
    std::optional<std::filesystem::path> assets;
    bool embedded_page = false;  // the page compiled into the program instead of assets
    bool help = false;
};

// lumenvine-devserver (--data-dir DIR | --app-data-dir) [--port PORT]
//                     [--token TOKEN | --token-file FILE] [--assets DIR | --embedded-page]
// The error names what is wrong with the command line.
[[nodiscard]] tl::expected<Options, std::string> parse_options(
    std::span<const std::string_view> args);

[[nodiscard]] std::string_view usage() noexcept;

// Where a token comes from when the command line names none, so that it need not appear in
// the process list.
inline constexpr const char* token_variable = "LUMENVINE_DEVSERVER_TOKEN";

// A token guards every command: shorter ones can be guessed.
inline constexpr std::size_t min_token_length = 32;

// A token goes into a URL fragment and an HTTP header unchanged, so only URL-safe characters,
// and at least min_token_length of them. Error: what is wrong with it.
[[nodiscard]] tl::expected<void, std::string> check_token(std::string_view token);

// The token of --token, else of --token-file, else of the environment variable (its value
// given here); nullopt when none is given and a fresh one is to be drawn. A token file must be
// private to its owner; its one line may end in a line feed.
[[nodiscard]] tl::expected<std::optional<std::string>, std::string> given_token(
    const Options& options, std::optional<std::string_view> environment_token);

}  // namespace lumenvine::devserver
