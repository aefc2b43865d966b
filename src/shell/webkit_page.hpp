#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

#include "shell/app_context.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk_handles.hpp"

namespace lumenvine::shell {

// Where the web engine keeps its own data (local storage, caches); nullopt: keep nothing on disk.
struct WebDataDirs {
    std::filesystem::path data;
    std::filesystem::path cache;
};

// The web context of the application: our scheme serving the embedded page, the sandbox on,
// downloads going to the user's download folder, engine data under the application's directories.
[[nodiscard]] GObjectPtr<WebKitWebContext> make_web_context(const AppContext& context,
                                                            const std::optional<WebDataDirs>& dirs);

// Answers requests for lumenvine://localhost/... from the embedded table.
void serve_embedded_page(WebKitWebContext* web_context, const AppContext& context);

// Saves downloads into the user's download folder under a name that replaces nothing.
void save_downloads_to_download_folder(WebKitWebContext* web_context);

// The web view of the window "main": the bridge into `on_call`, and navigation kept on the page's
// own origin, with web, mail and telephone links handed to the desktop.
class PageView {
public:
    PageView(const AppContext& context, WebKitWebContext* web_context, const CallHandler& handler);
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

// Extension points for test and bench builds of the executable. The installed app links
// webkit_hooks_none.cpp, which does nothing; the automation build lets WebKitWebDriver drive it.
namespace hooks {
// Whether the view must be created as controlled by automation.
bool view_controlled_by_automation();
// Before the bridge's handler is connected, so a hook's handler sees every call first.
void on_content_manager(WebKitUserContentManager* manager);
// Once the view exists, before the page loads.
void on_view(WebKitWebContext* web_context, WebKitWebView* view);
}  // namespace hooks

}  // namespace lumenvine::shell
