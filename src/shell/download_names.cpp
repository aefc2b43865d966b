/*
 * Cuts a suggested download name down to a bare file name, then numbers it until no entry in the
 * folder holds that name.
 */
#include "shell/download_names.hpp"

#include <string>
#include <system_error>

namespace lumenvine::shell {
namespace {

std::string safe_file_name(std::string_view suggested) {
    if (const auto slash = suggested.find_last_of('/'); slash != std::string_view::npos) {
        suggested.remove_prefix(slash + 1);
    }
    std::string name(suggested);
    // NUL bytes go before the empty check, so a suggestion made only of NULs also becomes
    // "download".
    std::erase(name, '\0');
    if (name.empty() || name == "." || name == "..") {
        return "download";
    }
    return name;
}

bool taken(const std::filesystem::path& path) {
    std::error_code ignored;
    // symlink_status: a dangling link still occupies the name.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace

std::filesystem::path unique_download_path(const std::filesystem::path& dir,
                                           std::string_view suggested_name) {
    const std::filesystem::path name = safe_file_name(suggested_name);
    auto candidate = dir / name;
    const auto stem = name.stem().string();
    const auto extension = name.extension().string();
    for (unsigned n = 1; taken(candidate); ++n) {
        // The number goes before the last extension only: "report.tar.gz" is tried as "report.tar
        // (1).gz", then "report.tar (2).gz".
        candidate = dir / (stem + " (" + std::to_string(n) + ")" + extension);
    }
    return candidate;
}

}  // namespace lumenvine::shell
