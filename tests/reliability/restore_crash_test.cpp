// A kill during restore_backup: a child restores a backup of one set of records over another and
// is killed at a random moment with SIGKILL; the parent then finds either the records as they
// were or the backup's, never a mix, a sound file, and once the program starts again no temporary
// file of the backup the restore makes first. The moments span the whole command (the
// backup made first, then the restore's one transaction) and beyond it (a child starts slower
// than the measurement here), measured once in this process.
//
// LUMENVINE_KILL_ROUNDS sets the number of kills (default 12, a third of it in a sanitized build);
// LUMENVINE_KILL_SEED replays.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "commands/startup.hpp"
#include "support.hpp"

namespace lumenvine::reliability {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::unique_ptr<AppState> unlocked(const fs::path& dir) {
    auto opened = open_app_state(dir);
    EXPECT_TRUE(opened) << opened.error().debug();
    EXPECT_EQ(call(**opened, "unlock", crash_password_args), "ok null");
    return std::move(*opened);
}

json answer(AppState& state, std::string_view command, const json& args = json::object()) {
    const std::string reply = call(state, command, args.dump());
    EXPECT_TRUE(reply.starts_with("ok ")) << command << ": " << reply;
    return reply.starts_with("ok ") ? json::parse(reply.substr(3)) : json();
}

// Categories, skills and every skill's history.
json records(AppState& state) {
    json all{{"categories", answer(state, "get_categories")},
             {"skills", answer(state, "get_skills")}};
    for (const json& skill : all["skills"]) {
        all["history"][skill["id"].get<std::string>()] =
            answer(state, "get_skill_history", {{"id", skill["id"]}});
    }
    return all;
}

void fill(AppState& state, std::string_view tag, int skills) {
    const json category = answer(state, "create_category", {{"req", {{"name", std::string(tag)}}}});
    for (int i = 0; i < skills; ++i) {
        const json skill = answer(state, "create_skill",
                                  {{"req",
                                    {{"category_id", category["id"]},
                                     {"name", std::string(tag) + std::to_string(i)},
                                     {"notes", std::string(300, 'n')}}}});
        json update = skill;
        update["level"] = 3;
        update.erase("started_at");
        update.erase("updated_at");
        answer(state, "update_skill", {{"req", update}});
    }
}

void copy_dir(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

TEST(RestoreCrash, AKillDuringARestoreLeavesTheRecordsBeforeOrAfter) {
    const auto rounds = env_number("LUMENVINE_KILL_ROUNDS", default_kills(12));
    const auto seed = env_number("LUMENVINE_KILL_SEED", std::random_device{}());
    std::cout << "[ figures ] restore kill rounds " << rounds << ", seed " << seed << "\n";
    std::mt19937_64 rng(seed);

    // The template: a backup of "before" records, then other records in their place.
    TempDir origin;
    json backup_records;
    json current_records;
    std::string backup_id;
    {
        auto opened = open_app_state(origin.path());
        ASSERT_TRUE(opened);
        AppState& state = **opened;
        ASSERT_EQ(call(state, "setup_master_password", crash_password_args), "ok null");
        fill(state, "backup", 300);
        backup_records = records(state);
        backup_id = answer(state, "create_backup")["id"];
        answer(state, "delete_category", {{"id", backup_records["categories"][0]["id"]}});
        fill(state, "current", 250);
        current_records = records(state);
    }
    // How long a whole restore takes here, so that the kills spread over it.
    Clock::duration restore_time{};
    {
        TempDir trial;
        copy_dir(origin.path(), trial.path());
        auto state = unlocked(trial.path());
        const auto start = Clock::now();
        ASSERT_TRUE(
            call(*state, "restore_backup", json{{"id", backup_id}}.dump()).starts_with("ok"));
        restore_time = Clock::now() - start;
        ASSERT_EQ(records(*state), backup_records);
    }

    int before = 0;
    int after = 0;
    int leftovers = 0;
    const auto temporary_files = [](const fs::path& dir) {
        int found = 0;
        for (const auto& file : fs::directory_iterator(dir / "backups")) {
            found += file.path().filename().string().ends_with(".lvbackup.tmp") ? 1 : 0;
        }
        return found;
    };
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
            auto state = unlocked(dir.path());
            if (::write(fds[1], "g", 1) != 1) {
                _exit(4);
            }
            call(*state, "restore_backup", json{{"id", backup_id}}.dump());
            pause();  // done: wait for the kill like the others
            _exit(0);
        }
        close(fds[1]);
        char go = 0;
        ASSERT_EQ(::read(fds[0], &go, 1), 1);
        close(fds[0]);
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            restore_time * std::uniform_real_distribution(0.0, 3.0)(rng));
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        ASSERT_EQ(integrity(dir.path() / "lumenvine.db"), "ok");
        leftovers += temporary_files(dir.path());
        auto state = unlocked(dir.path());
        EXPECT_EQ(temporary_files(dir.path()), 0) << "a killed backup's file outlived the start";
        const json stored = records(*state);
        if (stored == current_records) {
            ++before;
        } else {
            ASSERT_EQ(stored, backup_records) << "neither the records before nor the backup's";
            ++after;
        }
    }
    std::cout << "[ figures ] restore kills: " << before << " left the records as they were, "
              << after << " after the restore had committed (whole restore "
              << std::chrono::duration_cast<std::chrono::milliseconds>(restore_time).count()
              << " ms); " << leftovers
              << " temporary backup files left by the kills, none after the start\n";
}

}  // namespace
}  // namespace lumenvine::reliability
