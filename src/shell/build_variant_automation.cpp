// Test build only: lets WebKitWebDriver start a session with this app and drive its one window.
#include "shell/build_variant.hpp"

namespace lumenvine::shell::variant {
namespace {

WebKitWebView* main_view(WebKitAutomationSession* /*session*/, gpointer view) {
    return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext* /*engine*/, WebKitAutomationSession* session,
                           gpointer view) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "lumenvine");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(main_view), view);
}

}  // namespace

bool view_controlled_by_automation() {
    return true;
}

void on_content_manager(WebKitUserContentManager* /*manager*/) {}

void on_view(WebKitWebContext* engine, WebKitWebView* view) {
    webkit_web_context_set_automation_allowed(engine, TRUE);
    g_signal_connect(engine, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace lumenvine::shell::variant
