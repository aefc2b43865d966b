#pragma once

// The real lumenvine-devserver binary as a child process, and raw HTTP over TCP to it.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace lumenvine::test {

using namespace std::chrono_literals;

// Output and exit of a process run to its end.
struct Finished {
    int exit_code = -1;  // -1: ended by a signal or did not end within the time
    std::string out;
    std::string err;
};

// Variables added to (or replacing those of) the test's own environment, as "NAME=value".
// LUMENVINE_DEVSERVER_TOKEN is never inherited: a server gets it only from here.
using Environment = std::vector<std::string>;

// The environment that hands the server this token, so it never appears on a command line.
[[nodiscard]] Environment token_environment(std::string_view token);

// Runs the devserver with these arguments to its end (killed after `limit`).
Finished run_devserver(const std::vector<std::string>& args, std::chrono::milliseconds limit = 30s,
                       const Environment& environment = {});

// A running devserver: started with the arguments, its one line of standard output read and
// parsed. Killed if still running when destroyed, or when the thread that started it ends.
class DevServer {
public:
    explicit DevServer(const std::vector<std::string>& args, const Environment& environment = {});
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;
    ~DevServer();

    [[nodiscard]] const std::string& line() const { return line_; }
    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] const std::string& token() const { return token_; }

    // Sends the signal and waits for the exit: the exit code (under AddressSanitizer a leak
    // found at exit makes it non-zero), or -1 when it ended by a signal. `rest` receives
    // whatever the server wrote to standard output after its line.
    int stop(int signal_number = SIGTERM, std::string* rest = nullptr);

    // From /proc/<pid>/status, in KiB: the peak resident set (VmHWM) and the current one.
    [[nodiscard]] long peak_rss_kib() const;
    [[nodiscard]] long rss_kib() const;

    // For reading its memory through /proc.
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    void read_line();

    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string line_;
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
    // Everything until the peer closes; throws when `limit` passes first.
    std::string read_until_closed(std::chrono::milliseconds limit = 30s);
    // True when the peer closes the connection within `limit`.
    bool closed_within(std::chrono::milliseconds limit);

private:
    int fd_ = -1;
};

// Sends one request on a fresh connection and returns the server's answer. (No half-close:
// httplib takes the end of the stream for a gone client and would not answer.)
std::string exchange(int port, std::string_view request, std::chrono::milliseconds limit = 30s);

// Sends one request on a fresh connection and returns everything the server sent until it
// closed, so that nothing after the answer goes unseen.
std::string raw_exchange(int port, std::string_view request);

// The status code of a raw HTTP answer (0 when there is none) and its body.
int status_of(std::string_view answer);
std::string body_of(std::string_view answer);

}  // namespace lumenvine::test
