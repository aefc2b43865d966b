/*
 * Builds addresses on the page's origin and classifies URIs, either as the page's own or as ones
 * whose scheme is on a given hand-off list.
 */
#include "shell/url_policy.hpp"

#include <algorithm>
#include <cctype>

namespace lumenvine::shell {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string page_url(std::string_view relative) {
    std::string url(page_origin);
    url += '/';
    url += relative;
    return url;
}

bool is_page_uri(std::string_view uri) noexcept {
    if (!uri.starts_with(page_origin)) {
        return false;
    }
    const auto rest = uri.substr(page_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool hands_off_to_desktop(std::string_view uri,
                          std::span<const std::string_view> schemes) noexcept {
    // The scheme is the text before the first colon, matched against each allowed scheme ignoring
    // case; an address with no colon is never handed off.
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const auto scheme = uri.substr(0, colon);
    return std::any_of(schemes.begin(), schemes.end(), [&](std::string_view allowed) {
        return equal_ignoring_case(scheme, allowed);
    });
}

}  // namespace lumenvine::shell
