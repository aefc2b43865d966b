// Bench build of the app: the real app with the start-up probe attached.
#include "probe.hpp"
#include "shell/build_variant.hpp"

namespace lumenvine::shell::variant {

// Measured as released.
void prepare_environment() {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

bool view_controlled_by_automation() {
    return false;
}

void on_content_manager(WebKitUserContentManager* manager) {
    bench::attach_probe(manager, "lumenvine", "window.__lumenvine.invoke('is_unlocked', {})");
}

void on_view(WebKitWebContext* /*engine*/, WebKitWebView* view) {
    bench::probe_view(view);
}

}  // namespace lumenvine::shell::variant
