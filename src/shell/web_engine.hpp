#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

#include "serving/app_context.hpp"
#include "shell/gtk_handles.hpp"

namespace lumenvine::shell {

// Where the web engine keeps its own data (local storage, caches); nullopt: keep nothing on disk.
struct WebDataDirs {
    std::filesystem::path data;
    std::filesystem::path cache;
};

// The web engine of the application: our scheme serving the embedded page, the sandbox on,
// downloads going to the user's download folder, engine data under the application's directories.
[[nodiscard]] GObjectPtr<WebKitWebContext> make_web_engine(const AppContext& context,
                                                           const std::optional<WebDataDirs>& dirs);

// Serves requests for lumenvine://localhost/... from the embedded table.
void serve_embedded_page(WebKitWebContext* engine, const AppContext& context);

// Saves downloads into the user's download folder under a name that replaces nothing.
void save_downloads_to_download_folder(WebKitWebContext* engine);

}  // namespace lumenvine::shell
