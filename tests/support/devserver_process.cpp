/*
 * Runs the devserver binary as a child process and speaks raw HTTP/1.1 to it over loopback TCP.
 * spawn forks and execs it with standard output, and optionally standard error, on pipes, in an
 * environment built from the test's own without the token variable. run_devserver drains both
 * pipes to their end, while DevServer reads and parses the single startup line and keeps the pipe
 * for stop. http_request builds request text, and Connection sends it and reads until the answer's
 * Content-Length is met or the peer closes. Every wait is a steady-clock deadline turned into poll
 * timeouts by millis_left.
 */
#include "support/devserver_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>
#include <utility>

// The process environment, walked by child_environment.
extern char** environ;

namespace lumenvine::test {
namespace {

using Clock = std::chrono::steady_clock;

// The fixed time for the startup line, for draining output in stop, and for waiting on an exit.
constexpr auto deadline_after = 30s;

// Owns one descriptor. It can be moved from but not assigned; release hands the descriptor over
// without closing it, and reset closes it once and leaves -1.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    ~Fd() { reset(); }
    int release() { return std::exchange(fd, -1); }
    void reset() {
        if (fd >= 0) {
            close(std::exchange(fd, -1));
        }
    }
};

std::pair<Fd, Fd> make_pipe() {
    int ends[2];
    // O_CLOEXEC keeps both ends out of the exec'd child; the child's dup2 copies on stdout and
    // stderr do not carry the flag.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    return {Fd(ends[0]), Fd(ends[1])};
}

// Clamps at zero, so an expired deadline makes poll return at once; a negative timeout would make
// poll wait forever.
int millis_left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

constexpr std::string_view token_variable = "LUMENVINE_DEVSERVER_TOKEN";

// Everything before the first '='; the whole entry when it has none.
std::string_view variable_name(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// The test's environment without the token variable and without what `added` replaces, then
// `added`.
std::vector<std::string> child_environment(const Environment& added) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name = variable_name(*entry);
        const bool replaced = std::ranges::any_of(
            added, [&](const std::string& other) { return variable_name(other) == name; });
        if (name != token_variable && !replaced) {
            entries.emplace_back(*entry);
        }
    }
    entries.insert(entries.end(), added.begin(), added.end());
    return entries;
}

// Pointers into `texts`, valid only while it lives unchanged. The list ends with nullptr, as
// execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Starts the binary with stdout (and, when err_fd is given, stderr) on the given pipe ends.
pid_t spawn(const std::vector<std::string>& args, const Environment& environment, int out_fd,
            int err_fd) {
    // argv[0] is the binary path given at build time, and execve runs that path.
    std::vector<std::string> argv_text{LUMENVINE_DEVSERVER_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // argv and envp are built before fork, so the child needs no allocation before exec.
    const auto argv = pointers(argv_text);
    auto env_text = child_environment(environment);
    const auto envp = pointers(env_text);

    // Taken before fork: if the parent dies before prctl, getppid in the child no longer matches
    // it and the child exits.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Only async-signal-safe calls until exec. A server outlives no crashed test.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent ||
            dup2(out_fd, STDOUT_FILENO) < 0 || (err_fd >= 0 && dup2(err_fd, STDERR_FILENO) < 0)) {
            _exit(127);
        }
        // execve returns only on failure.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Reads what is available until the deadline; false at end of file.
bool read_some(int fd, std::string& into, Clock::time_point deadline) {
    // A timeout or a poll error throws; a readable descriptor that yields no bytes means end of
    // file.
    pollfd watched{fd, POLLIN, 0};
    if (poll(&watched, 1, millis_left(deadline)) <= 0) {
        throw std::runtime_error("timed out reading from the devserver");
    }
    std::array<char, 4096> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got <= 0) {
        return false;
    }
    into.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
}

// The exit code, or -1 after a signal; killed when it has not ended by the deadline.
int wait_exit(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Scans /proc/<pid>/status for the line "Field:" and parses the number after it, for example
// "VmHWM:   1234 kB" gives 1234. It gives -1 when the field or the file is missing, as it is after
// the process has been reaped.
long status_field(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field + ":")) {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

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
    const auto field = head.find("\r\ncontent-length:");
    if (field == std::string::npos) {
        return std::string_view::npos;
    }
    const auto length = std::strtoull(head.c_str() + field + 17, nullptr, 10);
    const std::size_t total = head_end + 4 + length;
    return text.size() >= total ? total : std::string_view::npos;
}

}  // namespace

Environment token_environment(std::string_view token) {
    return {std::string(token_variable) + "=" + std::string(token)};
}

// The parent closes its write ends right after spawn; otherwise the pipes would never reach end of
// file when the child exits.
Finished run_devserver(const std::vector<std::string>& args, std::chrono::milliseconds limit,
                       const Environment& environment) {
    auto [out_read, out_write] = make_pipe();
    auto [err_read, err_write] = make_pipe();
    const pid_t pid = spawn(args, environment, out_write.fd, err_write.fd);
    out_write.reset();
    err_write.reset();

    Finished finished;
    const auto deadline = Clock::now() + limit;
    std::array<pollfd, 2> fds{{{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}}};
    const std::array<std::string*, 2> sinks{&finished.out, &finished.err};
    int open_pipes = 2;
    // A poll timeout ends the loop with pipes still open, which leads to the kill below.
    while (open_pipes > 0 && poll(fds.data(), fds.size(), millis_left(deadline)) > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            std::array<char, 4096> buffer{};
            const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
            if (n <= 0) {
                // A negative fd makes poll skip this entry; the Fd in out_read or err_read still
                // closes the real descriptor.
                fds[i].fd = -1;  // closed with its Fd
                --open_pipes;
            } else {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
            }
        }
    }
    // Out of time: the child is killed and reaped, and exit_code stays -1.
    if (open_pipes > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return finished;
    }
    // Both outputs have closed; waiting for the exit gets a fresh 30 s of its own.
    finished.exit_code = wait_exit(pid, Clock::now() + deadline_after);
    return finished;
}

// Passing -1 for stderr leaves the child's standard error as the test's own. A throwing
// constructor runs no destructor, so the catch kills and reaps the child and closes the pipe
// itself.
DevServer::DevServer(const std::vector<std::string>& args, const Environment& environment) {
    auto [out_read, out_write] = make_pipe();
    pid_ = spawn(args, environment, out_write.fd, -1);
    out_write.reset();
    out_fd_ = out_read.release();
    try {
        read_line();
    } catch (...) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(out_fd_);
        throw;
    }
}

// Reads until a newline. The whole output read so far must be exactly that line plus '\n', and the
// regex then captures the port and the token.
void DevServer::read_line() {
    // The one line "http://127.0.0.1:PORT/#token=...", and nothing after it.
    std::string output;
    const auto deadline = Clock::now() + deadline_after;
    while (output.find('\n') == std::string::npos) {
        if (!read_some(out_fd_, output, deadline)) {
            throw std::runtime_error("the devserver ended before printing its line: " + output);
        }
    }
    line_ = output.substr(0, output.find('\n'));
    if (output.size() != line_.size() + 1) {
        throw std::runtime_error("more than one line: " + output);
    }
    static const std::regex form(R"(http://127\.0\.0\.1:(\d+)/#token=(.+))");
    std::smatch match;
    if (!std::regex_match(line_, match, form)) {
        throw std::runtime_error("unexpected line: " + line_);
    }
    port_ = std::stoi(match[1].str());
    token_ = match[2].str();
}

// After stop, pid_ is -1, so a child already reaped is not signalled again.
DevServer::~DevServer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) {
        close(out_fd_);
    }
}

// Drains standard output to end of file, so `rest` receives everything written after the line;
// read_some throws if that takes past the deadline. pid_ is cleared before waiting, so the
// destructor does not kill the child again.
int DevServer::stop(int signal_number, std::string* rest) {
    kill(pid_, signal_number);
    std::string output;
    const auto deadline = Clock::now() + deadline_after;
    while (read_some(out_fd_, output, deadline)) {
    }
    if (rest != nullptr) {
        *rest = output;
    }
    return wait_exit(std::exchange(pid_, -1), Clock::now() + deadline_after);
}

// After stop, pid_ is -1, so both readings give -1.
long DevServer::peak_rss_kib() const {
    return status_field(pid_, "VmHWM");
}

long DevServer::rss_kib() const {
    return status_field(pid_, "VmRSS");
}

// A header counts as given when it starts with the name, compared case-insensitively. The bare
// "Host:" and "Authorization:" entries only suppress the defaults and are not sent. Content-Length
// is added unless the caller gives Content-Length or Transfer-Encoding, and "Connection: close"
// always ends the head.
std::string http_request(std::string_view method, std::string_view path, int port,
                         std::string_view token, std::string_view body,
                         const std::vector<std::string>& headers) {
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
        if (header != "Host:" && header != "Authorization:") {
            text += header + "\r\n";
        }
    }
    if (!given("Content-Length:") && !given("Transfer-Encoding:")) {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "Connection: close\r\n\r\n";
    text += body;
    return text;
}

Connection::Connection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd_ >= 0) {
            close(fd_);
        }
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
}

Connection::~Connection() {
    close(fd_);
}

// Loops over partial writes. MSG_NOSIGNAL makes a closed peer give an error return instead of
// SIGPIPE.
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

// Stops when the answer is complete, when poll times out, or when the peer closes or errors, and
// returns whatever arrived by then.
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

std::string Connection::read_until_closed(std::chrono::milliseconds limit) {
    std::string out;
    const auto deadline = Clock::now() + limit;
    while (read_some(fd_, out, deadline)) {
    }
    return out;
}

// Reads and discards data; true at end of stream or on a receive error, false when the deadline
// passes first.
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

std::string exchange(int port, std::string_view request, std::chrono::milliseconds limit) {
    Connection connection(port);
    connection.send(request);
    return connection.read_answer(limit);
}

std::string raw_exchange(int port, std::string_view request) {
    Connection connection(port);
    // A failed send is ignored, so whatever the server did answer is still read.
    connection.send(request);  // the server may refuse before reading everything
    return connection.read_until_closed();
}

// For example, "HTTP/1.1 404 Not Found" gives 404; anything that does not start "HTTP/1.1 " with
// three more characters gives 0.
int status_of(std::string_view answer) {
    constexpr std::string_view prefix = "HTTP/1.1 ";
    if (!answer.starts_with(prefix) || answer.size() < prefix.size() + 3) {
        return 0;
    }
    return std::atoi(std::string(answer.substr(prefix.size(), 3)).c_str());
}

// Everything after the first blank line; empty when the head never ends.
std::string body_of(std::string_view answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string() : std::string(answer.substr(end + 4));
}

}  // namespace lumenvine::test
