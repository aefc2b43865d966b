// The devserver's connection loop: slow clients are cut off by the deadlines of their headers,
// their body and their idle time, and one address holds at most so many connections. The
// limits are made short here; the server's defaults are the production ones.

#include "guarded_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "bridge_routes.hpp"
#include "connection_workers.hpp"

namespace lumenvine::devserver {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A raw TCP connection to the server, for clients no library would be.
class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient() { ::close(fd_); }

    [[nodiscard]] bool connected() const { return connected_; }
    bool send(std::string_view bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Whatever the server sent until it closed the connection; nullopt when it has not closed
    // it within `limit`.
    std::optional<std::string> until_closed(std::chrono::milliseconds limit) {
        std::string got;
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, 20) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return got;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }
    // Sends one byte of `bytes` at a time every `every` until the server closes the
    // connection; answers whether it did before all were sent.
    bool trickle_cut_off(std::string_view bytes, std::chrono::milliseconds every) {
        for (const char c : bytes) {
            if (!send(std::string_view(&c, 1)) || until_closed(every)) {
                return true;
            }
        }
        return false;
    }

private:
    int fd_;
    bool connected_ = false;
};

class Guarded : public ::testing::Test {
protected:
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

    void start(ConnectionLimits limits) {
        server_.emplace(limits);
        server_->new_task_queue = [] { return new ConnectionWorkers(ConnectionWorkers::Limits{}); };
        server_->Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        server_->Post("/", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.body.size()), "text/plain");
        });
        BridgeRoutes::set_socket_options(*server_, listening_);
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // As the devserver does: 256 connections at once would otherwise wait for SYN retries.
        ASSERT_TRUE(BridgeRoutes::widen_backlog(listening_));
        listener_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) {
            std::this_thread::sleep_for(1ms);
        }
    }

    void TearDown() override {
        if (server_) {
            server_->stop();
            listener_.join();
        }
    }

    std::optional<GuardedServer> server_;
    std::thread listener_;
    int listening_ = -1;
    int port_ = 0;
};

// Short limits, far apart, so that which one cut a client off is plain.
ConnectionLimits quick() {
    ConnectionLimits limits;
    limits.headers = 300ms;
    limits.body = 600ms;
    limits.idle = 900ms;
    return limits;
}

constexpr std::string_view get_request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

TEST_F(Guarded, HeadersSentAByteAtATimeAreCutOffAtTheirDeadline) {
    start(quick());
    RawClient slow(port_);
    ASSERT_TRUE(slow.connected());
    // Each byte comes well within any per-read timeout; all of them never come in time.
    EXPECT_TRUE(slow.trickle_cut_off(
        "GET / HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(200, 'p') + "\r\n\r\n", 50ms));

    // A client that sends its request at once is answered.
    RawClient quick_client(port_);
    ASSERT_TRUE(quick_client.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const auto answer = quick_client.until_closed(5s);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("hello"), std::string::npos);
}

TEST_F(Guarded, ABodySentAByteAtATimeIsCutOffAtItsDeadline) {
    start(quick());
    RawClient slow(port_);
    ASSERT_TRUE(slow.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 200\r\n\r\n"));
    EXPECT_TRUE(slow.trickle_cut_off(std::string(200, 'b'), 50ms));
}

TEST_F(Guarded, AnIdleKeptAliveConnectionIsClosedAfterItsIdleTime) {
    start(quick());
    RawClient client(port_);
    ASSERT_TRUE(client.send(get_request));
    // Answered, then held open past the header deadline (a later request's headers are due
    // from its first byte), then closed once idle for its own time.
    const auto first = client.until_closed(500ms);
    EXPECT_FALSE(first) << "closed before its idle time";
    ASSERT_TRUE(client.send(get_request));
    const auto idle = client.until_closed(10s);
    ASSERT_TRUE(idle);
    EXPECT_NE(idle->find("hello"), std::string::npos);
}

TEST_F(Guarded, OneAddressHoldsAtMost256Connections) {
    ConnectionLimits limits;  // the production count
    limits.headers = 120s;    // the held connections send nothing while the test runs
    ASSERT_EQ(limits.per_address, 256U);
    start(limits);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 256; ++i) {
        held.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(held.back()->connected());
    }
    // Every one of them is being served before the next comes.
    const auto deadline = Clock::now() + 30s;
    while (server_->open_from("127.0.0.1") < 256 && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(server_->open_from("127.0.0.1"), 256U);

    RawClient refused(port_);
    ASSERT_TRUE(refused.connected());  // the kernel accepts; the server closes it at once
    const auto answer = refused.until_closed(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "");
    EXPECT_EQ(server_->open_from("127.0.0.1"), 256U);

    // One that goes makes room for another.
    held.pop_back();
    const auto freed = Clock::now() + 30s;
    while (server_->open_from("127.0.0.1") > 255 && Clock::now() < freed) {
        std::this_thread::sleep_for(5ms);
    }
    RawClient next(port_);
    ASSERT_TRUE(next.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const auto served = next.until_closed(10s);
    ASSERT_TRUE(served);
    EXPECT_NE(served->find("hello"), std::string::npos);
}

}  // namespace
}  // namespace lumenvine::devserver
