#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace lumenvine::devserver {

// The policy the app's web view applies to the page, with the page's own scripts allowed.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; script-src 'self'";

inline constexpr std::string_view bridge_path = "/__lumenvine/bridge.js";

// window.__lumenvine.invoke(command, args) over POST /invoke/<command>, with the token taken
// from the page's URL fragment (#token=...).
[[nodiscard]] std::string_view bridge_script() noexcept;

// Adds the bridge's script tag ahead of the document's first script, so the page finds the
// bridge in place when its module runs.
[[nodiscard]] std::string inject_bridge(std::string_view html);

struct Asset {
    std::string body;
    std::string content_type;
};

// The built page in one directory. Paths are read per request (a rebuilt page shows at once)
// and never resolve outside the directory, whatever dots, encodings or links they hold.
class AssetDir {
public:
    // Fails when the directory does not exist.
    [[nodiscard]] static tl::expected<AssetDir, std::string> open(const std::filesystem::path& dir);

    // The file for a request path, or path + ".html", or /index.html, as the app's asset table
    // answers; nullopt when even /index.html is missing. HTML gets the bridge injected.
    [[nodiscard]] std::optional<Asset> load(std::string_view request_path) const;

private:
    explicit AssetDir(std::filesystem::path root) : root_(std::move(root)) {}

    [[nodiscard]] std::optional<std::filesystem::path> resolve(std::string_view path) const;

    std::filesystem::path root_;  // canonical
};

}  // namespace lumenvine::devserver
