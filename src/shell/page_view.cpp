#include "shell/page_view.hpp"

#include <string>
#include <utility>

#include "shell/build_variant.hpp"
#include "shell/url_policy.hpp"

namespace lumenvine::shell {
namespace {

bool is_blank(std::string_view uri) {
    return uri == "about:blank" || uri == "about:srcdoc";
}

// Downloads made by the page itself (the export) come as blob URLs of its origin.
bool is_page_blob(std::string_view uri) {
    return uri.starts_with("blob:") && is_page_uri(uri.substr(5));
}

// A crashed or killed web process would leave the window blank: start the page afresh.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer /*unused*/) {
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        webkit_web_view_reload(view);
    }
}

}  // namespace

PageView::PageView(const AppContext& context, WebKitWebContext* engine, const CallHandler& handler)
    : context_(context),
      call_handler_(handler),
      content_(adopt(webkit_user_content_manager_new())) {
    const std::string script(bridge_script);
    // Only documents of the page's origin get the bridge's global.
    const std::string pattern = std::string(page_origin) + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    auto* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_.get(), user_script);
    webkit_user_script_unref(user_script);

    variant::on_content_manager(content_.get());
    const std::string channel(bridge_channel);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_.get(), channel.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + channel;
    g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_call), this);

    const gboolean automation = variant::view_controlled_by_automation() ? TRUE : FALSE;
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine, "user-content-manager",
                              content_.get(), "is-controlled-by-automation", automation, nullptr);
    view_ = adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_.get(), "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
    variant::on_view(engine, view_.get());
}

PageView::~PageView() {
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(content_.get(), this);
}

void PageView::load() {
    webkit_web_view_load_uri(view_.get(), page_url(context_.window.url).c_str());
}

void PageView::edit(const char* command) const {
    webkit_web_view_execute_editing_command(view_.get(), command);
}

gboolean PageView::on_call(WebKitUserContentManager* /*manager*/, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer self) {
    const auto& page = *static_cast<PageView*>(self);
    // Only the page of our own origin reaches the dispatcher.
    const char* uri = webkit_web_view_get_uri(page.view_.get());
    if (uri == nullptr || !is_page_uri(uri)) {
        webkit_script_message_reply_return_error_message(reply,
                                                         "refused: not the application's page");
        return TRUE;
    }
    GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
    std::string_view command;
    std::string_view args_json;
    if (!text || !split_call(text.get(), command, args_json)) {
        webkit_script_message_reply_return_error_message(reply, "refused: not a command call");
        return TRUE;
    }
    std::string answer;
    try {
        answer = encode_answer(page.call_handler_(command, args_json));
    } catch (const std::exception&) {
        // Nothing may unwind into the web engine; the call still gets its one answer.
        webkit_script_message_reply_return_error_message(reply, "internal error");
        return TRUE;
    }
    auto value = adopt(jsc_value_new_string(jsc_value_get_context(message), answer.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    return TRUE;
}

gboolean PageView::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_page_uri(target) || is_page_blob(target) || is_blank(target))) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Nothing else is shown in the view; links the desktop can open go to its default handler.
    webkit_policy_decision_ignore(decision);
    const bool link =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (link && uri != nullptr) {
        static_cast<const PageView*>(self)->hand_off(uri);
    }
    return TRUE;
}

// window.open skips decide-policy and asks for a new view here; the app has one window only.
GtkWidget* PageView::on_create(WebKitWebView* /*view*/, WebKitNavigationAction* action,
                               gpointer self) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr) {
        static_cast<const PageView*>(self)->hand_off(uri);
    }
    return nullptr;
}

void PageView::hand_off(const char* uri) const {
    if (!hands_off_to_desktop(uri, context_.opener_schemes)) {
        return;
    }
    GdkAppLaunchContext* launch =
        gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(view_.get())));
    // No handler installed is not the page's concern: the link simply does not open.
    g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(launch), nullptr);
    g_object_unref(launch);
}

}  // namespace lumenvine::shell
