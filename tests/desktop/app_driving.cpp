/*
 * Finds and drives a running desktop app for the test suites. Page steps go through a
 * WebDriverSession, and shows is retried by keep_trying under eventually. Process steps read
 * /proc: find_app matches the executable and HOME, and descendants walks parent links over one
 * snapshot of pids. web_processes filters that tree by command name, and listens_on_tcp by socket
 * inodes the kernel's TCP tables list as listening.
 */
#include "app_driving.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace lumenvine::test {
namespace {

// A file that cannot be opened, such as one of a process that has exited, gives no characters, so
// the result is an empty string.
std::string read_proc(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parent's pid, from /proc/<pid>/stat (after the command name, which may hold spaces).
pid_t parent_of(pid_t pid) {
    const auto stat = read_proc("/proc/" + std::to_string(pid) + "/stat");
    // The name may itself hold ')', so the last one ends it; in "42 (a) b) S 1", end + 2 starts
    // the stream at S, and 1 is then read as the parent.
    const auto end = stat.rfind(')');
    if (end == std::string::npos) {
        return -1;
    }
    std::istringstream rest(stat.substr(end + 2));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Only all-digit entries are processes; self, net and the like are skipped.
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
            pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return pids;
}

std::string command_name(pid_t pid) {
    auto name = read_proc("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

// Inodes of the sockets a process has open.
std::set<std::string> socket_inodes(pid_t pid) {
    std::set<std::string> inodes;
    std::error_code ignored;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    // The error_code overloads make an unreadable descriptor directory, or a link that has
    // vanished, yield nothing instead of throwing.
    for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
        const auto target = std::filesystem::read_symlink(fd.path(), ignored).string();
        if (target.starts_with("socket:[")) {
            // Drops the 8-character prefix and the closing ']': "socket:[12345]" has size 14, so
            // substr(8, 5) gives "12345".
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    return inodes;
}

// Inodes of listening TCP sockets (state 0A) in /proc/net/tcp and tcp6.
std::set<std::string> listening_inodes() {
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(read_proc(table));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::vector<std::string> field;
            for (std::string value; fields >> value;) {
                field.push_back(value);
            }
            // Column 3 is the state and column 9 the inode, in the same form socket_inodes
            // extracts.
            if (field.size() > 9 && field[3] == "0A") {
                inodes.insert(field[9]);
            }
        }
    }
    return inodes;
}

// Any std::exception from step counts as one failed attempt, so eventually asks again instead of
// the wait ending.
template <class Step>
bool keep_trying(Step step) {
    return eventually([&] {
        try {
            return step();
        } catch (const std::exception&) {
            return false;
        }
    });
}

}  // namespace

bool shows(WebDriverSession& app, std::string_view text) {
    // JSON encoding makes the text a valid JavaScript string literal.
    const std::string script =
        "return document.body.innerText.includes(" + nlohmann::json(text).dump() + ");";
    return keep_trying([&] { return app.execute(script).get<bool>(); });
}

void press(WebDriverSession& app, std::string_view text) {
    app.click(app.element_with_text(text));
}

void fill(WebDriverSession& app, std::string_view placeholder, std::string_view text) {
    app.type(app.element("//*[@placeholder=" + nlohmann::json(placeholder).dump() + "]"), text);
}

void set_up_password(WebDriverSession& app, std::string_view password) {
    if (!shows(app, "设置主密码以保护数据")) {
        throw std::runtime_error("the setup form did not show");
    }
    fill(app, "主密码", password);
    fill(app, "确认密码", password);
    press(app, "创建密码");
    if (!shows(app, "锁定")) {
        throw std::runtime_error("the main layout did not show after setup");
    }
}

pid_t find_app(const std::filesystem::path& binary, const std::filesystem::path& home) {
    const std::string wanted_home = "HOME=" + home.string();
    for (const pid_t pid : all_pids()) {
        std::error_code ignored;
        const auto exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
        // A process whose exe link cannot be read is skipped; canonical resolves symlinks in
        // binary so it can be compared with the link's resolved target.
        if (ignored || exe != std::filesystem::canonical(binary)) {
            continue;
        }
        std::istringstream env(read_proc("/proc/" + std::to_string(pid) + "/environ"));
        // environ entries are NUL-separated; only an exact HOME entry matches, and the first
        // matching pid is returned.
        for (std::string item; std::getline(env, item, '\0');) {
            if (item == wanted_home) {
                return pid;
            }
        }
    }
    return -1;
}

std::vector<pid_t> descendants(pid_t pid) {
    std::vector<pid_t> found;
    std::vector<pid_t> parents{pid};
    // Depth-first over one snapshot of pids: for app 100 with child 200 and grandchild 300,
    // popping 100 finds 200 and popping 200 finds 300, giving {200, 300} without pid itself.
    const auto pids = all_pids();
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const pid_t candidate : pids) {
            if (parent_of(candidate) == parent) {
                found.push_back(candidate);
                parents.push_back(candidate);
            }
        }
    }
    return found;
}

std::vector<pid_t> web_processes(pid_t pid) {
    std::vector<pid_t> found;
    for (const pid_t child : descendants(pid)) {
        // The kernel keeps 15 characters of the name.
        if (command_name(child) == "WebKitWebProces") {
            found.push_back(child);
        }
    }
    return found;
}

bool listens_on_tcp(pid_t pid) {
    const auto listening = listening_inodes();
    auto pids = descendants(pid);
    pids.push_back(pid);
    for (const pid_t process : pids) {
        for (const auto& inode : socket_inodes(process)) {
            if (listening.contains(inode)) {
                return true;
            }
        }
    }
    return false;
}

bool accepts_connections(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace lumenvine::test
