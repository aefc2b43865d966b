#pragma once

#include <string_view>

namespace lumenvine {

// The Content-Type of a page file by its extension, compared without regard to case;
// "application/octet-stream" for any other. The app's table (fixed when the page is embedded)
// and the development server both take it from here, so the page is tested as it ships.
[[nodiscard]] std::string_view content_type_for(std::string_view path) noexcept;

}  // namespace lumenvine
