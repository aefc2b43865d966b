// The baseline: a bare GTK 3 window with a WebKit view showing a static page from the same
// scheme, and a bare message handler that answers every call with "null". Same engine settings
// as the app where they cost something (sandbox on), WebKit's defaults otherwise.
//   bench-bare-window [setting name ...]   also applies those of the app's engine settings
//   bench-bare-window --list               names them
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "probe.hpp"
#include "shell/engine_settings.hpp"

namespace {

// The one page the scheme serves; its password input is what the probe's paint script waits for
// before it reports a paint.
constexpr const char* page = R"html(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>星枝录</title>
<style>
  body { margin: 0; height: 100vh; display: flex; align-items: center; justify-content: center;
         font: 14px sans-serif; }
  form { width: 320px; display: flex; flex-direction: column; gap: 24px; align-items: center; }
  .tile { width: 64px; height: 64px; border-radius: 16px; background: #30b0c7; }
  input, button { width: 100%; padding: 12px; border-radius: 8px; box-sizing: border-box; }
  button { border: 0; background: #30b0c7; color: #fff; font-weight: 600; }
</style></head>
<body><form><div class="tile"></div><h1>星枝录</h1><p>输入主密码解锁</p>
<input type="password" placeholder="主密码"><button type="button">解锁</button></form></body>
</html>)html";

// Answers every request of the scheme with the same page, whatever its path. The stream gets its
// own g_strdup copy, freed with g_free, because `body` dies when this returns.
void answer(WebKitURISchemeRequest* request, gpointer) {
    const std::string body(page);
    GInputStream* stream = g_memory_input_stream_new_from_data(
        g_strdup(body.c_str()), static_cast<gssize>(body.size()), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                     "text/html");
    g_object_unref(stream);
}

// Replies to every message, whatever it holds, with the JavaScript string "null" rather than a
// null value; returning TRUE marks the message as answered.
gboolean reply_null(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "null");
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> names(argv + 1, argv + argc);
    // --list counts only as the sole argument; beside other names it is passed on as a setting
    // name.
    if (names.size() == 1 && names[0] == "--list") {
        for (const auto& row : lumenvine::shell::engine_settings()) {
            // The names are string_views, so the length is given instead of relying on a
            // terminating zero.
            std::printf("%.*s\n", static_cast<int>(row.name.size()), row.name.data());
        }
        return 0;
    }
    // GTK gets no arguments, so it takes none of the setting names out of argv; the exit code is 1
    // when GTK cannot start.
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return 1;
    }
    const auto chosen = lumenvine::shell::engine_settings_named(names);
    // Exit code 2 when fewer settings came back than names were given.
    if (chosen.size() != names.size()) {
        return 2;
    }
    const auto owned_engine = lumenvine::shell::new_engine(nullptr, chosen);
    WebKitWebContext* engine = owned_engine.get();
    // Whatever the chosen settings say, as the app runs it.
    webkit_web_context_set_sandbox_enabled(engine, TRUE);
    webkit_web_context_register_uri_scheme(engine, "lumenvine", answer, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(engine), "lumenvine");

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // The probe goes on before reply_null is connected: its own handler returns FALSE, so
    // reply_null, connected later, still answers each call.
    lumenvine::bench::attach_probe(manager, "bare",
                                   "window.webkit.messageHandlers.bare.postMessage('is_unlocked')");
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare",
                                                                           nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(reply_null),
                     nullptr);

    auto settings = lumenvine::shell::new_view_settings(chosen);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine, "settings",
                                settings.get(), "user-content-manager", manager, nullptr));
    // Only once the view exists, so the probe has a view to run its call loop in.
    lumenvine::bench::probe_view(WEBKIT_WEB_VIEW(view));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 680);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The load goes through answer; the paint script then runs at the end of the document.
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "lumenvine://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
}
