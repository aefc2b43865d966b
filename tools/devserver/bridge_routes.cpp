#include "bridge_routes.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/wipe.hpp"
#include "commands/dispatcher.hpp"
#include "connection_workers.hpp"
#include "crypto/secret.hpp"
#include "serving/asset_server.hpp"
#include "serving/mime_types.hpp"

namespace lumenvine::devserver {
namespace {

constexpr std::string_view json_type = "application/json; charset=utf-8";
constexpr std::string_view invoke_prefix = "/invoke/";

using Handled = httplib::Server::HandlerResponse;

// A header that must appear at most once: nullopt when absent, the empty view when repeated
// (so that an ambiguous header never passes a check).
std::optional<std::string_view> single_header(const httplib::Request& req, const char* name) {
    const auto count = req.get_header_value_count(name);
    if (count == 0) {
        return std::nullopt;
    }
    if (count > 1) {
        return std::string_view();
    }
    const auto range = req.headers.equal_range(name);
    return std::string_view(range.first->second);
}

Handled refuse(httplib::Response& res, int status, std::string_view text) {
    res.status = status;
    // The body may still be unread, so the connection cannot be reused.
    res.set_header("Connection", "close");
    res.set_content("\"" + std::string(text) + "\"", std::string(json_type));
    return Handled::Handled;
}

// The page's own navigation to one of its documents: the browser says so in headers no page can
// set (an <img> or <script> of another site asking for the address is not one).
bool own_navigation(const httplib::Request& req) {
    const auto site = single_header(req, "Sec-Fetch-Site");
    return single_header(req, "Sec-Fetch-Dest") == "document" &&
           (site == "none" || site == "same-origin");
}

int http_status(Reply::Status status) {
    switch (status) {
        case Reply::Status::ok:
            return 200;
        case Reply::Status::unknown_command:
            return 404;
        case Reply::Status::rejected:
            break;
    }
    return 400;
}

}  // namespace

void BridgeRoutes::answer_invoke(const httplib::Request& req, httplib::Response& res,
                                 std::string_view body) {
    const std::string_view command = std::string_view(req.path).substr(invoke_prefix.size());
    const Reply reply = [&] {
        const std::lock_guard guard(dispatch_mutex_);
        // A new document of the page starts locked, as in the app, whatever its browser sent
        // with the document itself.
        if (req.has_header(page_started_header)) {
            static_cast<void>(dispatch(state_, "lock", {}));
        }
        return dispatch(state_, command, body);
    }();
    res.status = http_status(reply.status);
    res.set_content(reply.json, std::string(json_type));
}

void BridgeRoutes::set_socket_options(httplib::Server& server, int& listening) {
    server.set_socket_options([&listening](int sock) {
        listening = sock;
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // httplib writes an answer's head and body separately: with Nagle on, the body waits
        // for the client's delayed ACK, 40 ms on every keep-alive call. Accepted sockets
        // inherit this from the listening one.
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
}

bool BridgeRoutes::widen_backlog(int listening) {
    // Listening again on a listening socket only changes its backlog.
    return listening >= 0 && ::listen(listening, SOMAXCONN) == 0;
}

void BridgeRoutes::install(httplib::Server& server) {
    server.set_payload_max_length(max_call_bytes);
    // An idle keep-alive connection holds its worker until it times out: workers are started
    // as connections come, so no request waits behind idle ones.
    server.new_task_queue = [] { return new ConnectionWorkers(ConnectionWorkers::Limits{}); };
    // Pooled clients (fetch) reuse a connection for many calls instead of reconnecting every
    // fifth one.
    server.set_keep_alive_max_count(keep_alive_max_requests);
    server.set_default_headers({{"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"}});

    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const auto host = single_header(req, "Host");
        if (!host || !guard_.host_allowed(*host)) {
            return refuse(res, 403, "forbidden host");
        }
        if (!guard_.origin_allowed(single_header(req, "Origin"))) {
            return refuse(res, 403, "forbidden origin");
        }
        if (std::string_view(req.path).starts_with(invoke_prefix)) {
            const auto authorization = single_header(req, "Authorization");
            if (!authorization || !guard_.authorized(*authorization)) {
                return refuse(res, 401, "unauthorized");
            }
            // A POST that declares no body at all is simply {} (httplib would wait for the
            // connection to close).
            if (req.method == "POST" && !req.has_header("Content-Length") &&
                !req.has_header("Transfer-Encoding")) {
                answer_invoke(req, res, {});
                return Handled::Handled;
            }
        }
        return Handled::Unhandled;
    });

    server.Post(R"(/invoke/[\s\S]*)", [this](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& read) {
        // The body may hold the master password: kept in a buffer that wipes every block it
        // gives back.
        std::vector<char, WipingAllocator<char>> body;
        bool too_large = false;
        const bool complete = read([&](const char* data, std::size_t size) {
            // Past the limit the rest is read and dropped, so the client gets its answer.
            too_large = too_large || body.size() + size > max_call_bytes;
            if (!too_large) {
                body.insert(body.end(), data, data + size);
            }
            return true;
        });
        // httplib itself refuses a declared length over the limit with 413.
        if (too_large || res.status == 413) {
            refuse(res, 413, "payload too large");
        } else if (!complete) {
            refuse(res, 400, "unreadable body");
        } else {
            answer_invoke(req, res, std::string_view(body.data(), body.size()));
        }
        // httplib read the body through a buffer on this thread's stack, below this frame.
        wipe_stack_below();
    });

    server.Get(std::string(bridge_path), [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Security-Policy", csp_);
        res.set_content(std::string(bridge_script()), std::string(content_type_for(bridge_path)));
    });

    if (page_) {
        server.Get("/.*", [this](const httplib::Request& req, httplib::Response& res) {
            if (std::string_view(req.path).starts_with(invoke_prefix)) {
                res.status = 405;
                return;
            }
            auto asset = std::visit([&](const auto& page) { return page.load(req.path); }, *page_);
            if (!asset) {
                res.status = 404;
                return;
            }
            // A new document starts at the unlock form, as in the app: reopening the address
            // must not find the session still open. Only the page's own navigation locks;
            // anything else may ask for the address too.
            if (takes_document_policy(asset->content_type) && own_navigation(req)) {
                const std::lock_guard guard(dispatch_mutex_);
                static_cast<void>(dispatch(state_, "lock", {}));
            }
            res.set_header("Content-Security-Policy", asset->csp);
            res.set_content(asset->body, asset->content_type);
        });
    }
}

}  // namespace lumenvine::devserver
