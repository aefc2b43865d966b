#pragma once

#include <webkit2/webkit2.h>

namespace lumenvine::shell::variant {

// What differs between builds of the executable. The installed app links
// build_variant_release.cpp, which adds nothing; build_variant_automation.cpp lets
// WebKitWebDriver drive the app, and the start-up bench attaches its probe.

// Whether the view must be created as controlled by automation.
bool view_controlled_by_automation();
// Before the bridge's handler is connected, so a variant's handler sees every call first.
void on_content_manager(WebKitUserContentManager* manager);
// Once the view exists, before the page loads.
void on_view(WebKitWebContext* engine, WebKitWebView* view);

}  // namespace lumenvine::shell::variant
