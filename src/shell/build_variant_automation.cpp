// Test build only: lets WebKitWebDriver start a session with this app and drive its one window.
#include "shell/build_variant.hpp"
#include "shell/webkit_handles.hpp"

namespace lumenvine::shell::variant {
namespace {

WebKitWebView* main_view(WebKitAutomationSession* /*session*/, gpointer view) {
    return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext* /*engine*/, WebKitAutomationSession* session,
                           gpointer view) {
    const ApplicationInfoPtr info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), "lumenvine");
    webkit_application_info_set_version(info.get(), 1, 0, 0);
    webkit_automation_session_set_application_info(session, info.get());
    // The view may go (the shell drops it after repeated crashes); the handler goes with it.
    g_signal_connect_object(session, "create-web-view", G_CALLBACK(main_view), view,
                            static_cast<GConnectFlags>(0));
}

}  // namespace

// WebKitWebDriver reaches the app through WEBKIT_INSPECTOR_SERVER: it stays.
void prepare_environment() {}

bool view_controlled_by_automation() {
    return true;
}

void on_content_manager(WebKitUserContentManager* /*manager*/) {}

void on_view(WebKitWebContext* engine, WebKitWebView* view) {
    // WebDriver's screenshot waits for a frame of the compositor, which the app's CPU rendering
    // never makes: the test build draws with WebKit's default policy.
    auto defaults = adopt(webkit_settings_new());
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(view),
        webkit_settings_get_hardware_acceleration_policy(defaults.get()));
    webkit_web_context_set_automation_allowed(engine, TRUE);
    g_signal_connect_object(engine, "automation-started", G_CALLBACK(on_automation_started), view,
                            static_cast<GConnectFlags>(0));
}

}  // namespace lumenvine::shell::variant
