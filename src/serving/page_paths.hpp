#pragma once

#include <array>
#include <string>
#include <string_view>

namespace lumenvine {

// The one document every route of the page loads.
inline constexpr std::string_view page_document = "/index.html";

// The page files a request path is answered with, the first that exists: the path itself, the
// path with ".html" appended, the document. So any route the page knows loads the page.
[[nodiscard]] std::array<std::string, 3> page_path_candidates(std::string_view request_path);

}  // namespace lumenvine
