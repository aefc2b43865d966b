#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace lumenvine {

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

// Defined by the generated generated_context.cpp compiled into each executable.
const GeneratedContext& generated_context() noexcept;

}  // namespace lumenvine
