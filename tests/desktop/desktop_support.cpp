/*
 * Runs helper programs and builds a throwaway user account for the desktop tests. spawn,
 * wait_until and stop_group form one path shared by run_to_end and Child. spawn starts a process
 * in a new process group. wait_until polls waitpid against a deadline, and stop_group sends
 * SIGTERM and then SIGKILL to the whole group once the wait runs out. FakeUser registers a
 * link-recording script as the desktop's default handler, and env() together with make_environment
 * turns that account into the environment a child receives. Exit statuses follow the shell
 * convention: the exit code, or 128 plus the signal number.
 */
#include "desktop_support.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace lumenvine::test {
namespace {

// Builds the null-terminated argv/envp arrays posix_spawn takes. The pointers borrow from
// `strings`, so those strings must outlive the spawn call; const_cast is needed only because the
// POSIX signature takes char*.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const auto& s : strings) {
        out.push_back(const_cast<char*>(s.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

// Runs argv[0] exactly as given (posix_spawn does not search PATH), with `env` as the whole
// environment; `actions` may be null. A failure to start throws std::system_error instead of
// returning a pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const posix_spawn_file_actions_t* actions) {
    auto args = pointers(argv);
    auto vars = pointers(env);
    pid_t pid = -1;
    // A process group of its own, so stopping it also stops what it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own pid the group id, which is what lets stop_group signal -pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int error = posix_spawn(&pid, args[0], actions, &attributes, args.data(), vars.data());
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "posix_spawn " + argv[0]);
    }
    return pid;
}

// For example, exit(3) gives 3 and death by SIGKILL (9) gives 137.
int decode_status(int raw) {
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    return 128 + WTERMSIG(raw);
}

// Polls with WNOHANG every 20 ms so the deadline can be kept. nullopt means the limit passed or
// waitpid failed, for example because the child was already reaped; a zero return means it is
// still running.
std::optional<int> wait_until(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int raw = 0;
        const pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid) {
            return decode_status(raw);
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// After 5 s of ignored SIGTERM it sends SIGKILL to the group and blocks until the child is reaped,
// so no zombie is left behind.
void stop_group(pid_t pid) {
    kill(-pid, SIGTERM);
    if (!wait_until(pid, std::chrono::seconds(5))) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// The temporary stream closes at the end of the statement, so the file is complete when this
// returns.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

}  // namespace

FakeUser::FakeUser() {
    const auto& root = home();
    // run/ is made owner-only because it serves as XDG_RUNTIME_DIR.
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    const auto opener = root / "bin" / "open-link";
    // The script appends its first argument, one per line, to opened.txt, which opened_links reads
    // back; the next line makes it executable.
    write_file(opener,
               "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (root / "opened.txt").string() + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    write_file(root / "share/applications/test-link-opener.desktop",
               "[Desktop Entry]\nType=Application\nName=Link recorder\nExec=" + opener.string() +
                   " %u\nNoDisplay=true\nMimeType=x-scheme-handler/http;x-scheme-handler/"
                   "https;x-scheme-handler/mailto;x-scheme-handler/tel;x-scheme-handler/"
                   "javascript;text/plain;inode/directory;\n");
    // Also what the app must never hand over (script links, local files), so a test notices.
    std::string defaults = "[Default Applications]\n";
    for (const char* type :
         {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
          "x-scheme-handler/tel", "x-scheme-handler/javascript", "text/plain", "inode/directory"}) {
        defaults += std::string(type) + "=test-link-opener.desktop\n";
    }
    write_file(root / "config/mimeapps.list", defaults);
}

// Follows XDG_DATA_HOME as set in env(), plus the application id.
std::filesystem::path FakeUser::data_dir() const {
    return home() / "data" / "io.github.lumenvine";
}

// If opened.txt does not exist, the result is an empty list: nothing has been opened yet.
std::vector<std::string> FakeUser::opened_links() const {
    std::vector<std::string> links;
    std::ifstream in(home() / "opened.txt");
    for (std::string line; std::getline(in, line);) {
        links.push_back(line);
    }
    return links;
}

// Empty values here mean removal once passed through make_environment, so DBUS_SESSION_BUS_ADDRESS
// and WEBKIT_DISABLE_COMPOSITING_MODE end up unset, not set to empty. XDG_DATA_DIRS lists share/
// first so the recorder's .desktop entry is found.
std::map<std::string, std::string> FakeUser::env() const {
    const auto& root = home();
    return {
        {"HOME", root.string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_RUNTIME_DIR", (root / "run").string()},
        {"XDG_DATA_DIRS", (root / "share").string() + ":/usr/local/share:/usr/share"},
        // No session bus unless a test brings its own.
        {"DBUS_SESSION_BUS_ADDRESS", ""},
        // WebDriver screenshots wait for a repaint that never comes without compositing.
        {"WEBKIT_DISABLE_COMPOSITING_MODE", ""},
        {"NO_AT_BRIDGE", "1"},
    };
}

std::vector<std::string> make_environment(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item(*entry);
        // The name is the text before the first '='; an entry without '=' is compared whole. So
        // {"DISPLAY": ""} drops DISPLAY, and {"HOME": "/tmp/x"} replaces it.
        if (!changes.contains(item.substr(0, item.find('=')))) {
            env.push_back(item);
        }
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            env.push_back(name + "=" + value);
        }
    }
    return env;
}

// Output goes to files, not pipes, so nothing needs draining while wait_until polls; both files
// are read only after the child has ended.
Finished run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::filesystem::path& cwd, std::chrono::seconds limit) {
    TempDir outputs;
    const auto out_path = outputs.path() / "out";
    const auto err_path = outputs.path() / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const pid_t pid = spawn(argv, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    auto status = wait_until(pid, limit);
    // A timed-out run reports -1, which no decoded status (0 to 255, or 128 plus a signal) can
    // equal.
    if (!status) {
        stop_group(pid);
        status = -1;
    }
    return {*status, read_file(out_path), read_file(err_path)};
}

// No file actions, so the child shares the test's own stdout and stderr.
Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    : pid_(spawn(argv, env, nullptr)) {}

// Only a child not yet seen ending is stopped; one already reaped is left alone, so its reused pid
// is never signalled.
Child::~Child() {
    if (!status_) {
        stop_group(pid_);
    }
}

// A known status is cached and returned without waiting; after a nullopt, status_ stays empty and
// the next call waits again.
std::optional<int> Child::wait_for_exit(std::chrono::milliseconds limit) {
    if (!status_) {
        status_ = wait_until(pid_, limit);
    }
    return status_;
}

// The condition is checked before the deadline, so one that already holds returns true at once,
// even with a zero limit.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Binding to port 0 makes the kernel pick a free loopback port; after close the port is only
// likely to stay free until the caller uses it.
int free_tcp_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Lists directories as well as files; sorting makes two snapshots comparable with ==. A missing
// root throws std::filesystem::filesystem_error.
std::vector<std::string> tree(const std::filesystem::path& root) {
    std::vector<std::string> paths;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        paths.push_back(std::filesystem::relative(item.path(), root).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace lumenvine::test
