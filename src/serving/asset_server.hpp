#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "serving/app_context.hpp"

namespace lumenvine {

struct AssetResponse {
    std::string body;
    std::string_view content_type;
    std::string_view csp;
};

// HTML documents carry the document's policy, which names the page's scripts; every other file
// carries the plain one.
[[nodiscard]] bool takes_document_policy(std::string_view content_type) noexcept;

// The entry for a request path, the first of page_path_candidates the table holds; nullptr
// only when it has none of them.
[[nodiscard]] const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets,
                                              std::string_view path);

// The decompressed body with its headers' values. Error: the entry could not be decompressed.
[[nodiscard]] tl::expected<AssetResponse, std::string> serve_asset(const AppContext& context,
                                                                   std::string_view path);

}  // namespace lumenvine
