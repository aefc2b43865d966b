/*
 * Checks the build-generated values and derives the content security policies. build_context
 * refuses a window below its minimum size, a page without /index.html, or one with no script
 * hashes. It then copies the views and computes document_csp with with_script_hashes. That
 * function splits the policy at semicolons and trims each directive. It appends each hash as a
 * quoted source to script-src, or adds a script-src seeded from default-src, and joins the
 * directives with "; ".
 */
#include "serving/app_context.hpp"

#include <algorithm>
#include <vector>

namespace lumenvine {
namespace {

std::string_view trim(std::string_view text) {
    // Only spaces and tabs are trimmed; an all-blank text gives an empty view.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> split_directives(std::string_view csp) {
    std::vector<std::string_view> directives;
    while (!csp.empty()) {
        const auto end = csp.find(';');
        // Empty directives, as from ";;" or a trailing ";", are dropped.
        if (auto directive = trim(csp.substr(0, end)); !directive.empty()) {
            directives.push_back(directive);
        }
        csp = end == std::string_view::npos ? std::string_view{} : csp.substr(end + 1);
    }
    return directives;
}

std::string_view directive_name(std::string_view directive) {
    // The name runs to the first space; a directive without one is entirely its name.
    return directive.substr(0, directive.find(' '));
}

std::string join(const std::vector<std::string>& directives) {
    std::string out;
    for (const auto& directive : directives) {
        if (!out.empty()) {
            out += "; ";
        }
        out += directive;
    }
    return out;
}

bool has_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
    return std::any_of(assets.begin(), assets.end(),
                       [&](const EmbeddedAsset& asset) { return asset.path == path; });
}

}  // namespace

std::string with_script_hashes(std::string_view csp, std::span<const std::string_view> hashes) {
    const auto parts = split_directives(csp);
    // The parts are copied into strings so a directive can be extended in place.
    std::vector<std::string> directives(parts.begin(), parts.end());
    auto extend = [&](std::string& directive) {
        for (const auto hash : hashes) {
            directive += " '";
            directive += hash;
            directive += '\'';
        }
    };
    for (auto& directive : directives) {
        if (directive_name(directive) == "script-src") {
            extend(directive);
            // Only the first script-src is extended.
            return join(directives);
        }
    }
    std::string script_src = "script-src";
    const auto default_src = std::find_if(parts.begin(), parts.end(), [](std::string_view d) {
        return directive_name(d) == "default-src";
    });
    if (default_src != parts.end()) {
        // "default-src 'self' data:" with hash h gives "script-src 'self' data: 'h'", so the
        // scripts keep the sources they would have inherited.
        script_src += default_src->substr(directive_name(*default_src).size());
    } else {
        script_src += " 'self'";
    }
    extend(script_src);
    directives.push_back(std::move(script_src));
    return join(directives);
}

tl::expected<AppContext, std::string> build_context(const GeneratedContext& generated) {
    const auto& window = generated.window;
    if (window.width < window.min_width || window.height < window.min_height ||
        window.min_width <= 0 || window.min_height <= 0) {
        return tl::unexpected(std::string("the window's size is below its minimum size"));
    }
    if (!has_asset(generated.assets, "/index.html")) {
        return tl::unexpected(std::string("the embedded page has no /index.html"));
    }
    if (generated.script_hashes.empty()) {
        return tl::unexpected(std::string("the embedded page loads no script"));
    }
    return AppContext{
        .identifier = generated.identifier,
        .product_name = generated.product_name,
        .version = generated.version,
        .window = window,
        .assets = generated.assets,
        .csp = std::string(generated.csp),
        .document_csp = with_script_hashes(generated.csp, generated.script_hashes),
        .opener_schemes = generated.opener_schemes,
    };
}

}  // namespace lumenvine
