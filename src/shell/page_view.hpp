#pragma once

#include <webkit2/webkit2.h>

#include "shell/app_context.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk_handles.hpp"

namespace lumenvine::shell {

// The web view of the window "main": the bridge into `on_call`, and navigation kept on the page's
// own origin, with web, mail and telephone links handed to the desktop.
class PageView {
public:
    PageView(const AppContext& context, WebKitWebContext* engine, const CallHandler& handler);
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;
    ~PageView();

    [[nodiscard]] GtkWidget* widget() const noexcept { return GTK_WIDGET(view_.get()); }
    void load();
    // Runs an editing command (WEBKIT_EDITING_COMMAND_*) on the focused field, if any.
    void edit(const char* command) const;

private:
    static gboolean on_call(WebKitUserContentManager* manager, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    void hand_off(const char* uri) const;

    const AppContext& context_;
    const CallHandler& call_handler_;
    GObjectPtr<WebKitUserContentManager> content_;
    GObjectPtr<WebKitWebView> view_;
};

}  // namespace lumenvine::shell
