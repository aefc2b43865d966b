#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace lumenvine::shell {

// One file of the page, brotli-compressed at build time.
struct EmbeddedAsset {
    std::string_view path;  // absolute, e.g. "/index.html"
    std::string_view content_type;
    std::span<const unsigned char> brotli;
    std::size_t size;  // decompressed length
};

struct WindowConfig {
    std::string_view label;
    std::string_view title;
    std::string_view url;  // relative to the page's origin
    int width;
    int height;
    int min_width;
    int min_height;
    bool resizable;
    bool center;
};

// What the build generates from config/ and the built page (see embed_assets.cpp).
struct GeneratedContext {
    std::string_view identifier;
    std::string_view product_name;
    std::string_view version;
    WindowConfig window;
    std::string_view csp;
    std::span<const std::string_view> opener_schemes;
    std::span<const EmbeddedAsset> assets;
    std::span<const std::string_view>
        script_hashes;  // "sha256-<base64>" of each script index.html loads
};

// Defined by the generated table compiled into each executable.
const GeneratedContext& generated_context() noexcept;

// Everything the shell needs to open the window and serve the page.
struct AppContext {
    std::string_view identifier;
    std::string_view product_name;
    std::string_view version;
    WindowConfig window;
    std::span<const EmbeddedAsset> assets;
    std::string csp;           // sent with every asset
    std::string document_csp;  // sent with HTML documents: script sources name the page's script
    std::span<const std::string_view> opener_schemes;
};

// Checks the generated values and derives the two policies. Error: why the context is unusable.
[[nodiscard]] tl::expected<AppContext, std::string> build_context(
    const GeneratedContext& generated);

// The policy with its script sources extended by the given hash sources. Without a script-src
// directive one is added that starts from default-src's sources, which it would otherwise inherit.
[[nodiscard]] std::string with_script_hashes(std::string_view csp,
                                             std::span<const std::string_view> hashes);

}  // namespace lumenvine::shell
