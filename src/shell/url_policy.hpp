#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lumenvine::shell {

// The page is served under its own scheme; this is its one origin.
inline constexpr std::string_view page_scheme = "lumenvine";
inline constexpr std::string_view page_origin = "lumenvine://localhost";

// The page's address for a path relative to its origin ("index.html" ->
// "lumenvine://localhost/index.html").
[[nodiscard]] std::string page_url(std::string_view relative);

// True only for addresses of the page's own origin: same scheme and host, no port, no user info.
[[nodiscard]] bool is_page_uri(std::string_view uri) noexcept;

// True when the address's scheme is one the desktop's default handler should open.
[[nodiscard]] bool hands_off_to_desktop(std::string_view uri,
                                        std::span<const std::string_view> schemes) noexcept;

}  // namespace lumenvine::shell
