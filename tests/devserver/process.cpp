/*
 * Starts the devserver binary as a child process for tests, either run to its end with both output
 * streams collected or kept running with its one announced line parsed into a port and a token.
 * spawn forks, points the child's standard output and error at pipe write ends and execs the
 * binary, while the parent closes its copies so a read sees end of file once the child's close.
 * read_some and wait_exit bound every wait by the same limit. raw_exchange sends one request over
 * a plain loopback socket to a port such as DevServer's.
 */
#include "process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>
#include <utility>

// Passed to execve so the child runs with the test process's environment.
extern char** environ;

namespace lumenvine::test {
namespace {

// The limit for each wait here: reading output, reading a reply and waiting for an exit.
constexpr auto deadline_after = std::chrono::seconds(30);

// Owns one descriptor and closes it when destroyed; -1 means none. Moving leaves the source at -1
// so only one owner closes, and release hands the number out without closing it.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
    int release() { return std::exchange(fd, -1); }
};

std::pair<Fd, Fd> make_pipe() {
    int ends[2];
    // O_CLOEXEC keeps both ends out of the exec'd binary; the child's standard output and error
    // come from dup2 in spawn, whose copies do not carry the flag.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    return {Fd(ends[0]), Fd(ends[1])};
}

pid_t spawn(const std::vector<std::string>& args, int out_fd, int err_fd) {
    // argv holds pointers into argv_text, so argv_text must stay alive until execve.
    std::vector<std::string> argv_text{LUMENVINE_DEVSERVER_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // Taken before fork so the child can tell whether its parent died before PR_SET_PDEATHSIG took
    // effect: getppid then differs from this value.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Only async-signal-safe calls until exec. A server outlives no crashed test.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent ||
            dup2(out_fd, STDOUT_FILENO) < 0 || (err_fd >= 0 && dup2(err_fd, STDERR_FILENO) < 0)) {
            // Exit status 127 marks a child that never reached the binary.
            _exit(127);
        }
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    return pid;
}

// Reads what is available until the deadline; false at end of file.
bool read_some(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
    // Time left in whole milliseconds for poll. At zero or below, or when poll sees nothing in
    // time, it throws instead of returning false, so false means only end of file or a read error.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watched{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
        throw std::runtime_error("timed out reading the devserver's output");
    }
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
}

int wait_exit(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + deadline_after;
    int status = 0;
    // WNOHANG gives 0 while the child runs, checked every 5 ms; past the deadline the child is
    // killed and reaped and -1 returned.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Finished run_devserver(const std::vector<std::string>& args) {
    auto [out_read, out_write] = make_pipe();
    auto [err_read, err_write] = make_pipe();
    const pid_t pid = spawn(args, out_write.fd, err_write.fd);
    // Without closing the parent's write ends the pipes never reach end of file, and the loop
    // below would run to the deadline and throw.
    close(out_write.release());
    close(err_write.release());

    Finished finished;
    const auto deadline = std::chrono::steady_clock::now() + deadline_after;
    bool out_open = true;
    bool err_open = true;
    // Alternates between the pipes until both report end of file, then reaps the child.
    while (out_open || err_open) {
        if (out_open) {
            out_open = read_some(out_read.fd, finished.out, deadline);
        }
        if (err_open) {
            err_open = read_some(err_read.fd, finished.err, deadline);
        }
    }
    finished.exit_code = wait_exit(pid);
    return finished;
}

DevServer::DevServer(const std::vector<std::string>& args) {
    auto [out_read, out_write] = make_pipe();
    // -1 for err_fd leaves the child's standard error as the test's own.
    pid_ = spawn(args, out_write.fd, -1);
    close(out_write.release());
    out_fd_ = out_read.release();

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + deadline_after;
    // End of file before the first newline throws with what was read so far.
    while (output.find('\n') == std::string::npos) {
        if (!read_some(out_fd_, output, deadline)) {
            throw std::runtime_error("the devserver ended before printing its line: " + output);
        }
    }
    line_ = output.substr(0, output.find('\n'));
    // Anything read past the first newline fails the start: output "a\nb" gives line_ "a", and
    // size 3 is not 2.
    if (output.size() != line_.size() + 1) {
        throw std::runtime_error("more than one line: " + output);
    }
    // The whole line must match, with a non-empty token: a line ending :8080/#token=abc gives port
    // 8080 and token "abc".
    static const std::regex form(R"(http://127\.0\.0\.1:(\d+)/#token=(.+))");
    std::smatch match;
    if (!std::regex_match(line_, match, form)) {
        throw std::runtime_error("unexpected line: " + line_);
    }
    port_ = std::stoi(match[1].str());
    token_ = match[2].str();
}

DevServer::~DevServer() {
    // A server still running when the object goes is killed and reaped; stop sets pid_ to -1 so
    // this step is skipped after it.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) {
        close(out_fd_);
    }
}

int DevServer::stop(int signal, std::string* rest) {
    kill(pid_, signal);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + deadline_after;
    // Reads until the server closes its standard output; a timeout throws here with pid_ still
    // set, so the destructor kills it.
    while (read_some(out_fd_, output, deadline)) {
    }
    if (rest != nullptr) {
        *rest = output;
    }
    const int code = wait_exit(std::exchange(pid_, -1));
    return code;
}

std::string raw_exchange(int port, const std::string& request) {
    Fd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect");
    }
    // send may take only part of the request; a failed send stops sending but the reply is still
    // read.
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(sock.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;  // the server may refuse before reading everything
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string response;
    const auto deadline = std::chrono::steady_clock::now() + deadline_after;
    // Reads until the server closes the connection; one kept open makes read_some throw at the
    // deadline.
    while (read_some(sock.fd, response, deadline)) {
    }
    return response;
}

}  // namespace lumenvine::test
