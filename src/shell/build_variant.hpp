#pragma once

#include <webkit2/webkit2.h>

namespace lumenvine::shell::variant {

// What differs between builds of the executable. The installed app links
// build_variant_release.cpp, which adds nothing; build_variant_automation.cpp lets
// WebKitWebDriver drive the app, and the start-up bench attaches its probe.

// Before the toolkit and the web engine start. The release build clears the web inspector's
// server variables (WEBKIT_INSPECTOR_SERVER, WEBKIT_INSPECTOR_HTTP_SERVER): either would open an
// unauthenticated port through which any local process could script the page. WebKitWebDriver
// reaches the automation build through exactly that port.
void prepare_environment();
// Whether the view must be created as controlled by automation.
bool view_controlled_by_automation();
// Before the bridge's handler is connected, so a variant's handler sees every call first.
void on_content_manager(WebKitUserContentManager* manager);
// Once the view exists, before the page loads.
void on_view(WebKitWebContext* engine, WebKitWebView* view);

}  // namespace lumenvine::shell::variant
