// The development server after lock: its memory, read through /proc/<pid>/mem, holds no text
// that the calls before brought or answered.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "memory/typed_texts.hpp"
#include "support/devserver_process.hpp"
#include "support/files.hpp"
#include "support/memory_scan.hpp"

namespace lumenvine {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class DevserverMemory : public test::MemoryScanTest {
protected:
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

    [[nodiscard]] std::string data_dir() const { return (dir_.path() / "data").string(); }

    test::TempDir dir_;
};

// The answer of a call that must succeed, from the raw HTTP answer.
json answer_of(std::string_view command, const std::string& answer) {
    EXPECT_EQ(test::status_of(answer), 200) << command << ": " << test::body_of(answer);
    return test::status_of(answer) == 200 ? json::parse(test::body_of(answer)) : json();
}

std::string request(const test::DevServer& server, std::string_view command, const json& args) {
    return test::http_request("POST", "/invoke/" + std::string(command), server.port(),
                              server.token(), args.dump());
}

// A call in one piece (head and body together) on a connection left open, and its answer.
json kept_alive_call(const test::DevServer& server, test::Connection& connection,
                     std::string_view command, const json& args) {
    std::string sent = request(server, command, args);
    const std::string_view close = "Connection: close\r\n";
    sent.replace(sent.find(close), close.size(), "Connection: keep-alive\r\n");
    EXPECT_TRUE(connection.send(sent));
    return answer_of(command, connection.read_answer());
}

TEST_F(DevserverMemory, TheScanFindsABodyBeingReceived) {
    test::DevServer server({"--data-dir", data_dir()});
    const std::string call = request(server, "create_category",
                                     {{"req", {{"name", test::typed_category_name.reveal()}}}});
    test::Connection connection(server.port());
    // Its last byte held back, the body stays in the server's buffers.
    ASSERT_TRUE(connection.send(std::string_view(call).substr(0, call.size() - 1)));
    std::size_t found = 0;
    for (int attempt = 0; attempt < 100 && found == 0; ++attempt) {
        std::this_thread::sleep_for(20ms);
        found = test::find_in_memory(server.pid(), test::typed_category_name.masked()).count;
    }
    EXPECT_GE(found, 1U);
}

TEST_F(DevserverMemory, CallsOnFreshConnectionsLeaveNoTypedText) {
    test::DevServer server({"--data-dir", data_dir()});
    const test::CommandCall call = [&](std::string_view command, const json& args) {
        return answer_of(command, test::exchange(server.port(), request(server, command, args)));
    };
    call("setup_master_password", {{"password", "pw"}});
    test::type_and_read_back(call);
    call("lock", json::object());
    test::expect_no_typed_text(server.pid());
}

// As a browser calls: every call on one connection, still open when the memory is read.
TEST_F(DevserverMemory, CallsOnOneKeptAliveConnectionLeaveNoTypedText) {
    test::DevServer server({"--data-dir", data_dir()});
    test::Connection connection(server.port());
    const test::CommandCall call = [&](std::string_view command, const json& args) {
        return kept_alive_call(server, connection, command, args);
    };
    call("setup_master_password", {{"password", "pw"}});
    test::type_and_read_back(call);
    call("lock", json::object());
    test::expect_no_typed_text(server.pid());
}

// The texts came on one kept-alive connection, the lock on another; the first stays open, idle.
TEST_F(DevserverMemory, AnIdleConnectionKeepsNoTypedTextAfterLock) {
    test::DevServer server({"--data-dir", data_dir()});
    test::Connection typing(server.port());
    test::Connection locking(server.port());
    kept_alive_call(server, typing, "setup_master_password", {{"password", "pw"}});
    kept_alive_call(server, typing, "create_category",
                    {{"req", {{"name", test::typed_category_name.reveal()}}}});
    kept_alive_call(server, locking, "lock", json::object());
    test::expect_no_typed_text(server.pid());
}

}  // namespace
}  // namespace lumenvine
