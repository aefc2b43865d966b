// lumenvine-devserver: the app's commands over HTTP on 127.0.0.1, for page development and
// black-box tests. See options.hpp for the command line.

#include <httplib.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "assets.hpp"
#include "bridge_routes.hpp"
#include "commands/startup.hpp"
#include "crypto/random.hpp"
#include "options.hpp"
#include "request_guard.hpp"

namespace lumenvine::devserver {
namespace {

// 32 bytes from the OS's secure source, as hex.
Result<std::string> fresh_token() {
    const auto bytes = random_bytes(32);
    if (!bytes) {
        return fail(bytes.error());
    }
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string token;
    for (const auto byte : *bytes) {
        token += digits[byte >> 4U];
        token += digits[byte & 0x0fU];
    }
    return token;
}

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Returns once SIGINT or SIGTERM arrives or the server has ended by itself.
void wait_for_stop(const sigset_t& signals, const std::atomic<bool>& ended) {
    constexpr timespec poll_interval{0, 50'000'000};
    while (!ended) {
        const int signal = sigtimedwait(&signals, nullptr, &poll_interval);
        if (signal == SIGINT || signal == SIGTERM) {
            return;
        }
    }
}

// httplib ignores stop() until its loop runs, so wait for that (or for its end).
void stop_server(httplib::Server& server, const std::atomic<bool>& ended) {
    while (!ended) {
        if (server.is_running()) {
            server.stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int run(const Options& options) {
    // Blocked before any thread exists, so every thread inherits the mask and the signals are
    // only ever taken by wait_for_stop.
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::optional<AssetDir> assets;
    if (options.assets) {
        auto opened = AssetDir::open(*options.assets);
        if (!opened) {
            std::cerr << "lumenvine-devserver: --assets: " << opened.error() << '\n';
            return 2;
        }
        assets = std::move(*opened);
    }

    // Read before any thread exists.
    const char* environment_token = std::getenv(token_variable);  // NOLINT(concurrency-mt-unsafe)
    // An empty value counts as unset, as with the XDG variables.
    auto given = given_token(options, environment_token != nullptr && *environment_token != '\0'
                                          ? std::optional<std::string_view>(environment_token)
                                          : std::nullopt);
    if (!given) {
        std::cerr << "lumenvine-devserver: " << given.error() << '\n';
        return 2;
    }
    std::string token;
    if (*given) {
        token = std::move(**given);
    } else {
        auto fresh = fresh_token();
        if (!fresh) {
            std::cerr << "lumenvine-devserver: " << fresh.error().display() << '\n';
            return 1;
        }
        token = std::move(*fresh);
    }

    auto state = open_app_state(options.data_dir);
    if (!state) {
        std::cerr << "数据库初始化失败: " << state.error().debug() << '\n';
        return 1;
    }

    httplib::Server server;
    BridgeRoutes::set_socket_options(server);
    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "lumenvine-devserver: cannot listen on 127.0.0.1:" << options.port << '\n';
        return 1;
    }

    BridgeRoutes routes(**state, RequestGuard(static_cast<std::uint16_t>(port), token),
                        std::move(assets));
    routes.install(server);

    std::cout << "http://127.0.0.1:" << port << "/#token=" << token << std::endl;

    std::atomic<bool> ended{false};
    std::thread listener([&] {
        server.listen_after_bind();
        ended = true;
    });
    wait_for_stop(signals, ended);
    stop_server(server, ended);
    listener.join();

    state->reset();  // closes the database before the process ends
    return 0;
}

}  // namespace
}  // namespace lumenvine::devserver

int main(int argc, char** argv) {
    using namespace lumenvine::devserver;
    // Each unlock's 19 MiB Argon2 work area would otherwise stay cached in the arena of whichever
    // worker thread ran it; a fixed threshold hands such blocks back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto options = parse_options(args);
    if (!options) {
        std::cerr << "lumenvine-devserver: " << options.error() << '\n' << usage();
        return 2;
    }
    if (options->help) {
        std::cout << usage();
        return 0;
    }
    return run(*options);
}
