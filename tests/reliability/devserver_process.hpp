#pragma once

// The real lumenvine-devserver binary as a child process, and raw HTTP over TCP to it.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumenvine::reliability {

using namespace std::chrono_literals;

struct Finished {
    int exit_code = -1;  // -1: ended by a signal or did not end within the time
    std::string out;
    std::string err;
};

// Runs the devserver with these arguments to its end (killed after `limit`).
Finished run_devserver(const std::vector<std::string>& args, std::chrono::milliseconds limit = 30s);

// A devserver on a free port of 127.0.0.1 with a fixed token, started on construction once it
// has printed its address. Killed if still running when destroyed.
class DevServer {
public:
    DevServer(const std::filesystem::path& data_dir, std::string token);
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;
    ~DevServer();

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] const std::string& token() const { return token_; }
    [[nodiscard]] pid_t pid() const { return pid_; }

    // SIGTERM and wait: the exit code (0 after a clean stop; under AddressSanitizer a leak
    // found at exit makes it non-zero), or -1 when it ended by a signal.
    int stop();

    // From /proc/<pid>/status, in KiB: the peak resident set (VmHWM) and the current one.
    [[nodiscard]] long peak_rss_kib() const;
    [[nodiscard]] long rss_kib() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_;
};

// An HTTP/1.1 request text. Host and Authorization are added unless given in `headers`
// (pass "Host:" or "Authorization:" alone to leave them out); Content-Length follows the body.
std::string http_request(std::string_view method, std::string_view path, int port,
                         std::string_view token, std::string_view body = "",
                         const std::vector<std::string>& headers = {});

// A TCP connection to 127.0.0.1:port.
class Connection {
public:
    explicit Connection(int port);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // False when the peer has closed or refused the bytes.
    bool send(std::string_view bytes);
    // One HTTP answer: its head and as much body as its Content-Length gives (everything until
    // the peer closes when it gives none), or what came until `limit` passed.
    std::string read_answer(std::chrono::milliseconds limit = 30s);
    // True when the peer closes the connection within `limit`.
    bool closed_within(std::chrono::milliseconds limit);

private:
    int fd_ = -1;
};

// Sends one request on a fresh connection and returns the server's answer. (No half-close:
// httplib takes the end of the stream for a gone client and would not answer.)
std::string exchange(int port, std::string_view request, std::chrono::milliseconds limit = 30s);

// The status code of a raw HTTP answer (0 when there is none) and its body.
int status_of(std::string_view answer);
std::string body_of(std::string_view answer);

}  // namespace lumenvine::reliability
