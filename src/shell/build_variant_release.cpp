/*
 * Release variant of the build hooks: only the environment step acts, removing both inspector
 * server variables, and the view is never automation-controlled.
 */
#include "shell/build_variant.hpp"

namespace lumenvine::shell::variant {

void prepare_environment() {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

bool view_controlled_by_automation() {
    return false;
}
void on_content_manager(WebKitUserContentManager* /*manager*/) {}
void on_view(WebKitWebContext* /*engine*/, WebKitWebView* /*view*/) {}

}  // namespace lumenvine::shell::variant
