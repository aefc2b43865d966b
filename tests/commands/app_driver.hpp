#pragma once

// One data directory with its own app state, driven through the command table as the page
// drives it: the suites that check what a command leaves behind share it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "commands/startup.hpp"
#include "support/files.hpp"

namespace lumenvine::test {

// Typed into names and notes; a file that must hold no typed text in the clear must not hold it.
inline constexpr std::string_view typed_marker = "MARKER-7f3a";

class AppDriver {
public:
    using json = nlohmann::json;

    // A new data directory named after `prefix`, its master password set to `password`.
    AppDriver(std::string_view prefix, std::string_view password) : dir_(prefix) {
        reopen();
        ok("setup_master_password", json{{"password", password}});
    }

    // Closes the app state (as quitting does) and opens the directory again.
    void reopen() {
        close();
        auto opened = open_app_state(dir_.path());
        EXPECT_TRUE(opened) << opened.error().debug();
        if (opened) {
            state_ = std::move(*opened);
        }
    }
    // Closing checkpoints the database's log into its file.
    void close() { state_.reset(); }

    // The answer of a command that must succeed.
    json ok(std::string_view command, const json& args = json::object()) {
        const Reply reply = dispatch(*state_, command, args.dump());
        EXPECT_EQ(reply.status, Reply::Status::ok) << command << ": " << reply.json;
        return reply.status == Reply::Status::ok ? json::parse(reply.json) : json();
    }
    // The rejection text of a command that must fail.
    std::string refused(std::string_view command, const json& args = json::object()) {
        const Reply reply = dispatch(*state_, command, args.dump());
        EXPECT_EQ(reply.status, Reply::Status::rejected) << command << ": " << reply.json;
        return reply.status == Reply::Status::rejected ? json::parse(reply.json).get<std::string>()
                                                       : "<answered " + reply.json + ">";
    }

    // Everything a restore or an undo must bring back: categories, skills, every skill's history.
    json everything() {
        json all{{"categories", ok("get_categories")}, {"skills", ok("get_skills")}};
        for (const json& skill : all["skills"]) {
            all["history"][skill["id"].get<std::string>()] =
                ok("get_skill_history", {{"id", skill["id"]}});
        }
        return all;
    }

    [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }
    [[nodiscard]] AppState& state() { return *state_; }

private:
    TempDir dir_;
    std::unique_ptr<AppState> state_;
};

}  // namespace lumenvine::test
