#include "assets.hpp"

#include <array>
#include <fstream>
#include <system_error>
#include <utility>

namespace lumenvine::devserver {
namespace {

constexpr std::string_view bridge_source = R"js((() => {
  "use strict";
  // The token travels in the fragment, which the browser never sends to a server.
  const match = /(?:^#|&)token=([^&]*)/.exec(window.location.hash);
  const token = match ? decodeURIComponent(match[1]) : "";

  async function invoke(command, args) {
    let response;
    let text;
    try {
      response = await fetch("/invoke/" + encodeURIComponent(command), {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: "Bearer " + token },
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

constexpr std::string_view bridge_tag = R"(<script src="/__lumenvine/bridge.js"></script>)";

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string content_type_for(const std::filesystem::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".json", "application/json; charset=utf-8"},
        {".map", "application/json; charset=utf-8"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".webp", "image/webp"},
    }};
    const std::string extension = lower(file.extension().string());
    for (const auto& [known, type] : types) {
        if (known == extension) {
            return std::string(type);
        }
    }
    return "application/octet-stream";
}

// Only plain names below the root: no empty, dot or dot-dot segment, no hidden file, no
// backslash or NUL. httplib has already percent-decoded the path, so encoded dots land here too.
bool safe_relative(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment.front() == '.' ||
            segment.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::optional<std::string> read_file(const std::filesystem::path& file) {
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

tl::expected<AssetDir, std::string> AssetDir::open(const std::filesystem::path& dir) {
    std::error_code error;
    auto root = std::filesystem::canonical(dir, error);
    if (error || !std::filesystem::is_directory(root, error)) {
        return tl::unexpected("not a directory: " + dir.string());
    }
    return AssetDir(std::move(root));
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
    const auto relative = file.lexically_relative(root_);
    if (relative.empty() || *relative.begin() == "..") {
        return std::nullopt;
    }
    return file;
}

std::optional<Asset> AssetDir::load(std::string_view request_path) const {
    const std::string_view path = request_path == "/" ? "/index.html" : request_path;
    auto file = resolve(path);
    if (!file) {
        file = resolve(std::string(path) + ".html");
    }
    if (!file) {
        file = resolve("/index.html");
    }
    if (!file) {
        return std::nullopt;
    }
    auto body = read_file(*file);
    if (!body) {
        return std::nullopt;
    }
    auto type = content_type_for(*file);
    if (file->extension() == ".html") {
        return Asset{inject_bridge(*body), std::move(type)};
    }
    return Asset{std::move(*body), std::move(type)};
}

}  // namespace lumenvine::devserver
