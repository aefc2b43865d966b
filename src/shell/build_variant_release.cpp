#include "shell/build_variant.hpp"

namespace lumenvine::shell::variant {

bool view_controlled_by_automation() {
    return false;
}
void on_content_manager(WebKitUserContentManager* /*manager*/) {}
void on_view(WebKitWebContext* /*engine*/, WebKitWebView* /*view*/) {}

}  // namespace lumenvine::shell::variant
