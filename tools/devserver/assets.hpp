#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "serving/app_context.hpp"

namespace lumenvine::devserver {

inline constexpr std::string_view bridge_path = "/__lumenvine/bridge.js";
// Sent by the bridge's script with a document's first call, and only then: the session is
// locked before that call runs (the script and the token are the page's own). The script
// spells it out.
inline constexpr const char* page_started_header = "X-Lumenvine-Page-Started";

// window.__lumenvine.invoke(command, args) over POST /invoke/<command>, with the token taken
// from the page's URL fragment (#token=...).
[[nodiscard]] std::string_view bridge_script() noexcept;

// Adds the bridge's script tag ahead of the document's first script, so the page finds the
// bridge in place when its module runs.
[[nodiscard]] std::string inject_bridge(std::string_view html);

// A page file as the server answers with it: the app's own content type and policy.
struct Asset {
    std::string body;
    std::string content_type;
    std::string csp;
};

// The built page in one directory, answered as the app answers from its embedded table: the
// same path rule, types and policies (the document's names the scripts index.html loads, hashed
// as the build hashes them). Paths are read per request (a rebuilt page shows at once) and never
// resolve outside the directory, whatever dots, encodings or links they hold.
class AssetDir {
public:
    // `csp` is the app's policy for every file. Fails when the directory does not exist.
    [[nodiscard]] static tl::expected<AssetDir, std::string> open(const std::filesystem::path& dir,
                                                                  std::string csp);

    // nullopt when no candidate, not even /index.html, is there. HTML gets the bridge injected.
    [[nodiscard]] std::optional<Asset> load(std::string_view request_path) const;

private:
    AssetDir(std::filesystem::path root, std::string csp)
        : root_(std::move(root)), csp_(std::move(csp)) {}

    [[nodiscard]] std::optional<std::filesystem::path> resolve(std::string_view path) const;
    [[nodiscard]] std::string document_csp() const;

    std::filesystem::path root_;  // canonical
    std::string csp_;
};

// The page compiled into this program, served exactly as the app serves it.
class EmbeddedPage {
public:
    // Error: the build holds no page (or an unusable one).
    [[nodiscard]] static tl::expected<EmbeddedPage, std::string> open(
        const GeneratedContext& generated);

    // nullopt only when an entry cannot be decompressed. HTML gets the bridge injected.
    [[nodiscard]] std::optional<Asset> load(std::string_view request_path) const;

    // The policy sent with files that are not HTML documents (the bridge's script).
    [[nodiscard]] const std::string& csp() const { return context_.csp; }

private:
    explicit EmbeddedPage(AppContext context) : context_(std::move(context)) {}

    AppContext context_;
};

}  // namespace lumenvine::devserver
