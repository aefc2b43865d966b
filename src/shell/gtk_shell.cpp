#include "shell/gtk_shell.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serving/xdg_dirs.hpp"
#include "shell/build_variant.hpp"
#include "shell/close_guard.hpp"
#include "shell/gtk_theme.hpp"
#include "shell/page_view.hpp"
#include "shell/screen_lock_watch.hpp"
#include "shell/web_engine.hpp"

namespace lumenvine::shell {
namespace {

constexpr const char* crash_message =
    "页面进程接连意外退出，已停止重新加载。\n数据已保存，请关闭并重新打开星枝录。";

class GtkShell final : public Shell {
public:
    explicit GtkShell(const AppContext& context) : context_(context) {}

    tl::expected<std::filesystem::path, std::string> app_data_dir() const override {
        return lumenvine::app_data_dir(current_xdg_env(), context_.identifier);
    }

    tl::expected<void, std::string> start(StartupHook on_started, CallHandler on_call) override {
        // The program name is the identifier: the window's class then matches the desktop entry.
        variant::prepare_environment();
        const std::string identifier(context_.identifier);
        g_set_prgname(identifier.c_str());
        if (gtk_init_check(nullptr, nullptr) == FALSE) {
            const char* display = gdk_get_display_arg_name();
            return tl::unexpected(std::string("cannot open display ") +
                                  (display != nullptr ? display : "(DISPLAY is unset)"));
        }
        on_started_ = std::move(on_started);
        on_call_ = std::move(on_call);
        g_set_application_name(std::string(context_.product_name).c_str());
        gtk_window_set_default_icon_name(identifier.c_str());

        // One instance per desktop session: a second launch only activates the first, which
        // brings its window to the front, and ends with status 0 before touching any file.
        auto app = adopt(gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
        g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), this);
        const int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);

        stop_close_timer();
        screen_lock_watch_.reset();
        page_.reset();
        theme_.reset();
        engine_.reset();
        if (status != 0) {
            return tl::unexpected("the event loop ended with status " + std::to_string(status));
        }
        return {};
    }

private:
    static void on_activate(GtkApplication* app, gpointer self) {
        auto& shell = *static_cast<GtkShell*>(self);
        if (shell.window_ != nullptr) {
            gtk_window_present(shell.window_);
            return;
        }
        shell.open_main_window(app);
    }

    std::optional<WebDataDirs> web_data_dirs() const {
        const auto env = current_xdg_env();
        auto data = xdg_data_home(env);
        auto cache = xdg_cache_home(env);
        if (!data || !cache) {
            return std::nullopt;
        }
        const std::string id(context_.identifier);
        return WebDataDirs{.data = *data / id / "webkit", .cache = *cache / id / "webkit"};
    }

    static void add_action(GActionMap* map, const char* name, GCallback activate, gpointer data) {
        auto action = adopt(g_simple_action_new(name, nullptr));
        g_signal_connect_swapped(action.get(), "activate", activate, data);
        g_action_map_add_action(map, G_ACTION(action.get()));
    }

    void edit(const char* command) const {
        if (page_) {
            page_->edit(command);
        }
    }
    static void undo(GtkShell* shell) { shell->edit(WEBKIT_EDITING_COMMAND_UNDO); }
    static void redo(GtkShell* shell) { shell->edit(WEBKIT_EDITING_COMMAND_REDO); }
    static void quit(GtkShell* shell) { shell->request_close(true); }

    // Ctrl+Q quits and Ctrl+W closes, both after asking the page. WebKitGTK binds cut, copy, paste
    // and select all in fields itself but not undo and redo, so those are added here; no other key
    // is taken from the page.
    void install_shortcuts(GtkApplication* app, GtkWidget* window) {
        add_action(G_ACTION_MAP(app), "quit", G_CALLBACK(quit), this);
        add_action(G_ACTION_MAP(window), "close", G_CALLBACK(gtk_window_close), window);
        add_action(G_ACTION_MAP(window), "undo", G_CALLBACK(undo), this);
        add_action(G_ACTION_MAP(window), "redo", G_CALLBACK(redo), this);
        const std::pair<const char*, std::vector<const char*>> accels[] = {
            {"app.quit", {"<Control>q", nullptr}},
            {"win.close", {"<Control>w", nullptr}},
            {"win.undo", {"<Control>z", nullptr}},
            {"win.redo", {"<Control><Shift>z", "<Control>y", nullptr}},
        };
        for (const auto& [action, keys] : accels) {
            gtk_application_set_accels_for_action(app, action, keys.data());
        }
    }

    void open_main_window(GtkApplication* app) {
        app_ = app;
        const auto& config = context_.window;
        theme_ = std::make_unique<PortalTheme>(gtk_settings_get_default());

        GtkWidget* window = gtk_application_window_new(app);
        window_ = GTK_WINDOW(window);
        gtk_widget_set_name(window, std::string(config.label).c_str());
        gtk_window_set_title(window_, std::string(config.title).c_str());
        gtk_window_set_default_size(window_, config.width, config.height);
        gtk_window_set_resizable(window_, config.resizable ? TRUE : FALSE);
        GdkGeometry minimum{};
        minimum.min_width = config.min_width;
        minimum.min_height = config.min_height;
        gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
        if (config.center) {
            gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        }
        g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this);
        g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);

        // The hook runs before the web engine starts: the page's first call finds the state in
        // place, and a start-up that fails has let nothing write to the user's directories.
        on_started_(*this);

        engine_ = make_web_engine(context_, web_data_dirs());
        page_ = std::make_unique<PageView>(
            context_, engine_.get(), on_call_, [this] { show_crash_message(); },
            [this] { take(close_guard_.page_confirmed()); });
        // The page names itself in the language the user chose; the window follows.
        g_signal_connect(page_->widget(), "notify::title", G_CALLBACK(on_page_title), this);
        gtk_widget_set_size_request(page_->widget(), config.min_width, config.min_height);
        gtk_container_add(GTK_CONTAINER(window), page_->widget());
        install_shortcuts(app, window);
        page_->load();
        screen_lock_watch_ = std::make_unique<ScreenLockWatch>([this] { lock_for_screen_lock(); });
        gtk_widget_show_all(window);
        gtk_widget_grab_focus(page_->widget());
        gtk_window_present(window_);
    }

    // The page's web process kept crashing: a plain message instead of a page reloading forever.
    void show_crash_message() {
        if (window_ == nullptr || !page_) {
            return;
        }
        gtk_container_remove(GTK_CONTAINER(window_), page_->widget());
        page_.reset();
        GtkWidget* label = gtk_label_new(crash_message);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_container_add(GTK_CONTAINER(window_), label);
        gtk_widget_show(label);
    }

    // The desktop locked its screen or is going to sleep: lock the session as the page's own
    // lock would, then tell the page so it shows the unlock form at once.
    void lock_for_screen_lock() const {
        if (!page_ || !on_call_("lock", "{}").ok) {
            return;
        }
        constexpr std::string_view tell_page =
            R"js(window.dispatchEvent(new Event("lumenvine:locked")))js";
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(page_->widget()), tell_page.data(),
                                            static_cast<gssize>(tell_page.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    // The window manager's close button, Ctrl+W and Ctrl+Q: the page may hold the window while
    // it asks the user about unsaved changes (see CloseGuard).
    static gboolean on_delete(GtkWidget* /*window*/, GdkEvent* /*event*/, gpointer self) {
        static_cast<GtkShell*>(self)->request_close(false);
        return TRUE;  // closed by close_now, if at all
    }

    void request_close(bool quit) { take(close_guard_.requested(quit)); }

    void take(CloseGuard::Step step) {
        switch (step) {
            case CloseGuard::Step::none:
                return;
            case CloseGuard::Step::ask_page:
                ask_page();
                return;
            case CloseGuard::Step::close:
                close_now();
                return;
        }
    }

    void ask_page() {
        const auto asked = close_guard_.question();
        if (!page_) {  // the crash message: nothing to ask
            take(close_guard_.page_answered(asked, false));
            return;
        }
        stop_close_timer();
        close_timer_ = g_timeout_add(static_cast<guint>(CloseGuard::answer_limit.count()),
                                     on_close_timeout, this);
        page_->ask_to_close([this, asked](bool holds) {
            if (asked == close_guard_.question()) {
                stop_close_timer();
            }
            take(close_guard_.page_answered(asked, holds));
        });
    }

    static gboolean on_close_timeout(gpointer self) {
        auto& shell = *static_cast<GtkShell*>(self);
        shell.close_timer_ = 0;
        shell.take(shell.close_guard_.timed_out(shell.close_guard_.question()));
        return G_SOURCE_REMOVE;
    }

    void stop_close_timer() {
        if (close_timer_ != 0) {
            g_source_remove(close_timer_);
            close_timer_ = 0;
        }
    }

    void close_now() {
        stop_close_timer();
        if (close_guard_.quit() && app_ != nullptr) {
            g_application_quit(G_APPLICATION(app_));
        } else if (window_ != nullptr) {
            gtk_widget_destroy(GTK_WIDGET(window_));
        }
    }

    static void on_page_title(WebKitWebView* view, GParamSpec* /*property*/, gpointer self) {
        const char* title = webkit_web_view_get_title(view);
        auto* shell = static_cast<GtkShell*>(self);
        if (shell->window_ != nullptr && title != nullptr && *title != '\0') {
            gtk_window_set_title(shell->window_, title);
        }
    }

    static void on_window_destroyed(GtkWidget* /*window*/, gpointer self) {
        static_cast<GtkShell*>(self)->window_ = nullptr;
    }

    const AppContext& context_;
    StartupHook on_started_;
    CallHandler on_call_;
    std::unique_ptr<PortalTheme> theme_;
    GObjectPtr<WebKitWebContext> engine_;
    std::unique_ptr<PageView> page_;
    std::unique_ptr<ScreenLockWatch> screen_lock_watch_;
    GtkWindow* window_ = nullptr;
    GtkApplication* app_ = nullptr;
    CloseGuard close_guard_;
    guint close_timer_ = 0;
};

}  // namespace

std::unique_ptr<Shell> make_shell(const AppContext& context) {
    return std::make_unique<GtkShell>(context);
}

}  // namespace lumenvine::shell
