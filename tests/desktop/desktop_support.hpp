#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/files.hpp"

namespace lumenvine::test {

// The application id the shell registers on the session bus.
inline constexpr const char* app_id = "io.github.lumenvine";

// A user account in a temporary directory: HOME and the XDG directories point into it, and the
// desktop's default handler for web, mail, telephone and script links and for plain-text files
// and folders only records what it was asked to open (in opened.txt), so no program starts.
class FakeUser {
public:
    FakeUser();
    [[nodiscard]] const std::filesystem::path& home() const { return dir_.path(); }
    [[nodiscard]] std::filesystem::path data_dir() const;  // the app's own data directory
    [[nodiscard]] std::filesystem::path downloads() const { return home() / "Downloads"; }
    [[nodiscard]] std::vector<std::string> opened_links() const;
    // The process environment for the app (and the WebDriver that starts it).
    [[nodiscard]] std::map<std::string, std::string> env() const;

private:
    TempDir dir_{"lumenvine-desktop"};
};

// The current environment with `changes` applied; an empty value removes the variable.
[[nodiscard]] std::vector<std::string> make_environment(
    const std::map<std::string, std::string>& changes);

struct Finished {
    int status;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program in `cwd` to its end (killed after `limit`), capturing both outputs.
[[nodiscard]] Finished run_to_end(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env,
                                  const std::filesystem::path& cwd,
                                  std::chrono::seconds limit = std::chrono::seconds(60));

// A child process that is stopped (SIGTERM, then SIGKILL) when this goes away.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
    [[nodiscard]] pid_t pid() const { return pid_; }
    // Exit status once it has ended by itself within `limit`, else nullopt.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Polls `condition` every 50 ms until it holds or `limit` passes.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(15));

[[nodiscard]] int free_tcp_port();
// Every path below `root`, relative to it, sorted.
[[nodiscard]] std::vector<std::string> tree(const std::filesystem::path& root);

}  // namespace lumenvine::test
