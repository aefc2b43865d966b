/*
 * Looks up a request path in the embedded asset table and Brotli-decompresses the chosen entry
 * into a body sized from the table. find_asset tries the exact path, then the path with ".html"
 * appended, then "/index.html". Each try is a linear, case-sensitive scan.
 */
#include "shell/asset_server.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace lumenvine::shell {
namespace {

const EmbeddedAsset* exact(std::span<const EmbeddedAsset> assets, std::string_view path) noexcept {
    const auto found = std::find_if(assets.begin(), assets.end(),
                                    [&](const EmbeddedAsset& asset) { return asset.path == path; });
    return found == assets.end() ? nullptr : &*found;
}

}  // namespace

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
    if (const auto* asset = exact(assets, path)) {
        return asset;
    }
    // "/about" matches "/about.html" here before the fallback to the document.
    if (const auto* asset = exact(assets, std::string(path) + ".html")) {
        return asset;
    }
    return exact(assets, "/index.html");
}

tl::expected<AssetResponse, std::string> serve_asset(const AppContext& context,
                                                     std::string_view path) {
    const auto* asset = find_asset(context.assets, path);
    if (asset == nullptr) {
        return tl::unexpected(std::string("no page to serve"));
    }
    // HTML content types get the document policy, all others the general one. The csp view points
    // into the context's strings, so the response must not outlive the context.
    AssetResponse response{.body = std::string(asset->size, '\0'),
                           .content_type = asset->content_type,
                           .csp = asset->content_type.starts_with("text/html")
                                      ? std::string_view(context.document_csp)
                                      : std::string_view(context.csp)};
    // decoded carries the buffer's capacity in and the written length out; a mismatch with the
    // recorded size means the table and the compressed bytes disagree.
    std::size_t decoded = response.body.size();
    const auto result =
        BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &decoded,
                                reinterpret_cast<std::uint8_t*>(response.body.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->size) {
        return tl::unexpected("the embedded file " + std::string(asset->path) +
                              " could not be decompressed");
    }
    return response;
}

}  // namespace lumenvine::shell
