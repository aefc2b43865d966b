#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace lumenvine::devserver {

// How long a client may take, and how many connections it may hold, before it is cut off.
struct ConnectionLimits {
    // From the connection's start, or a later request's first byte, to the end of its headers.
    std::chrono::milliseconds headers{10'000};
    // From the end of the headers to the end of the body.
    std::chrono::milliseconds body{30'000};
    // Between the requests of a kept-alive connection.
    std::chrono::milliseconds idle{60'000};
    // A read in a request that brings nothing at all (httplib's own read timeout).
    std::chrono::milliseconds stall{5'000};
    // Each wait to write an answer the client does not read (httplib's own default).
    std::chrono::milliseconds write{5'000};
    // Open at once from one client address; more are closed as they come.
    std::size_t per_address = 256;
};

// httplib's server with the connection loop of its own: httplib's read timeout applies to each
// read, so a client sending a byte every few seconds holds a connection (and its worker) for
// ever. Here the headers and the body each have a deadline for the whole of them, an idle
// kept-alive connection is closed, and one address holds a bounded number of connections.
class GuardedServer final : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits = {}) : limits_(limits) {}

    // For tests: connections open now from one address.
    [[nodiscard]] std::size_t open_from(const std::string& address) const;

private:
    bool process_and_close_socket(socket_t sock) override;

    // Counts a connection of `address`; false when it already has per_address open.
    bool admit(const std::string& address);
    void release(const std::string& address);

    const ConnectionLimits limits_;
    mutable std::mutex mutex_;
    std::map<std::string, std::size_t> open_;
};

}  // namespace lumenvine::devserver
