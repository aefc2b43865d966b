/*
 * Resolves the per-user data and cache base directories from the XDG variables, falling back to
 * HOME or the password database. current_xdg_env reads the process once; the other functions
 * depend only on the XdgEnv passed in, so a hand-built one works too. An unset, empty or relative
 * XDG value falls back to the home directory joined with a default suffix, and a missing or
 * relative home is an error.
 */
#include "serving/xdg_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace lumenvine {
namespace {

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before threads
    // Empty values count as unset, so "HOME=" falls through to the password database.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> account_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the limit is indeterminate; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found left null when no entry exists, so both are checked.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

// The XDG rules ignore relative values.
tl::expected<std::filesystem::path, std::string> base_dir(const std::optional<std::string>& value,
                                                          const XdgEnv& env, const char* fallback) {
    if (value && std::filesystem::path(*value).is_absolute()) {
        return std::filesystem::path(*value);
    }
    if (!env.home || !std::filesystem::path(*env.home).is_absolute()) {
        return tl::unexpected(std::string("no home directory"));
    }
    return std::filesystem::path(*env.home) / fallback;
}

}  // namespace

XdgEnv current_xdg_env() {
    auto home = env_value("HOME");
    if (!home) {
        home = account_home();
    }
    return {.data_home = env_value("XDG_DATA_HOME"),
            .cache_home = env_value("XDG_CACHE_HOME"),
            .home = std::move(home)};
}

tl::expected<std::filesystem::path, std::string> xdg_data_home(const XdgEnv& env) {
    return base_dir(env.data_home, env, ".local/share");
}

tl::expected<std::filesystem::path, std::string> app_data_dir(const XdgEnv& env,
                                                              std::string_view identifier) {
    return xdg_data_home(env).map(
        [&](const std::filesystem::path& base) { return base / std::string(identifier); });
}

tl::expected<std::filesystem::path, std::string> xdg_cache_home(const XdgEnv& env) {
    return base_dir(env.cache_home, env, ".cache");
}

}  // namespace lumenvine
