#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace lumenvine {

// The environment values the per-user base directories are derived from.
struct XdgEnv {
    std::optional<std::string> data_home;   // $XDG_DATA_HOME
    std::optional<std::string> cache_home;  // $XDG_CACHE_HOME
    std::optional<std::string> home;        // $HOME, else the account's home directory
};

// Reads the current process's environment (and the password database when $HOME is unset).
[[nodiscard]] XdgEnv current_xdg_env();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share. Error: no home directory.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> xdg_data_home(const XdgEnv& env);
// The application's own data directory: xdg_data_home joined with its identifier. The desktop
// app keeps its database there, and the development server with --app-data-dir uses it too.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> app_data_dir(
    const XdgEnv& env, std::string_view identifier);
// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache. Error: no home directory.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> xdg_cache_home(const XdgEnv& env);

}  // namespace lumenvine
