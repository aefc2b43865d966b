/*
 * Lists a request path's lookup order: as given, with ".html" appended, then the page document.
 */
#include "serving/page_paths.hpp"

namespace lumenvine {

std::array<std::string, 3> page_path_candidates(std::string_view request_path) {
    return {std::string(request_path), std::string(request_path) + ".html",
            std::string(page_document)};
}

}  // namespace lumenvine
