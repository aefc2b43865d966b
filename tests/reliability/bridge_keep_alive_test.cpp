// Clients that keep their connections open between calls, as the page's and Node's pooled
// fetches do, sent to the real lumenvine-devserver: forty of them at once are all answered
// while every other connection stays open and idle, and each goes on being answered on the
// connection it already has. (A server that gives each open connection one of a fixed number
// of workers answers the first few, and the rest only once those have been dropped as idle.)

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"
#include "support/devserver_process.hpp"

namespace lumenvine::reliability {
namespace {

bool keeps_connection(std::string_view answer) {
    const auto head = answer.substr(0, answer.find("\r\n\r\n"));
    return head.find("Connection: close") == std::string_view::npos;
}

TEST(BridgeKeepAlive, ManyOpenConnectionsAreAnsweredTogetherAndStayUsable) {
    TempDir dir;
    DevServer server({"--data-dir", dir.path().string(), "--port", "0"},
                     token_environment(bridge_token));
    // As a pooled client sends it: no "Connection: close".
    const std::string call = "POST /invoke/check_has_master_password HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(server.port()) + "\r\nAuthorization: Bearer " +
                             std::string(bridge_token) + "\r\nContent-Length: 2\r\n\r\n{}";

    constexpr std::size_t clients = 40;
    std::vector<std::unique_ptr<Connection>> connections;
    for (std::size_t i = 0; i < clients; ++i) {
        connections.push_back(std::make_unique<Connection>(server.port()));
    }
    // Three rounds: every connection sends at once and waits for its answer, then stays idle
    // while the others are answered.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> answers(clients);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] {
                if (connections[i]->send(call)) {
                    answers[i] = connections[i]->read_answer();
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (std::size_t i = 0; i < clients; ++i) {
            ASSERT_EQ(status_of(answers[i]), 200) << "connection " << i << ": " << answers[i];
            EXPECT_EQ(body_of(answers[i]), "false");
            EXPECT_TRUE(keeps_connection(answers[i])) << answers[i];
        }
        // A newcomer is answered while all forty sit idle.
        const std::string fresh = exchange(server.port(), call);
        EXPECT_EQ(status_of(fresh), 200) << fresh;
    }
    connections.clear();
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace lumenvine::reliability
