/*
 * Maps a file path to a Content-Type. It takes everything from the last dot of the path's last
 * segment and compares it with each entry of a fixed extension table in order, with ASCII letters
 * folded to lower case. When nothing matches, or there is no usable dot, the result is
 * application/octet-stream.
 */
#include "serving/mime_types.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace lumenvine {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> types{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".txt", "text/plain; charset=utf-8"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".webp", "image/webp"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff2", "font/woff2"},
    {".wasm", "application/wasm"},
}};

bool same_letters(std::string_view a, std::string_view b) noexcept {
    // Only A to Z are folded, by adding 32; every other byte, UTF-8 included, must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string_view content_type_for(std::string_view path) noexcept {
    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    const auto name = path.substr(path.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) {
        return "application/octet-stream";
    }
    const auto extension = name.substr(dot);
    for (const auto& [known, type] : types) {
        if (same_letters(known, extension)) {
            return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace lumenvine
