// Seeding skills through the development server as a pooled fetch does: ten clients, each
// keeping its connection open, send one create_skill each per burst and wait for all ten.
// The baseline is the same server with httplib's own connection handling (a fixed pool of
// workers, keep-alive of five requests, a listen backlog of five), in the same run. Prints the
// time per burst of each and their ratio, and the whole seeding with ours.
//
//   keep_alive_bench [skills=10000] [baseline_bursts=2]

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge_routes.hpp"
#include "commands/dispatcher.hpp"
#include "commands/startup.hpp"
#include "guarded_server.hpp"
#include "support/files.hpp"

namespace lumenvine::devserver {
namespace {

constexpr std::string_view token = "bench-token-0123456789abcdef-0123456";
constexpr int clients = 10;

using Clock = std::chrono::steady_clock;

enum class Handling { httplib_default, ours };

// Seconds for `bursts` bursts of `clients` create_skill calls on a fresh server.
double seed(Handling handling, int bursts) {
    const test::TempDir dir;
    auto state = open_app_state(dir.path()).value();
    (void)dispatch(*state, "setup_master_password", R"({"password":"bench"})");
    const auto category = dispatch(*state, "create_category", R"({"req":{"name":"bench"}})").json;
    const std::string category_id = category.substr(category.find("\"id\":\"") + 6, 36);

    // Ours is the devserver's own server, with its connection loop and limits.
    const auto owned = handling == Handling::ours ? std::make_unique<GuardedServer>()
                                                  : std::make_unique<httplib::Server>();
    httplib::Server& server = *owned;
    int listening = -1;
    BridgeRoutes::set_socket_options(server, listening);
    const int port = server.bind_to_any_port("127.0.0.1");
    BridgeRoutes routes(*state, RequestGuard(static_cast<std::uint16_t>(port), token), std::nullopt,
                        "default-src 'none'");
    routes.install(server);
    if (handling == Handling::ours) {
        BridgeRoutes::widen_backlog(listening);
    } else {
        server.new_task_queue = [] {
            return new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT);
        };
        server.set_keep_alive_max_count(CPPHTTPLIB_KEEPALIVE_MAX_COUNT);
    }
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::barrier burst_done(clients + 1);
    std::vector<std::thread> senders;
    std::atomic<int> failures{0};
    const auto started = Clock::now();
    for (int c = 0; c < clients; ++c) {
        senders.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(60, 0);
            client.set_default_headers({{"Authorization", "Bearer " + std::string(token)}});
            for (int b = 0; b < bursts; ++b) {
                const std::string body = R"({"req":{"category_id":")" + category_id +
                                         R"(","name":"skill )" + std::to_string(b * clients + c) +
                                         R"("}})";
                const auto res = client.Post("/invoke/create_skill", body, "application/json");
                if (!res || res->status != 200) {
                    ++failures;
                }
                burst_done.arrive_and_wait();
            }
        });
    }
    for (int b = 0; b < bursts; ++b) {
        burst_done.arrive_and_wait();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    for (auto& sender : senders) {
        sender.join();
    }
    server.stop();
    listener.join();
    if (failures > 0) {
        std::fprintf(stderr, "%d calls failed\n", failures.load());
        std::exit(1);
    }
    return seconds;
}

}  // namespace
}  // namespace lumenvine::devserver

int main(int argc, char** argv) {
    using namespace lumenvine::devserver;
    const int skills = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int baseline_bursts = argc > 2 ? std::atoi(argv[2]) : 2;
    const int bursts = skills / clients;
    const double before = seed(Handling::httplib_default, baseline_bursts);
    const double after = seed(Handling::ours, bursts);
    const double before_ms = 1000 * before / baseline_bursts;
    const double after_ms = 1000 * after / bursts;
    std::printf("burst of %d keep-alive calls: httplib's default %.1f ms, ours %.2f ms (%.0fx)\n",
                clients, before_ms, after_ms, before_ms / after_ms);
    std::printf("seeding %d skills: ours %.2f s; at the default's rate %.0f s\n", bursts * clients,
                after, before_ms * bursts / 1000);
}
