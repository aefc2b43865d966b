/*
 * Runs the devserver binary as a child process and talks raw HTTP/1.1 to it over loopback TCP.
 * run_devserver collects a finished run's stdout, stderr and exit code, while DevServer keeps a
 * server alive and reads its port from the first line it prints. http_request builds the request
 * text, Connection sends it and reads one answer, and status_of and body_of split that answer.
 * Every blocking wait is a poll against a steady-clock deadline, so a hung server ends a call
 * after its limit.
 */
#include "devserver_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace lumenvine::reliability {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until the deadline, clamped at 0 once it has passed, because a negative poll
// timeout would block forever. A deadline 20 ms away gives 20; one 5 ms in the past gives 0, so
// poll returns at once.
int millis_left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Starts the binary with stdout (and, when err_fd is given, stderr) on pipes.
pid_t spawn(const std::vector<std::string>& args, int out_fd[2], int err_fd[2]) {
    std::vector<std::string> argv_text{LUMENVINE_DEVSERVER_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // Without the parent closing its write ends, reads would never see end of file even after the
    // child exits.
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(out_fd[1], STDOUT_FILENO);
        if (err_fd != nullptr) {
            dup2(err_fd[1], STDERR_FILENO);
        }
        // argv[0] is the devserver path itself, and the argument list ends with the nullptr that
        // execv requires.
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves the forked copy of the test without running
        // its atexit handlers or flushing its stdio buffers.
        _exit(127);
    }
    close(out_fd[1]);
    if (err_fd != nullptr) {
        close(err_fd[1]);
    }
    return pid;
}

int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long status_field(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field + ":")) {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

}  // namespace

// Reads both pipes until each reports end of file, then reaps the child. When the deadline passes
// with a pipe still open, the child is killed and exit_code is -1 whatever its status says.
Finished run_devserver(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = spawn(args, out, err);
    Finished finished;
    const auto deadline = Clock::now() + limit;
    std::array<pollfd, 2> fds{{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&finished.out, &finished.err};
    int open_pipes = 2;
    // The loop ends when both pipes are closed, or when poll reports a timeout (0) or an error
    // (-1).
    while (open_pipes > 0 && poll(fds.data(), fds.size(), millis_left(deadline)) > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            std::array<char, 4096> buffer{};
            const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
            // A read of 0 (end of file, including after POLLHUP) or an error retires that pipe.
            // Setting its fd to -1 makes poll ignore the entry from then on.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            } else {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
            }
        }
    }
    for (const auto& p : fds) {
        if (p.fd >= 0) {
            close(p.fd);
        }
    }
    if (open_pipes > 0) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    finished.exit_code = open_pipes > 0 ? -1 : exit_code(status);
    return finished;
}

// Port 0 leaves the choice of a free port to the server. The constructor then waits up to 30 s for
// the first newline on stdout.
DevServer::DevServer(const std::filesystem::path& data_dir, std::string token)
    : token_(std::move(token)) {
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = spawn({"--data-dir", data_dir.string(), "--port", "0", "--token", token_}, out, nullptr);
    // The one line "http://127.0.0.1:PORT/#token=...".
    std::string line;
    const auto deadline = Clock::now() + 30s;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, millis_left(deadline)) > 0) {
        std::array<char, 256> buffer{};
        const ssize_t n = read(out[0], buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        line.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(out[0]);
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (!line.starts_with(prefix)) {
        // A throwing constructor gets no destructor call, so the child is killed and reaped here.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("devserver did not start: " + line);
    }
    port_ = std::atoi(line.c_str() + prefix.size());
}

DevServer::~DevServer() {
    // stop sets pid_ to -1, so a stopped server is not signalled again.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Clears pid_ after reaping, so later calls on this object no longer refer to the old child.
int DevServer::stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return exit_code(status);
}

// status_field reads lines such as "VmHWM:   5120 kB". strtol skips the spaces and stops before "
// kB", giving 5120. The result is -1 when the field or the /proc file is absent.
long DevServer::peak_rss_kib() const {
    return status_field(pid_, "VmHWM");
}

long DevServer::rss_kib() const {
    return status_field(pid_, "VmRSS");
}

std::string http_request(std::string_view method, std::string_view path, int port,
                         std::string_view token, std::string_view body,
                         const std::vector<std::string>& headers) {
    // A case-insensitive prefix match on each caller header. "host: x" and a bare "Host:" both
    // count as giving Host.
    const auto given = [&](std::string_view name) {
        for (const auto& header : headers) {
            if (header.size() >= name.size() &&
                strncasecmp(header.c_str(), name.data(), name.size()) == 0) {
                return true;
            }
        }
        return false;
    };
    std::string text = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\n";
    if (!given("Host:")) {
        text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    }
    if (!given("Authorization:")) {
        text += "Authorization: Bearer " + std::string(token) + "\r\n";
    }
    for (const auto& header : headers) {
        // A bare "Host:" or "Authorization:" only suppresses the default header and is not sent
        // itself. Any other header is sent as given.
        if (header != "Host:" && header != "Authorization:") {
            text += header + "\r\n";
        }
    }
    // A caller-given Content-Length or Transfer-Encoding replaces the computed length, so a test
    // can send a mismatched or chunked framing.
    if (!given("Content-Length:") && !given("Transfer-Encoding:")) {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "Connection: close\r\n\r\n";
    text += body;
    return text;
}

Connection::Connection(int port) {
    // SOCK_CLOEXEC keeps this socket out of any devserver spawned later.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
}

Connection::~Connection() {
    close(fd_);
}

// Loops over partial sends. MSG_NOSIGNAL makes a closed peer show up as a failed send instead of a
// SIGPIPE that would end the test process.
bool Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

// The length of a complete answer in `text`, or npos while more is to come.
std::size_t complete_answer(std::string_view text) {
    const auto head_end = text.find("\r\n\r\n");
    if (head_end == std::string_view::npos) {
        return std::string_view::npos;
    }
    std::string head(text.substr(0, head_end));
    std::ranges::transform(head, head.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    // The head is lowercased first, so the header name is matched in any case. The leading CRLF
    // skips the status line and any header that merely ends in this name.
    const auto field = head.find("\r\ncontent-length:");
    if (field == std::string::npos) {
        return std::string_view::npos;
    }
    // 17 is the length of "\r\ncontent-length:", and strtoull skips the spaces after the colon.
    // With the head ending at 100 and a length of 5, the total is 100 + 4 + 5 = 109 bytes.
    const auto length = std::strtoull(head.c_str() + field + 17, nullptr, 10);
    const std::size_t total = head_end + 4 + length;
    return text.size() >= total ? total : std::string_view::npos;
}

}  // namespace

// Reads until complete_answer finds a whole answer, the peer closes (recv 0), recv fails, or the
// limit passes. Whatever has arrived is returned either way.
std::string Connection::read_answer(std::chrono::milliseconds limit) {
    std::string out;
    const auto deadline = Clock::now() + limit;
    pollfd p{fd_, POLLIN, 0};
    while (complete_answer(out) == std::string::npos && poll(&p, 1, millis_left(deadline)) > 0) {
        std::array<char, 16384> buffer{};
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            break;
        }
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return out;
}

// Incoming data is drained and discarded. End of stream or a recv error counts as closed, while a
// poll timeout at the deadline gives false.
bool Connection::closed_within(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, millis_left(deadline)) > 0) {
        std::array<char, 4096> buffer{};
        if (recv(fd_, buffer.data(), buffer.size(), 0) <= 0) {
            return true;
        }
    }
    return false;
}

// The connection closes when it goes out of scope, after the answer has been read.
std::string exchange(int port, std::string_view request, std::chrono::milliseconds limit) {
    Connection connection(port);
    connection.send(request);
    return connection.read_answer(limit);
}

// Takes the three characters after "HTTP/1.1 ". "HTTP/1.1 404 Not Found" gives 404, and a text too
// short or with another prefix gives 0.
int status_of(std::string_view answer) {
    constexpr std::string_view prefix = "HTTP/1.1 ";
    if (!answer.starts_with(prefix) || answer.size() < prefix.size() + 3) {
        return 0;
    }
    return std::atoi(std::string(answer.substr(prefix.size(), 3)).c_str());
}

std::string body_of(std::string_view answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string() : std::string(answer.substr(end + 4));
}

}  // namespace lumenvine::reliability
