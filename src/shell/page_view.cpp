#include "shell/page_view.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypto/random.hpp"
#include "crypto/secret.hpp"
#include "shell/build_variant.hpp"
#include "shell/engine_settings.hpp"
#include "shell/gtk_folder_chooser.hpp"
#include "shell/shell_requests.hpp"
#include "shell/url_policy.hpp"
#include "shell/webkit_handles.hpp"

namespace lumenvine::shell {
namespace {

// A call's text, all of its bytes: a NUL inside a command name is part of the name, not its end.
// It may carry the master password, so it is wiped before GLib frees it.
class SecretText {
public:
    explicit SecretText(JSCValue* message) {
        if (jsc_value_is_string(message) != FALSE) {
            gsize size = 0;
            // Our own buffer (JSC's bytes are not shared), so it can be wiped.
            data_ = static_cast<gchar*>(
                g_bytes_unref_to_data(jsc_value_to_string_as_bytes(message), &size));
            size_ = size;
        }
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() {
        if (data_ != nullptr) {
            secure_wipe(data_, size_);
            g_free(data_);
        }
    }
    explicit operator bool() const noexcept { return data_ != nullptr; }
    [[nodiscard]] std::string_view view() const noexcept { return {data_, size_}; }

private:
    gchar* data_ = nullptr;
    std::size_t size_ = 0;
};

constexpr const char* not_the_page = "refused: not the application's page";

std::string new_bridge_key() {
    std::array<std::uint8_t, bridge_key_length / 2> bytes{};
    if (!fill_random(bytes)) {
        g_error("no random bytes for the bridge key");
    }
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string key;
    for (const auto byte : bytes) {
        key += digits[byte >> 4U];
        key += digits[byte & 0xfU];
    }
    return key;
}

// Compares in time independent of where the texts differ.
bool same_key(std::string_view given, std::string_view key) noexcept {
    if (given.size() != key.size()) {
        return false;
    }
    unsigned difference = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        difference |= static_cast<unsigned>(static_cast<unsigned char>(given[i])) ^
                      static_cast<unsigned>(static_cast<unsigned char>(key[i]));
    }
    return difference == 0;
}

void reply_in(WebKitScriptMessageReply* reply, JSCContext* context, const BridgeAnswer& answer) {
    const std::string text = encode_answer(answer);
    auto value = adopt(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

void reply_with(WebKitScriptMessageReply* reply, JSCValue* message, const BridgeAnswer& answer) {
    reply_in(reply, jsc_value_get_context(message), answer);
}

// A call kept until the user has answered a dialog: the reply and the page's script context.
struct HeldReply {
    explicit HeldReply(WebKitScriptMessageReply* held, JSCValue* message)
        : reply(webkit_script_message_reply_ref(held)),
          context(retain(jsc_value_get_context(message))) {}
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;
    ~HeldReply() { webkit_script_message_reply_unref(reply); }

    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
};

constexpr std::string_view default_chooser_title = "选择文件夹";

bool is_blank(std::string_view uri) {
    return uri == "about:blank" || uri == "about:srcdoc";
}

// Downloads made by the page itself (the export) come as blob URLs of its origin.
bool is_page_blob(std::string_view uri) {
    return uri.starts_with("blob:") && is_page_uri(uri.substr(5));
}

bool is_field_editing_action(WebKitContextMenuAction action) {
    return action == WEBKIT_CONTEXT_MENU_ACTION_CUT || action == WEBKIT_CONTEXT_MENU_ACTION_COPY ||
           action == WEBKIT_CONTEXT_MENU_ACTION_PASTE ||
           action == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
}

// A field's menu keeps only undo, cut, copy, paste and select all: nothing that navigates,
// reloads or inspects.
void keep_field_editing_items(WebKitContextMenu* menu, GAction* undo) {
    std::vector<GObjectPtr<WebKitContextMenuItem>> kept;
    for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (is_field_editing_action(webkit_context_menu_item_get_stock_action(item))) {
            kept.push_back(retain(item));
        }
    }
    webkit_context_menu_remove_all(menu);
    webkit_context_menu_append(menu,
                               webkit_context_menu_item_new_from_gaction(undo, "撤销", nullptr));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    for (const auto& item : kept) {
        webkit_context_menu_append(menu, item.get());
    }
}

}  // namespace

PageView::PageView(const AppContext& context, WebKitWebContext* engine, const CallHandler& handler,
                   std::function<void()> on_gave_up, std::function<void()> on_close_confirmed)
    : context_(context),
      call_handler_(handler),
      on_gave_up_(std::move(on_gave_up)),
      on_close_confirmed_(std::move(on_close_confirmed)),
      key_(new_bridge_key()),
      undo_(adopt(g_simple_action_new("undo", nullptr))),
      content_(adopt(webkit_user_content_manager_new())),
      questions_(adopt(g_cancellable_new())) {
    g_signal_connect(undo_.get(), "activate", G_CALLBACK(undo_in_field), this);

    const std::string script = bridge_script_with_key(key_) + std::string(shell_requests_script);
    // Only documents of the page's origin get the bridge's global.
    const std::string pattern = std::string(page_origin) + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    const UserScriptPtr user_script(
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(content_.get(), user_script.get());

    variant::on_content_manager(content_.get());
    const std::string channel(bridge_channel);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_.get(), channel.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + channel;
    g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_call), this);

    const gboolean automation = variant::view_controlled_by_automation() ? TRUE : FALSE;
    const auto settings = new_view_settings(engine_settings());
    view_ =
        sink(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine, "settings",
                                          settings.get(), "user-content-manager", content_.get(),
                                          "is-controlled-by-automation", automation, nullptr)));
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_.get(), "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_.get(), "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     this);
    variant::on_view(engine, view_.get());
}

PageView::~PageView() {
    g_cancellable_cancel(questions_.get());
    for (const guint source : {gave_up_source_, close_confirmed_source_}) {
        if (source != 0) {
            g_source_remove(source);
        }
    }
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    g_signal_handlers_disconnect_by_data(undo_.get(), this);
}

void PageView::load() {
    webkit_web_view_load_uri(view_.get(), page_url(context_.window.url).c_str());
}

void PageView::edit(const char* command) const {
    webkit_web_view_execute_editing_command(view_.get(), command);
}

void PageView::ask_to_close(std::function<void(bool holds)> answer) {
    using Answer = std::function<void(bool)>;
    const auto finished = [](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Answer> answer_page(static_cast<Answer*>(data));
        GError* raw_error = nullptr;
        const GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
        const GErrorPtr error(raw_error);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE) {
            return;  // the view is gone
        }
        // A page that failed to answer (a script error, a page still loading) holds nothing.
        (*answer_page)(value && jsc_value_is_boolean(value.get()) != FALSE &&
                       jsc_value_to_boolean(value.get()) != FALSE);
    };
    webkit_web_view_evaluate_javascript(view_.get(), close_question_script.data(),
                                        static_cast<gssize>(close_question_script.size()), nullptr,
                                        nullptr, questions_.get(), finished,
                                        new Answer(std::move(answer)));
}

gboolean PageView::on_call(WebKitUserContentManager* /*manager*/, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer self) {
    auto& page = *static_cast<PageView*>(self);
    // Only the page of our own origin reaches the dispatcher.
    const char* uri = webkit_web_view_get_uri(page.view_.get());
    if (uri == nullptr || !is_page_uri(uri)) {
        webkit_script_message_reply_return_error_message(reply, not_the_page);
        return TRUE;
    }
    const SecretText text(message);
    if (!text) {
        webkit_script_message_reply_return_error_message(reply, "refused: not a command call");
        return TRUE;
    }
    const std::string_view call = text.view();
    if (call.size() > max_call_bytes) {
        reply_with(reply, message,
                   {.ok = false, .json = "\"" + std::string(message_too_large) + "\""});
        return TRUE;
    }
    // Subframes, whatever their origin, never got the bridge script and so lack the key.
    if (!same_key(call.substr(0, bridge_key_length), page.key_)) {
        webkit_script_message_reply_return_error_message(reply, not_the_page);
        return TRUE;
    }
    std::string_view command;
    std::string_view args_json;
    if (!split_call(call.substr(bridge_key_length), command, args_json)) {
        webkit_script_message_reply_return_error_message(reply, "refused: not a command call");
        return TRUE;
    }
    if (command == choose_folder_request) {
        page.choose_folder_for(reply, message, args_json);
        return TRUE;
    }
    if (command == close_window_request) {
        reply_with(reply, message, {.ok = true, .json = "null"});
        page.confirm_close();
        return TRUE;
    }
    BridgeAnswer answer;
    try {
        answer = page.call_handler_(command, args_json);
    } catch (const std::exception&) {
        // Nothing may unwind into the web engine; the call still gets its one answer.
        webkit_script_message_reply_return_error_message(reply, "internal error");
        return TRUE;
    }
    reply_with(reply, message, answer);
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

// A new document (a reload, the page after a crash) starts at the unlock form, so the session is
// locked before that document can send its first call: the screen never shows "locked" while
// the data are open.
void PageView::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        static_cast<const PageView*>(self)->lock_session();
    }
}

// No browser menu (back, reload, inspect...) on the page; fields keep their editing commands.
gboolean PageView::on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu,
                                   GdkEvent* /*event*/, WebKitHitTestResult* hit, gpointer self) {
    if (webkit_hit_test_result_context_is_editable(hit) == FALSE) {
        return TRUE;
    }
    keep_field_editing_items(menu, G_ACTION(static_cast<PageView*>(self)->undo_.get()));
    return FALSE;
}

// A crashed or killed web process would leave the window blank: start the page afresh, but not
// forever.
void PageView::on_web_process_terminated(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason reason, gpointer self) {
    auto& page = *static_cast<PageView*>(self);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || page.gave_up_source_ != 0) {
        return;
    }
    if (page.crashes_.allows_reload(CrashBackoff::Clock::now())) {
        webkit_web_view_reload(view);
        return;
    }
    // The owner may destroy this view, so not from inside its own signal.
    page.gave_up_source_ = g_idle_add(
        [](gpointer data) -> gboolean {
            auto& gave_up = *static_cast<PageView*>(data);
            gave_up.gave_up_source_ = 0;
            gave_up.on_gave_up_();
            return G_SOURCE_REMOVE;
        },
        self);
}

// Closing may destroy this view, so not from inside its own signal.
void PageView::confirm_close() {
    if (close_confirmed_source_ != 0) {
        return;
    }
    close_confirmed_source_ = g_idle_add(
        [](gpointer data) -> gboolean {
            auto& page = *static_cast<PageView*>(data);
            page.close_confirmed_source_ = 0;
            page.on_close_confirmed_();
            return G_SOURCE_REMOVE;
        },
        this);
}

void PageView::undo_in_field(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer self) {
    static_cast<const PageView*>(self)->edit(WEBKIT_EDITING_COMMAND_UNDO);
}

// One chooser at a time; a second request while it is open is answered as cancelled. The answer
// goes back when the user closes the chooser, the main loop running meanwhile.
void PageView::choose_folder_for(WebKitScriptMessageReply* reply, JSCValue* message,
                                 std::string_view args_json) {
    if (*choosing_) {
        reply_with(reply, message, chosen_folder_answer(std::nullopt));
        return;
    }
    *choosing_ = true;
    auto held = std::make_shared<HeldReply>(reply, message);
    auto* parent = GTK_WINDOW(gtk_widget_get_toplevel(widget()));
    // The flag, not this view, is captured: the view may be gone when the user answers.
    choose_folder(parent, chooser_title(args_json, default_chooser_title),
                  [held, choosing = choosing_](std::optional<std::string> path) {
                      *choosing = false;
                      reply_in(held->reply, held->context.get(), chosen_folder_answer(path));
                  });
}

void PageView::hand_off(const char* uri) const {
    if (!hands_off_to_desktop(uri, context_.opener_schemes)) {
        return;
    }
    const auto launch =
        adopt(gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(view_.get()))));
    // No handler installed is not the page's concern: the link simply does not open.
    g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(launch.get()), nullptr);
}

void PageView::lock_session() const {
    try {
        static_cast<void>(call_handler_("lock", "{}"));
    } catch (const std::exception&) {
        // Locking cannot fail; nothing may unwind into the web engine either way.
    }
}

}  // namespace lumenvine::shell
