/*
 * Serves the embedded page files. find_asset tries each candidate from page_path_candidates in
 * order and returns the first exact path match. serve_asset picks the document or plain policy by
 * content type, then brotli-decompresses the entry into a body sized to its recorded length.
 */
#include "serving/asset_server.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "serving/page_paths.hpp"

namespace lumenvine {
namespace {

const EmbeddedAsset* exact(std::span<const EmbeddedAsset> assets, std::string_view path) noexcept {
    const auto found = std::find_if(assets.begin(), assets.end(),
                                    [&](const EmbeddedAsset& asset) { return asset.path == path; });
    // A linear scan; nullptr when no entry has this exact path.
    return found == assets.end() ? nullptr : &*found;
}

}  // namespace

bool takes_document_policy(std::string_view content_type) noexcept {
    // A prefix test, so "text/html; charset=utf-8" also takes the document policy.
    return content_type.starts_with("text/html");
}

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
    for (const auto& candidate : page_path_candidates(path)) {
        if (const auto* asset = exact(assets, candidate)) {
            return asset;
        }
    }
    return nullptr;
}

tl::expected<AssetResponse, std::string> serve_asset(const AppContext& context,
                                                     std::string_view path) {
    const auto* asset = find_asset(context.assets, path);
    if (asset == nullptr) {
        return tl::unexpected(std::string("no page to serve"));
    }
    // The csp views point into the context's strings, so the context must outlive the response.
    AssetResponse response{.body = std::string(asset->size, '\0'),
                           .content_type = asset->content_type,
                           .csp = takes_document_policy(asset->content_type)
                                      ? std::string_view(context.document_csp)
                                      : std::string_view(context.csp)};
    // decoded goes in as the body's capacity and comes back as the bytes actually written.
    std::size_t decoded = response.body.size();
    const auto result =
        BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &decoded,
                                reinterpret_cast<std::uint8_t*>(response.body.data()));
    // A decoder failure or a length other than the recorded size both count as corrupt.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->size) {
        return tl::unexpected("the embedded file " + std::string(asset->path) +
                              " could not be decompressed");
    }
    return response;
}

}  // namespace lumenvine
