#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "assets.hpp"
#include "commands/app_state.hpp"
#include "request_guard.hpp"
#include "serving/call_limits.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace lumenvine::devserver {

inline constexpr std::size_t keep_alive_max_requests = 1000;

// The HTTP face of the dispatcher: POST /invoke/<command> and, with an asset directory, the
// built page. Every request is checked (Host, Origin, then the token for commands) before
// anything runs.
// The page: the built one from a directory, or the one compiled in.
using PageSource = std::variant<AssetDir, EmbeddedPage>;

class BridgeRoutes {
public:
    // `csp` is the app's policy for files that are not HTML documents (the bridge's script).
    BridgeRoutes(AppState& state, RequestGuard guard, std::optional<PageSource> page,
                 std::string csp)
        : state_(state), guard_(std::move(guard)), page_(std::move(page)), csp_(std::move(csp)) {}

    // The routes keep a reference to this object: it must outlive the server's run. Also sets
    // how connections are served (a worker per open connection, keep-alive limits).
    void install(httplib::Server& server);

    // Before binding: SO_REUSEADDR only. httplib's default also sets SO_REUSEPORT, which would
    // let a second server share the port and take some of the requests. `listening` receives
    // the listening socket when it is made, and must outlive the binding.
    static void set_socket_options(httplib::Server& server, int& listening);

    // After binding: httplib listens with a backlog of 5, so a client opening more connections
    // at once (a pooled fetch's burst) has the rest wait for SYN retries, a second each.
    // Raises it to the system's maximum. False when that fails.
    static bool widen_backlog(int listening);

private:
    void answer_invoke(const httplib::Request& req, httplib::Response& res, std::string_view body);

    AppState& state_;
    RequestGuard guard_;
    std::optional<PageSource> page_;
    std::string csp_;
    // Commands run one at a time, as on the app's main thread.
    std::mutex dispatch_mutex_;
};

}  // namespace lumenvine::devserver
