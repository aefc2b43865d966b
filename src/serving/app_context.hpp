#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "serving/generated_context.hpp"

namespace lumenvine {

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

}  // namespace lumenvine
