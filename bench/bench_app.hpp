#pragma once

// An unlocked app state in a temporary directory of its own, driven through the command table
// as the page drives it; a command that fails stops the benchmark with its answer.

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "commands/startup.hpp"
#include "support/files.hpp"

namespace lumenvine::bench {

class BenchApp {
public:
    explicit BenchApp(std::string_view password) : state_(open_app_state(dir_.path()).value()) {
        call("setup_master_password", nlohmann::json{{"password", password}}.dump());
    }

    // The command's answer as JSON text.
    std::string call(std::string_view command, std::string_view args = "{}") {
        const Reply reply = dispatch(*state_, command, args);
        if (reply.status != Reply::Status::ok) {
            throw std::runtime_error(std::string(command) + ": " + reply.json);
        }
        return reply.json;
    }

    AppState& state() { return *state_; }
    [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }

private:
    test::TempDir dir_{"lumenvine-bench"};
    std::unique_ptr<AppState> state_;  // closed before the directory goes
};

}  // namespace lumenvine::bench
