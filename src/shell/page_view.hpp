#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "serving/app_context.hpp"
#include "shell/bridge.hpp"
#include "shell/crash_backoff.hpp"
#include "shell/gtk_handles.hpp"

namespace lumenvine::shell {

// The web view of the window "main": the bridge into `on_call`, and navigation kept on the page's
// own origin, with web, mail and telephone links handed to the desktop. Every new document starts
// with the session locked. After a web process crash the page loads afresh, until the crashes
// come too often: then `on_gave_up` is called (later, from the main loop) and the view stays empty.
// When the page, asked by ask_to_close, says the user chose to discard their changes,
// `on_close_confirmed` is called (later, from the main loop).
class PageView {
public:
    PageView(const AppContext& context, WebKitWebContext* engine, const CallHandler& handler,
             std::function<void()> on_gave_up, std::function<void()> on_close_confirmed);
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;
    ~PageView();

    [[nodiscard]] GtkWidget* widget() const noexcept { return GTK_WIDGET(view_.get()); }
    void load();
    // Runs an editing command (WEBKIT_EDITING_COMMAND_*) on the focused field, if any.
    void edit(const char* command) const;
    // Asks the page whether the window may close (close_question_script). `answer` gets true when
    // the page holds the window to ask the user, false when it may close (also when the script
    // failed); never, when the page does not answer or this view goes first.
    void ask_to_close(std::function<void(bool holds)> answer);

private:
    static gboolean on_call(WebKitUserContentManager* manager, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                    WebKitHitTestResult* hit, gpointer self);
    static void on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer self);
    static void undo_in_field(GSimpleAction* action, GVariant* parameter, gpointer self);
    void choose_folder_for(WebKitScriptMessageReply* reply, JSCValue* message,
                           std::string_view args_json);
    void confirm_close();
    void hand_off(const char* uri) const;
    void lock_session() const;

    const AppContext& context_;
    const CallHandler& call_handler_;
    std::function<void()> on_gave_up_;
    std::function<void()> on_close_confirmed_;
    std::string key_;
    CrashBackoff crashes_;
    GObjectPtr<GSimpleAction> undo_;
    GObjectPtr<WebKitUserContentManager> content_;
    GObjectPtr<WebKitWebView> view_;
    guint gave_up_source_ = 0;
    guint close_confirmed_source_ = 0;
    GObjectPtr<GCancellable> questions_;  // the close questions in flight, cancelled with the view
    std::shared_ptr<bool> choosing_ = std::make_shared<bool>(false);  // a folder chooser is open
};

}  // namespace lumenvine::shell
