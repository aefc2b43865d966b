#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <thread>

#include "desktop_support.hpp"

namespace lumenvine::test {

// A message bus of the test's own (a private dbus-daemon) standing in for the desktop's session or
// system bus, and a connection on it through which the test plays a desktop service.
class TestBus {
public:
    TestBus();
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;
    ~TestBus();

    // For DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS.
    [[nodiscard]] const std::string& address() const { return address_; }
    // Takes `name` on this bus, as the desktop service of that name holds it. Throws on failure.
    void own(const std::string& name);
    // Whether some connection holds `name` now.
    [[nodiscard]] bool has_owner(const std::string& name);
    // Sends a signal from this connection, to everyone subscribed; takes `parameters`.
    void emit(const std::string& path, const std::string& interface, const std::string& signal,
              GVariant* parameters);
    // Plays the login manager's lookup: GetSessionByPID answers `session_path` for any process
    // (when `caller_inside`, else no session), GetSession("auto") answers it always.
    void answer_session_lookup(const std::string& session_path, bool caller_inside = true);

private:
    GVariant* call_bus(const char* method, GVariant* parameters, const char* reply_type);

    TempDir dir_{"lumenvine-bus"};
    std::string address_;
    std::unique_ptr<Child> daemon_;
    GDBusConnection* connection_ = nullptr;
    // Method calls to objects of this connection are answered on a thread of their own.
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::pair<std::string, bool> session_lookup_;
};

}  // namespace lumenvine::test
