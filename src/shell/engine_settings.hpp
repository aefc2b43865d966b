#pragma once

#include <webkit2/webkit2.h>

#include <span>
#include <string_view>
#include <vector>

#include "shell/gtk_handles.hpp"

namespace lumenvine::shell {

// One choice for a web engine that shows a single local page: each turns off or shrinks something

// context, or on the view's settings; the app takes them all, and the start-up bench takes them one
// at a time to show what each is worth.
struct EngineSetting {
    std::string_view name;
    void (*memory_pressure)(WebKitMemoryPressureSettings* settings) = nullptr;
    void (*engine)(WebKitWebContext* engine) = nullptr;
    void (*view)(WebKitSettings* settings) = nullptr;
};

// Every choice the app makes.
[[nodiscard]] std::span<const EngineSetting> engine_settings();

// The rows of `engine_settings()` named in `names`; an unknown name is left out.
[[nodiscard]] std::vector<EngineSetting> engine_settings_named(
    std::span<const std::string_view> names);

// A web engine (web context) over `data` with `chosen` applied.
[[nodiscard]] GObjectPtr<WebKitWebContext> new_engine(WebKitWebsiteDataManager* data,
                                                      std::span<const EngineSetting> chosen);

// View settings with `chosen` applied (WebKit's defaults for everything else).
[[nodiscard]] GObjectPtr<WebKitSettings> new_view_settings(std::span<const EngineSetting> chosen);

}  // namespace lumenvine::shell
