/*
 * Does nothing: the view is never automation-controlled, and the manager and view are left as
 * made.
 */
#include "shell/webkit_page.hpp"

namespace lumenvine::shell::hooks {

bool view_controlled_by_automation() {
    return false;
}
void on_content_manager(WebKitUserContentManager* /*manager*/) {}
void on_view(WebKitWebContext* /*web_context*/, WebKitWebView* /*view*/) {}

}  // namespace lumenvine::shell::hooks
