/*
 * Serves the page files the dev server hands to a browser, either read from a built directory on
 * every request or taken from the table compiled into the program, and puts the bridge's script
 * tag into each document. AssetDir::load tries the candidate paths for a request in order. Each
 * candidate passes through safe_relative and a real-path check against the canonical root before
 * the file is read whole. Document types get the bridge injected and a policy from document_csp,
 * which hashes each script that index.html loads. EmbeddedPage::load takes body, type and policy
 * from serve_asset and only adds the injection.
 */
#include "assets.hpp"

#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "serving/asset_server.hpp"
#include "serving/mime_types.hpp"
#include "serving/page_paths.hpp"
#include "serving/page_scripts.hpp"

namespace lumenvine::devserver {
namespace {

// The script defines a frozen, non-writable window.__lumenvine. A successful reply is parsed as
// JSON, an empty body giving null and unparsable text passed on as is. A failed reply or a network
// error is thrown as a string.
constexpr std::string_view bridge_source = R"js((() => {
  "use strict";
  // The token travels in the fragment, which the browser never sends to a server.
  const match = /(?:^#|&)token=([^&]*)/.exec(window.location.hash);
  const token = match ? decodeURIComponent(match[1]) : "";

  // This document's first call says it started, so that the server locks the session first.
  let started = false;

  async function invoke(command, args) {
    let response;
    let text;
    const headers = { "Content-Type": "application/json", Authorization: "Bearer " + token };
    if (!started) {
      headers["X-Lumenvine-Page-Started"] = "1";
      started = true;
    }
    try {
      response = await fetch("/invoke/" + encodeURIComponent(command), {
        method: "POST",
        headers,
        body: JSON.stringify(args === undefined ? {} : args),
        cache: "no-store",
        credentials: "omit",
      });
      text = await response.text();
    } catch (error) {
      throw String(error);
    }
    let value;
    try {
      value = text === "" ? null : JSON.parse(text);
    } catch {
      value = text;
    }
    if (response.ok) {
      return value;
    }
    // Rejections are plain texts, as in the app.
    throw typeof value === "string" ? value : text;
  }

  Object.defineProperty(window, "__lumenvine", {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)js";

// Its src is bridge_path, the route that answers with bridge_script().
constexpr std::string_view bridge_tag = R"(<script src="/__lumenvine/bridge.js"></script>)";

// Only ASCII letters are folded, one byte for one byte, so an index found in the folded copy is
// the same index in the original; UTF-8 bytes stay as they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Only plain names below the root: no empty, dot or dot-dot segment, no hidden file, no
// backslash or NUL. httplib has already percent-decoded the path, so encoded dots land here too.
bool safe_relative(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    // Segments are walked between slashes. For "/a/b" they are "a" and "b". A trailing slash as in
    // "/a/" leaves an empty last segment and fails, and so does "/" alone.
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        // A leading dot refuses ".", ".." and hidden names such as ".env" with one test.
        if (segment.empty() || segment.front() == '.' ||
            segment.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::optional<std::string> read_file(const std::filesystem::path& file) {
    // Opening at the end lets tellg give the size. A file that cannot be opened or sized, or a
    // short read, gives nullopt; an empty file gives an empty string.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) {
        return std::nullopt;
    }
    std::string body(static_cast<std::size_t>(size), '\0');
    if (!in.seekg(0) || !in.read(body.data(), size)) {
        return std::nullopt;
    }
    return body;
}

}  // namespace

std::string_view bridge_script() noexcept {
    return bridge_source;
}

std::string inject_bridge(std::string_view html) {
    const std::string folded = lower(html);
    // The search runs on the folded copy, so "<SCRIPT" and "</HEAD>" match too. For
    // "<HTML><HEAD></HEAD>" there is no script, so the tag goes at index 12, before "</HEAD>".
    // With neither, it goes at the start.
    std::size_t at = folded.find("<script");
    if (at == std::string::npos) {
        at = folded.find("</head>");
    }
    if (at == std::string::npos) {
        at = 0;
    }
    std::string out;
    out.reserve(html.size() + bridge_tag.size());
    out.append(html.substr(0, at)).append(bridge_tag).append(html.substr(at));
    return out;
}

tl::expected<AssetDir, std::string> AssetDir::open(const std::filesystem::path& dir,
                                                   std::string csp) {
    std::error_code error;
    // canonical follows links and removes dots, so root_ is the real absolute path that resolve
    // compares against; a missing path fails here.
    auto root = std::filesystem::canonical(dir, error);
    if (error || !std::filesystem::is_directory(root, error)) {
        return tl::unexpected("not a directory: " + dir.string());
    }
    return AssetDir(std::move(root), std::move(csp));
}

std::optional<std::filesystem::path> AssetDir::resolve(std::string_view path) const {
    if (!safe_relative(path)) {
        return std::nullopt;
    }
    std::error_code error;
    // A link inside the directory may still point outside it: judge the real path.
    const auto file =
        std::filesystem::canonical(root_ / std::filesystem::path(path.substr(1)), error);
    if (error || !std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    // A file outside root_ gives a relative path starting with "..". For root /srv/page,
    // /srv/other/x.js gives "../other/x.js" and is refused.
    const auto relative = file.lexically_relative(root_);
    if (relative.empty() || *relative.begin() == "..") {
        return std::nullopt;
    }
    return file;
}

// As the build derives it: the scripts index.html loads, each hashed. A script that cannot be
// read is left out, so the browser refuses it as the app would refuse a page built without it.
std::string AssetDir::document_csp() const {
    std::vector<std::string> hashes;
    // With no index document no hash is collected and with_script_hashes gets an empty list; an
    // unreadable index reads as empty text.
    if (const auto index = resolve(page_document)) {
        for (const auto& script : scripts_loaded_by(read_file(*index).value_or(""))) {
            // Each script name goes through resolve like a request path, so a name with dots or
            // one leading outside the root is dropped like an unreadable file.
            const auto file = resolve("/" + script);
            const auto body = file ? read_file(*file) : std::nullopt;
            if (!body) {
                continue;
            }
            if (auto hash = script_hash_source(*body)) {
                hashes.push_back(std::move(*hash));
            }
        }
    }
    // The views point into hashes, which lives until the call returns.
    const std::vector<std::string_view> sources(hashes.begin(), hashes.end());
    return with_script_hashes(csp_, sources);
}

std::optional<Asset> AssetDir::load(std::string_view request_path) const {
    std::optional<std::filesystem::path> file;
    std::string found;
    // The first candidate that resolves wins. Its own path, not request_path, decides the content
    // type.
    for (const auto& candidate : page_path_candidates(request_path)) {
        file = resolve(candidate);
        if (file) {
            found = candidate;
            break;
        }
    }
    auto body = file ? read_file(*file) : std::nullopt;
    if (!body) {
        return std::nullopt;
    }
    const std::string content_type(content_type_for(found));
    if (takes_document_policy(content_type)) {
        // Documents are injected and their policy recomputed on every request, so a rebuilt
        // script's hash matches at once.
        return Asset{inject_bridge(*body), content_type, document_csp()};
    }
    return Asset{std::move(*body), content_type, csp_};
}

tl::expected<EmbeddedPage, std::string> EmbeddedPage::open(const GeneratedContext& generated) {
    auto context = build_context(generated);
    if (!context) {
        return tl::unexpected(context.error());
    }
    return EmbeddedPage(std::move(*context));
}

std::optional<Asset> EmbeddedPage::load(std::string_view request_path) const {
    auto served = serve_asset(context_, request_path);
    if (!served) {
        return std::nullopt;
    }
    Asset asset{std::move(served->body), std::string(served->content_type),
                std::string(served->csp)};
    if (takes_document_policy(asset.content_type)) {
        // The injection works on the body serve_asset returned, and type and policy are passed on
        // unchanged.
        asset.body = inject_bridge(asset.body);
    }
    return asset;
}

}  // namespace lumenvine::devserver
