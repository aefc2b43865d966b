// The window follows the desktop's light/dark preference from the settings portal, also while
// running. A private session bus carries a stand-in portal whose value the test changes.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "desktop_support.hpp"
#include "webdriver.hpp"

namespace lumenvine::test {
namespace {

// Introspection data for the slice of the settings portal the app uses: Read and the
// SettingChanged signal.
constexpr const char* portal_xml = R"xml(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>)xml";

constexpr const char* bus_config = R"xml(<!DOCTYPE busconfig PUBLIC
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

constexpr guint32 dark = 1;
constexpr guint32 light = 2;

// Runs a private bus and, on a thread of its own, a connection that owns the portal's name and
// serves the color-scheme setting. `set` changes the stored value and announces it.
class FakePortal {
public:
    explicit FakePortal(guint32 scheme) : scheme_(scheme) {
        const auto config = dir_.path() / "bus.conf";
        address_ = "unix:path=" + (dir_.path() / "bus").string();
        std::string text = bus_config;
        // 8 is the length of "@LISTEN@".
        text.replace(text.find("@LISTEN@"), 8, address_);
        std::ofstream(config) << text;
        bus_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--nopidfile",
                                     "--config-file=" + config.string()},
            make_environment({}));
        // The daemon creates its socket only once it is listening.
        if (!eventually([&] { return std::filesystem::exists(dir_.path() / "bus"); })) {
            throw std::runtime_error("dbus-daemon did not start");
        }
        std::promise<bool> owned;
        auto ready = owned.get_future();
        // `owned` is a local captured by reference; `ready.get()` below blocks until `serve` has
        // set it, so the constructor reports a failed setup before any test runs.
        thread_ = std::thread([this, &owned] { serve(owned); });
        if (!ready.get()) {
            throw std::runtime_error("the stand-in portal could not take its name");
        }
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;
    ~FakePortal() {
        // `g_main_loop_quit` may be called from another thread; joining afterwards lets `serve`
        // free the loop, node and connection itself.
        g_main_loop_quit(loop_);
        thread_.join();
    }

    [[nodiscard]] const std::string& address() const { return address_; }

    void set(guint32 scheme) {
        // Stores the value before emitting, so a Read that the signal prompts already sees the new
        // value.
        scheme_ = scheme;
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                    "color-scheme", g_variant_new_uint32(scheme)),
                                      nullptr);
    }

private:
    // Any method other than Read, or any setting other than appearance/color-scheme, gets the
    // portal's NotFound error.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                        gpointer self) {
        const char* name_space = nullptr;
        const char* key = nullptr;
        g_variant_get(parameters, "(&s&s)", &name_space, &key);
        if (std::string_view(method) != "Read" ||
            std::string_view(name_space) != "org.freedesktop.appearance" ||
            std::string_view(key) != "color-scheme") {
            g_dbus_method_invocation_return_dbus_error(
                call, "org.freedesktop.portal.Error.NotFound", "no such setting");
            return;
        }
        // Debian 12's portal answers Read with the value wrapped twice.
        const guint32 scheme = static_cast<FakePortal*>(self)->scheme_;
        g_dbus_method_invocation_return_value(
            call, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
    }

    // The new context is made the thread default before connecting, so the connection's method
    // calls are dispatched on this thread.
    void serve(std::promise<bool>& owned) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        connection_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(portal_xml, nullptr);
        static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so the object is already there
        // when the name becomes visible to clients.
        bool ok = connection_ != nullptr &&
                  g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                                    node->interfaces[0], &vtable, this, nullptr,
                                                    nullptr) != 0;
        if (ok) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0U), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            // Any reply means RequestName went through; its result code is not checked.
            ok = reply != nullptr;
            if (reply != nullptr) {
                g_variant_unref(reply);
            }
        }
        // Reported before the loop starts, since `g_main_loop_run` does not return until the
        // destructor quits it.
        owned.set_value(ok);
        if (ok) {
            g_main_loop_run(loop_);
        }
        // Cleanup runs in this thread after the loop stops, or straight away when setup failed.
        g_dbus_node_info_unref(node);
        if (connection_ != nullptr) {
            g_object_unref(connection_);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    TempDir dir_;
    std::string address_;
    std::unique_ptr<Child> bus_;
    // Atomic because `set` writes it on the test thread while `on_call` reads it on the serving
    // thread.
    std::atomic<guint32> scheme_;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
};

// The app starts on the fake portal's bus with dark set, and must follow two SettingChanged
// signals without being restarted.
TEST(DesktopTheme, FollowsThePortalsColorSchemeWhileRunning) {
    FakeUser user;
    FakePortal portal(dark);
    auto env = user.env();
    env["DBUS_SESSION_BUS_ADDRESS"] = portal.address();
    WebDriverSession app(LUMENVINE_AUTOMATION_BINARY, make_environment(env));
    const std::string is_dark = "matchMedia('(prefers-color-scheme: dark)').matches";

    EXPECT_TRUE(app.wait_for(is_dark)) << "dark at start";
    portal.set(light);
    EXPECT_TRUE(app.wait_for("!" + is_dark)) << "light once the desktop switches";
    portal.set(dark);
    EXPECT_TRUE(app.wait_for(is_dark)) << "and back";
}

}  // namespace
}  // namespace lumenvine::test
