#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "shell/app_context.hpp"

namespace lumenvine::shell {

struct AssetResponse {
    std::string body;
    std::string_view content_type;
    std::string_view csp;
};

// The entry for a request path: the path itself, else the path with ".html" appended, else
// "/index.html" (so that any route the page knows loads the page). nullptr only when the table has
// none of them.
[[nodiscard]] const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets,
                                              std::string_view path);

// The decompressed body with its headers' values. Error: the entry could not be decompressed.
[[nodiscard]] tl::expected<AssetResponse, std::string> serve_asset(const AppContext& context,
                                                                   std::string_view path);

}  // namespace lumenvine::shell
