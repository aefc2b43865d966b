#include "test_bus.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>

namespace lumenvine::test {
namespace {

// Anyone may own any name: the test plays the screen saver and the login manager.
constexpr std::string_view bus_config = R"xml(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>@LISTEN@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>)xml";

constexpr std::string_view login1_manager_xml = R"xml(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID">
      <arg type="u" name="pid" direction="in"/>
      <arg type="o" name="session" direction="out"/>
    </method>
    <method name="GetSession">
      <arg type="s" name="session_id" direction="in"/>
      <arg type="o" name="session" direction="out"/>
    </method>
  </interface>
</node>)xml";

// (session path, whether the caller is in it): a caller outside gets the session only as
// "auto", the user's graphical one.
using SessionLookup = std::pair<std::string, bool>;

// Both methods share this handler; `lookup` is the `session_lookup_` member passed at
// registration.
void answer_lookup(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                   const gchar* /*interface*/, const gchar* method, GVariant* parameters,
                   GDBusMethodInvocation* call, gpointer lookup) {
    const auto& [session_path, caller_inside] = *static_cast<const SessionLookup*>(lookup);
    const std::string_view name(method);
    const char* id = nullptr;
    if (name == "GetSession") {
        // Only GetSession carries a string; `&s` borrows it from `parameters` without copying, and
        // it stays null for GetSessionByPID.
        g_variant_get(parameters, "(&s)", &id);
    }
    // GetSessionByPID succeeds exactly when `caller_inside` is set; GetSession succeeds only for
    // the id "auto".
    const bool found = name == "GetSessionByPID" ? caller_inside : std::string_view(id) == "auto";
    if (!found) {
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.login1.NoSuchSession",
                                                   "no session");
        return;
    }
    g_dbus_method_invocation_return_value(call, g_variant_new("(o)", session_path.c_str()));
}

}  // namespace

// The socket lives in the temporary directory, so the bus goes away with it and cannot clash with
// another test's.
TestBus::TestBus() : address_("unix:path=" + (dir_.path() / "bus").string()) {
    std::string config(bus_config);
    // 8 is the length of "@LISTEN@", so exactly the placeholder is replaced by the address.
    config.replace(config.find("@LISTEN@"), 8, address_);
    const auto config_path = dir_.path() / "bus.conf";
    std::ofstream(config_path) << config;
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--nopidfile",
                                 "--config-file=" + config_path.string()},
        make_environment({}));
    // The daemon creates the socket file only once it is listening; connecting earlier would fail.
    if (!eventually([&] { return std::filesystem::exists(dir_.path() / "bus"); })) {
        throw std::runtime_error("dbus-daemon did not start");
    }
    GError* error = nullptr;
    // Authenticates as a client and, as a message-bus connection, says Hello, so the connection
    // gets a unique name and can own names and call the daemon.
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot connect to the test bus: " + message);
    }
    // A context of its own keeps the serving thread's dispatch apart from whatever context the
    // test thread uses.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

TestBus::~TestBus() {
    // Quitting is queued on the loop's own context so it runs on the serving thread; the thread is
    // joined before the connection and loop are freed.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void TestBus::answer_session_lookup(const std::string& session_path, bool caller_inside) {
    // Stored in a member because the handler reads it through the pointer passed at registration
    // for as long as the object stays registered.
    session_lookup_ = {session_path, caller_inside};
    // Calls are dispatched in the context that was the thread default at registration: register
    // on the serving thread.
    std::promise<guint> registered;
    auto done = registered.get_future();
    // Captures locals by reference; they stay alive because `done.get()` below waits until the job
    // has run on the serving thread.
    std::function<void()> job = [&] {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(login1_manager_xml.data(), nullptr);
        static const GDBusInterfaceVTable vtable{answer_lookup, nullptr, nullptr, {}};
        registered.set_value(g_dbus_connection_register_object(
            connection_, "/org/freedesktop/login1", node->interfaces[0], &vtable, &session_lookup_,
            nullptr, nullptr));
        g_dbus_node_info_unref(node);
    };
    g_main_context_invoke(
        context_,
        [](gpointer run) {
            (*static_cast<std::function<void()>*>(run))();
            return G_SOURCE_REMOVE;
        },
        &job);
    // A registration id of 0 means registration failed.
    if (done.get() == 0) {
        throw std::runtime_error("cannot serve the login manager's lookup");
    }
}

// A blocking call to the daemon itself with a 5000 ms timeout; a null result stands for any
// failure, and callers treat it as a negative answer.
GVariant* TestBus::call_bus(const char* method, GVariant* parameters, const char* reply_type) {
    return g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, parameters,
                                       G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 5000,
                                       nullptr, nullptr);
}

void TestBus::own(const std::string& name) {
    // RequestName's reply code for becoming the primary owner; with flags 0 a name that is already
    // owned gives a different code and so throws.
    constexpr guint32 primary_owner = 1;
    GVariant* reply = call_bus("RequestName", g_variant_new("(su)", name.c_str(), 0U), "(u)");
    guint32 result = 0;
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    if (result != primary_owner) {
        throw std::runtime_error("cannot own " + name + " on the test bus");
    }
}

bool TestBus::has_owner(const std::string& name) {
    GVariant* reply = call_bus("NameHasOwner", g_variant_new("(s)", name.c_str()), "(b)");
    // A failed call leaves `owned` FALSE, so an unreachable bus reads as "no owner".
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned != FALSE;
}

void TestBus::emit(const std::string& path, const std::string& interface, const std::string& signal,
                   GVariant* parameters) {
    GError* error = nullptr;
    // The flush runs only if the emit succeeded, and makes the signal leave before `emit` returns.
    const gboolean sent =
        g_dbus_connection_emit_signal(connection_, nullptr, path.c_str(), interface.c_str(),
                                      signal.c_str(), parameters, &error) &&
        g_dbus_connection_flush_sync(connection_, nullptr, &error);
    if (sent == FALSE) {
        // `error` can be null here, so a fixed text stands in.
        const std::string message = error != nullptr ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("cannot emit " + signal + ": " + message);
    }
}

}  // namespace lumenvine::test
