// A kill during change_master_password: a child moves a file of records, kept deletes, a sync
// state and a recovery slot to a new data key and is killed at a random moment with SIGKILL.
// The parent then finds a sound file that exactly one of the two passwords opens, with every
// record and kept delete readable, the sync state opening under the key in force, and the
// recovery code still opening it. The moments span the backup before the change, the one
// transaction, the state file put in place and the compaction, and beyond.
//
// LUMENVINE_KILL_ROUNDS sets the number of kills (default 12, a third of it in a sanitized build);
// LUMENVINE_KILL_SEED replays.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "commands/startup.hpp"
#include "support.hpp"

namespace lumenvine::reliability {
namespace key_change_crash {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view change_args = R"({"password":"old","new_password":"new"})";

json answer(AppState& state, std::string_view command, const json& args = json::object()) {
    const std::string reply = call(state, command, args.dump());
    EXPECT_TRUE(reply.starts_with("ok ")) << command << ": " << reply;
    return reply.starts_with("ok ") ? json::parse(reply.substr(3)) : json();
}

// What must survive: categories, skills and the kept deletes.
json records(AppState& state) {
    return {{"categories", answer(state, "get_categories")},
            {"skills", answer(state, "get_skills")},
            {"deleted", answer(state, "list_deleted")}};
}

void copy_dir(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Opens with whichever password is in force; answers which.
std::string unlock_either(AppState& state) {
    for (const char* password : {"old", "new"}) {
        if (call(state, "unlock", json{{"password", password}}.dump()) == "ok null") {
            return password;
        }
    }
    return "neither";
}

TEST(KeyChangeCrash, AKillDuringAPasswordChangeLeavesOnePasswordOpeningEverything) {
    const auto rounds = env_number("LUMENVINE_KILL_ROUNDS", default_kills(12));
    const auto seed = env_number("LUMENVINE_KILL_SEED", std::random_device{}());
    std::cout << "[ figures ] key change kill rounds " << rounds << ", seed " << seed << "\n";
    std::mt19937_64 rng(seed);

    TempDir origin;
    TempDir sync_folder;
    json expected;
    std::string code;
    {
        auto opened = open_app_state(origin.path());
        ASSERT_TRUE(opened);
        AppState& state = **opened;
        ASSERT_EQ(call(state, "setup_master_password", R"({"password":"old"})"), "ok null");
        const json category = answer(state, "create_category", {{"req", {{"name", "类"}}}});
        for (int i = 0; i < 2000; ++i) {
            answer(state, "create_skill",
                   {{"req",
                     {{"category_id", category["id"]},
                      {"name", "技能" + std::to_string(i)},
                      {"notes", std::string(200, 'n')}}}});
        }
        answer(state, "delete_skill", {{"id", answer(state, "get_skills")[0]["id"]}});
        answer(state, "set_sync_folder",
               {{"path", sync_folder.path().string()}, {"password", "old"}});
        code = answer(state, "create_recovery_code")["code"];
        expected = records(state);
    }
    Clock::duration change_time{};
    {
        TempDir trial;
        copy_dir(origin.path(), trial.path());
        auto state = open_app_state(trial.path());
        ASSERT_TRUE(state);
        ASSERT_EQ(unlock_either(**state), "old");
        const auto start = Clock::now();
        ASSERT_EQ(call(**state, "change_master_password", change_args), "ok null");
        change_time = Clock::now() - start;
    }

    int before = 0;
    int after = 0;
    for (std::uint64_t r = 0; r < rounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r) + ", seed " + std::to_string(seed));
        TempDir dir;
        copy_dir(origin.path(), dir.path());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            auto state = open_app_state(dir.path());
            if (!state || unlock_either(**state) != "old" || ::write(fds[1], "g", 1) != 1) {
                _exit(4);
            }
            call(**state, "change_master_password", change_args);
            pause();  // done: wait for the kill like the others
            _exit(0);
        }
        close(fds[1]);
        char go = 0;
        ASSERT_EQ(::read(fds[0], &go, 1), 1);
        close(fds[0]);
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            change_time * std::uniform_real_distribution(0.0, 1.5)(rng));
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        ASSERT_EQ(integrity(dir.path() / "lumenvine.db"), "ok");
        auto opened = open_app_state(dir.path());
        ASSERT_TRUE(opened);
        AppState& state = **opened;
        const std::string password = unlock_either(state);
        ASSERT_NE(password, "neither");
        (password == "old" ? before : after) += 1;
        EXPECT_EQ(records(state), expected);
        EXPECT_EQ(answer(state, "get_sync_status")["folder"], sync_folder.path().string());
        ASSERT_EQ(call(state, "lock"), "ok null");
        answer(state, "unlock_with_recovery_code", {{"code", code}, {"new_password", "third"}});
        EXPECT_EQ(records(state), expected);
        EXPECT_EQ(answer(state, "get_sync_status")["folder"], sync_folder.path().string());
    }
    std::cout << "[ figures ] key change kills: " << before << " left the old password, " << after
              << " the new one (whole change "
              << std::chrono::duration_cast<std::chrono::milliseconds>(change_time).count()
              << " ms)\n";
}

}  // namespace
}  // namespace key_change_crash
}  // namespace lumenvine::reliability
