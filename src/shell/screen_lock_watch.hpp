#pragma once

#include <gio/gio.h>

#include <functional>
#include <vector>

#include "shell/gtk_handles.hpp"

namespace lumenvine::shell {

// Calls `on_lock` on the main thread when the desktop locks its screen or the system is about to
// sleep: the screen saver's ActiveChanged(true) (freedesktop and GNOME names) on the session bus,
// and the login manager's PrepareForSleep(true), and the Lock and LockedHint of this process's
// session (or, outside one, of the user's graphical session) on the system bus. A bus that cannot
// be reached is simply not watched.
class ScreenLockWatch {
public:
    explicit ScreenLockWatch(std::function<void()> on_lock);
    ScreenLockWatch(const ScreenLockWatch&) = delete;
    ScreenLockWatch& operator=(const ScreenLockWatch&) = delete;
    ~ScreenLockWatch();

private:
    struct Subscription {
        GObjectPtr<GDBusConnection> bus;
        guint id;
    };

    static void on_session_bus(GObject* source, GAsyncResult* result, gpointer pending);
    static void on_system_bus(GObject* source, GAsyncResult* result, gpointer pending);
    static void on_own_session(GObject* source, GAsyncResult* result, gpointer pending);
    static void on_user_session(GObject* source, GAsyncResult* result, gpointer pending);
    void watch_session(GDBusConnection* bus, GVariant* session_reply);
    static void on_signal(GDBusConnection* bus, const gchar* sender, const gchar* path,
                          const gchar* interface, const gchar* signal, GVariant* parameters,
                          gpointer self);
    void subscribe(GDBusConnection* bus, const char* sender, const char* interface,
                   const char* signal, const char* path = nullptr, const char* arg0 = nullptr);

    std::function<void()> on_lock_;
    GObjectPtr<GCancellable> cancellable_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace lumenvine::shell
