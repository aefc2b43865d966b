#include "shell/screen_lock_watch.hpp"

#include <unistd.h>

#include <memory>
#include <utility>

namespace lumenvine::shell {
namespace {

constexpr const char* login1 = "org.freedesktop.login1";
constexpr const char* login1_path = "/org/freedesktop/login1";
constexpr const char* login1_manager = "org.freedesktop.login1.Manager";
constexpr const char* login1_session = "org.freedesktop.login1.Session";
constexpr const char* properties = "org.freedesktop.DBus.Properties";

// One asynchronous step of the watch. The watch may be gone by the time the step finishes; it
// cancels every step first, so a step that finds itself cancelled touches nothing.
struct Pending {
    GObjectPtr<GCancellable> cancellable;
    ScreenLockWatch* watch;
};

gpointer start_step(GCancellable* cancellable, ScreenLockWatch* watch) {
    return new Pending{adopt(G_CANCELLABLE(g_object_ref(cancellable))), watch};
}

// The watch of a finished step, or nullptr when the watch was stopped meanwhile.
ScreenLockWatch* finish_step(gpointer pending) {
    const std::unique_ptr<Pending> step(static_cast<Pending*>(pending));
    if (g_cancellable_is_cancelled(step->cancellable.get())) {
        return nullptr;
    }
    return step->watch;
}

// A session's PropertiesChanged that sets LockedHint to true.
bool sets_locked_hint(GVariant* parameters) {
    GVariantPtr changed(g_variant_get_child_value(parameters, 1));
    gboolean hint = FALSE;
    return g_variant_lookup(changed.get(), "LockedHint", "b", &hint) != FALSE && hint != FALSE;
}

// ActiveChanged and PrepareForSleep say true when the screen locks or the system goes to sleep,
// false on the way back; Lock says nothing; the session's LockedHint turns true.
bool means_lock(GVariant* parameters) {
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
        return sets_locked_hint(parameters);
    }
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
        gboolean on = FALSE;
        g_variant_get(parameters, "(b)", &on);
        return on != FALSE;
    }
    return g_variant_is_of_type(parameters, G_VARIANT_TYPE_UNIT);
}

}  // namespace

ScreenLockWatch::ScreenLockWatch(std::function<void()> on_lock)
    : on_lock_(std::move(on_lock)), cancellable_(adopt(g_cancellable_new())) {
    // Asynchronous, so a slow or missing bus never holds up the window.
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_session_bus,
              start_step(cancellable_.get(), this));
    g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_.get(), on_system_bus,
              start_step(cancellable_.get(), this));
}

ScreenLockWatch::~ScreenLockWatch() {
    g_cancellable_cancel(cancellable_.get());
    for (const auto& subscription : subscriptions_) {
        g_dbus_connection_signal_unsubscribe(subscription.bus.get(), subscription.id);
    }
}

void ScreenLockWatch::subscribe(GDBusConnection* bus, const char* sender, const char* interface,
                                const char* signal, const char* path, const char* arg0) {
    const guint id =
        g_dbus_connection_signal_subscribe(bus, sender, interface, signal, path, arg0,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    subscriptions_.push_back({adopt(G_DBUS_CONNECTION(g_object_ref(bus))), id});
}

void ScreenLockWatch::on_session_bus(GObject* /*source*/, GAsyncResult* result, gpointer pending) {
    auto bus = adopt(g_bus_get_finish(result, nullptr));
    auto* watch = finish_step(pending);
    if (watch == nullptr || !bus) {
        return;
    }
    watch->subscribe(bus.get(), "org.freedesktop.ScreenSaver", "org.freedesktop.ScreenSaver",
                     "ActiveChanged");
    watch->subscribe(bus.get(), "org.gnome.ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged");
}

void ScreenLockWatch::on_system_bus(GObject* /*source*/, GAsyncResult* result, gpointer pending) {
    auto bus = adopt(g_bus_get_finish(result, nullptr));
    auto* watch = finish_step(pending);
    if (watch == nullptr || !bus) {
        return;
    }
    watch->subscribe(bus.get(), login1, login1_manager, "PrepareForSleep", login1_path);
    // The screen lock of the login manager is a signal of this process's own session object.
    g_dbus_connection_call(bus.get(), login1, login1_path, login1_manager, "GetSessionByPID",
                           g_variant_new("(u)", static_cast<guint32>(getpid())),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           watch->cancellable_.get(), on_own_session,
                           start_step(watch->cancellable_.get(), watch));
}

void ScreenLockWatch::on_own_session(GObject* source, GAsyncResult* result, gpointer pending) {
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    auto* watch = finish_step(pending);
    if (watch == nullptr) {
        return;
    }
    if (!reply) {
        // Not in a login session (started from a service or a terminal outside it): the login
        // manager's "auto" session is the user's graphical one.
        g_dbus_connection_call(G_DBUS_CONNECTION(source), login1, login1_path, login1_manager,
                               "GetSession", g_variant_new("(s)", "auto"), G_VARIANT_TYPE("(o)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, watch->cancellable_.get(),
                               on_user_session, start_step(watch->cancellable_.get(), watch));
        return;
    }
    watch->watch_session(G_DBUS_CONNECTION(source), reply.get());
}

void ScreenLockWatch::on_user_session(GObject* source, GAsyncResult* result, gpointer pending) {
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    auto* watch = finish_step(pending);
    if (watch == nullptr || !reply) {
        return;  // no graphical session either: nothing of its own to watch
    }
    watch->watch_session(G_DBUS_CONNECTION(source), reply.get());
}

// The session's Lock signal, and its LockedHint, which desktops set when their screen locks
// even where they send no Lock.
void ScreenLockWatch::watch_session(GDBusConnection* bus, GVariant* session_reply) {
    const char* path = nullptr;
    g_variant_get(session_reply, "(&o)", &path);
    subscribe(bus, login1, login1_session, "Lock", path);
    subscribe(bus, login1, properties, "PropertiesChanged", path, login1_session);
}

void ScreenLockWatch::on_signal(GDBusConnection* /*bus*/, const gchar* /*sender*/,
                                const gchar* /*path*/, const gchar* /*interface*/,
                                const gchar* /*signal*/, GVariant* parameters, gpointer self) {
    if (means_lock(parameters)) {
        static_cast<ScreenLockWatch*>(self)->on_lock_();
    }
}

}  // namespace lumenvine::shell
