// lumenvine-devserver: the app's commands over HTTP on 127.0.0.1, for page development and
// black-box tests. See options.hpp for the command line.

#include <httplib.h>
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
#include "commands/data_dir_claim.hpp"
#include "commands/idle_lock.hpp"
#include "commands/startup.hpp"
#include "crypto/random.hpp"
#include "guarded_server.hpp"
#include "options.hpp"
#include "request_guard.hpp"
#include "serving/allocator.hpp"
#include "serving/generated_context.hpp"
#include "serving/startup_texts.hpp"
#include "serving/xdg_dirs.hpp"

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

// The page to serve, if any: a directory, or the one compiled in.
tl::expected<std::optional<PageSource>, std::string> open_page(const Options& options) {
    const auto& generated = generated_context();
    if (options.assets) {
        auto dir = AssetDir::open(*options.assets, std::string(generated.csp));
        if (!dir) {
            return tl::unexpected("--assets: " + dir.error());
        }
        return PageSource(std::move(*dir));
    }
    if (options.embedded_page) {
        auto embedded = EmbeddedPage::open(generated);
        if (!embedded) {
            return tl::unexpected(
                "--embedded-page: this program was built without a usable page (" +
                embedded.error() + ")");
        }
        return PageSource(std::move(*embedded));
    }
    return std::nullopt;
}

// --data-dir, or the desktop app's: the per-user data directory named after the identifier.
tl::expected<std::filesystem::path, std::string> chosen_data_dir(const Options& options) {
    if (!options.app_data_dir) {
        return options.data_dir;
    }
    return app_data_dir(current_xdg_env(), generated_context().identifier);
}

int run(const Options& options) {
    // Blocked before any thread exists, so every thread inherits the mask and the signals are
    // only ever taken by wait_for_stop.
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto page = open_page(options);
    if (!page) {
        std::cerr << "lumenvine-devserver: " << page.error() << '\n';
        return 2;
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

    const auto data_dir = chosen_data_dir(options);
    if (!data_dir) {
        std::cerr << fatal_message(no_data_dir_text, data_dir.error()) << '\n';
        return 1;
    }
    // Held until the process ends: no app or other server opens this database meanwhile.
    const auto data_dir_claim = DataDirClaim::acquire(*data_dir);
    if (!data_dir_claim && data_dir_claim.error().refusal == DataDirClaim::Refusal::held) {
        std::cerr << DataDirClaim::held_message(*data_dir) << '\n';
        return 1;
    }
    auto state = open_app_state(*data_dir);
    if (!state) {
        std::cerr << fatal_message(database_failed_text, state.error().debug()) << '\n';
        return 1;
    }
    start_automatic_backups(**state);

    GuardedServer server;
    int listening = -1;
    BridgeRoutes::set_socket_options(server, listening);
    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0 || !BridgeRoutes::widen_backlog(listening)) {
        std::cerr << "lumenvine-devserver: cannot listen on 127.0.0.1:" << options.port << '\n';
        return 1;
    }

    BridgeRoutes routes(**state, RequestGuard(static_cast<std::uint16_t>(port), token),
                        std::move(*page), std::string(generated_context().csp));
    routes.install(server);

    std::cout << "http://127.0.0.1:" << port << "/#token=" << token << std::endl;

    // Drops the key once the page has sent nothing for the auto-lock time.
    std::optional<IdleLockWatch> idle_watch(std::in_place, **state);

    std::atomic<bool> ended{false};
    std::thread listener([&] {
        server.listen_after_bind();
        ended = true;
    });
    wait_for_stop(signals, ended);
    stop_server(server, ended);
    listener.join();

    idle_watch.reset();
    state->reset();  // closes the database before the process ends
    return 0;
}

}  // namespace
}  // namespace lumenvine::devserver

int main(int argc, char** argv) {
    using namespace lumenvine::devserver;
    lumenvine::tune_allocator();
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
