// Storage faults under the dispatcher: a disk that fills up, a file system that turns
// read-only, a write that fails at any point of a command, a close that cannot checkpoint and a
// database file without write permission. Writes must fail with the Database text, reads must
// go on working, and nothing already stored may be lost.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/startup.hpp"
#include "fault_vfs.hpp"
#include "support.hpp"

namespace lumenvine::reliability {
namespace {

using nlohmann::json;

constexpr std::string_view disk_full = "数据库错误: database or disk is full";
constexpr std::string_view io_error = "数据库错误: disk I/O error";

std::string rejected(std::string_view text) {
    return "rejected " + json(std::string(text)).dump();
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        reopen();
        ASSERT_EQ(call(state(), "setup_master_password", R"({"password":"pw"})"), "ok null");
        cipher_.emplace(test::session_cipher(state()));
        for (const char* name : {"Languages", "Music"}) {
            categories_.push_back(
                created_id("create_category", json{{"req", {{"name", name}}}}.dump()));
        }
        for (const auto& [category, name] :
             {std::pair{0UL, "C++"}, std::pair{0UL, "Rust"}, std::pair{1UL, "Piano"}}) {
            skills_.push_back(created_id(
                "create_skill",
                json{{"req", {{"category_id", categories_[category]}, {"name", name}}}}.dump()));
        }
        ASSERT_EQ(call(state(), "save_settings",
                       R"({"settings":{"auto_lock_minutes":10,"max_level":8}})"),
                  "ok null");
    }

    // A new AppState on the same directory, as after a restart.
    void reopen() {
        state_.reset();
        auto opened = open_app_state(dir_.path());
        ASSERT_TRUE(opened) << opened.error().debug();
        state_ = std::move(*opened);
    }

    AppState& state() { return *state_; }
    // The session's cipher, kept for reading what is stored while the session is locked.
    const FieldCipher& cipher() const { return *cipher_; }
    std::filesystem::path file() const { return dir_.path() / "lumenvine.db"; }

    std::string created_id(std::string_view command, const std::string& args) {
        const Reply reply = dispatch(state(), command, args);
        EXPECT_EQ(reply.status, Reply::Status::ok) << reply.json;
        return json::parse(reply.json).value("id", "");
    }

    std::string key_bytes() {
        const auto key = state().data_key.copy();
        return key ? std::string(key->bytes().begin(), key->bytes().end()) : "<locked>";
    }

    // A category and a skill in it, and a new state for a stored skill.
    std::string import_document() const {
        const json category = {{"color", "#fff"},    {"created_at", "2024-01-01T00:00:00+00:00"},
                               {"icon", ""},         {"id", "7a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3"},
                               {"name", "Imported"}, {"sort_order", 7}};
        const auto skill = [](const std::string& id, const std::string& category_id) {
            return json{{"category_id", category_id},
                        {"id", id},
                        {"level", 4},
                        {"name", "Imported " + id.substr(0, 4)},
                        {"notes", ""},
                        {"progress", 10},
                        {"started_at", "2024-01-01T00:00:00+00:00"},
                        {"target_level", 5},
                        {"updated_at", "2024-01-02T00:00:00.500+00:00"}};
        };
        return json{
            {"categories", json::array({category})},
            {"skills", json::array({skill("8b2c3d4e-5f6a-4b7c-9d8e-9fa0b1c2d3e4", category["id"]),
                                    skill(skills_[2], categories_[0])})}}
            .dump(2);
    }

    // One write of each kind, with arguments that make it change something.
    std::vector<std::pair<std::string, std::string>> writes() const {
        return {
            {"create_category", R"({"req":{"name":"Art"}})"},
            {"update_category",
             json{{"req", {{"id", categories_[0]}, {"name", "Langs"}, {"color", "#000"}}}}.dump()},
            {"create_skill",
             json{{"req", {{"category_id", categories_[0]}, {"name", "Zig"}}}}.dump()},
            {"update_skill", json{{"req",
                                   {{"id", skills_[0]},
                                    {"category_id", categories_[1]},
                                    {"name", "Organ"},
                                    {"level", 4},
                                    {"notes", "scales"}}}}
                                 .dump()},
            {"delete_skill", json{{"id", skills_[1]}}.dump()},
            {"delete_category", json{{"id", categories_[1]}}.dump()},
            {"save_settings", R"({"settings":{"auto_lock_minutes":15,"max_level":9}})"},
            {"import_data", json{{"document", import_document()}}.dump()},
            {"change_master_password", R"({"password":"pw","new_password":"changed"})"},
            {"setup_master_password", R"({"password":"new"})"},
            {"wipe_all_data", "{}"},
        };
    }

    // Every read command's answer.
    std::string reads() {
        std::string out;
        for (const char* command : {"check_has_master_password", "is_unlocked", "get_categories",
                                    "get_skills", "get_dashboard", "get_settings", "export_data"}) {
            out += call(state(), command) + "\n";
        }
        return out;
    }

    TempDir dir_;
    std::optional<FieldCipher> cipher_;
    FaultVfs vfs_;  // declared before the state: the connection goes first
    std::unique_ptr<AppState> state_;
    std::vector<std::string> categories_;
    std::vector<std::string> skills_;
};

TEST_F(Faults, FullDiskAndReadOnlyFileSystemRefuseWritesButKeepReadsAndData) {
    for (const auto& [code, text] :
         {std::pair{SQLITE_FULL, disk_full}, std::pair{SQLITE_IOERR_WRITE, io_error}}) {
        SCOPED_TRACE(std::string(text));
        const std::string stored = stored_state(state(), cipher());
        const std::string answers = reads();
        const std::string key = key_bytes();

        vfs_.fail_writes(code);
        for (const auto& [command, args] : writes()) {
            EXPECT_EQ(call(state(), command, args), rejected(text)) << command;
        }
        EXPECT_EQ(reads(), answers);
        EXPECT_EQ(key_bytes(), key) << "a failed setup or wipe changed the session";
        // Unlocking only reads.
        EXPECT_EQ(call(state(), "lock"), "ok null");
        EXPECT_EQ(call(state(), "unlock", R"({"password":"pw"})"), "ok null");
        EXPECT_EQ(key_bytes(), key);
        EXPECT_GT(vfs_.failed(), 0U);

        vfs_.heal();
        EXPECT_EQ(stored_state(state(), cipher()), stored);
        EXPECT_EQ(call(state(), "save_settings",
                       R"({"settings":{"auto_lock_minutes":11,"max_level":8}})"),
                  "ok null");
        const std::string after = stored_state(state(), cipher());
        reopen();
        EXPECT_EQ(stored_state(state(), cipher()), after);
        EXPECT_EQ(integrity(file()), "ok");
        EXPECT_EQ(call(state(), "unlock", R"({"password":"pw"})"), "ok null");
    }
}

// Table row counts in the order the wipe deletes them.
std::array<std::string, 4> table_counts(const std::filesystem::path& file) {
    RawDb db(file);
    std::array<std::string, 4> counts;
    const std::array<const char*, 4> tables{"skills", "skill_categories", "master_key", "settings"};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        counts[i] = db.rows(std::string("SELECT COUNT(*) FROM ") + tables[i]);
    }
    return counts;
}

// The disk fills up at every possible write of every kind of command in turn. A command either
// succeeds (the fault came too late to matter) or fails with the Database text and leaves the
// file as it was (the wipe: with whole tables emptied in its order, no more); the session never
// changes on a failure, and the file is sound after every attempt and after a restart.
TEST_F(Faults, DiskFillsUpAtEveryWriteOfEveryCommand) {
    int cases = 0;
    for (const auto& [command, args] : writes()) {
        SCOPED_TRACE(command);
        bool succeeded = false;
        for (std::uint64_t at = 0; at < 64 && !succeeded; ++at) {
            SCOPED_TRACE("failing from write " + std::to_string(at));
            const std::string before = stored_state(state(), cipher());
            const std::array<std::string, 4> counts_before = table_counts(file());
            const std::string key = key_bytes();

            vfs_.fail_writes(SQLITE_FULL, at);
            const std::string answer = call(state(), command, args);
            const bool hit = vfs_.failed() > 0;
            vfs_.heal();

            // A new data key is committed before the file is compacted: a fault in the
            // compaction leaves the change made, and the session holds the new key.
            const bool key_changed =
                (command == "change_master_password" || command == "setup_master_password") &&
                answer.starts_with("ok ");
            if (!hit || key_changed) {
                EXPECT_TRUE(answer.starts_with("ok ")) << answer;
                succeeded = true;
                cipher_.emplace(test::session_cipher(state()));
                EXPECT_TRUE(state().db.get_skills(cipher()));
                continue;
            }
            ++cases;
            EXPECT_TRUE(answer.starts_with("rejected \"数据库错误: ")) << answer;
            EXPECT_EQ(key_bytes(), key);
            if (command == "wipe_all_data") {
                // Each deletion is its own transaction: a prefix of them may have happened.
                const auto counts = table_counts(file());
                bool emptied = true;
                for (std::size_t i = 0; i < counts.size(); ++i) {
                    emptied = emptied && counts[i] == "0";
                    EXPECT_TRUE(counts[i] == counts_before[i] || emptied)
                        << "table " << i << ": " << counts[i];
                }
            } else {
                EXPECT_EQ(stored_state(state(), cipher()), before);
            }
            EXPECT_EQ(integrity(file()), "ok");
        }
        EXPECT_TRUE(succeeded) << "the command never got through";
    }
    const std::string stored = stored_state(state(), cipher());
    reopen();
    EXPECT_EQ(stored_state(state(), cipher()), stored);
    EXPECT_EQ(integrity(file()), "ok");
    std::cout << "[ figures ] write-fault cases tried: " << cases << '\n';
}

// Closing checkpoints the log into the database file; if that cannot be written, the log stays
// and the next start reads everything from it.
TEST_F(Faults, CloseOnAFullDiskLosesNothing) {
    const std::string stored = stored_state(state(), cipher());
    vfs_.fail_writes(SQLITE_FULL);
    state_.reset();
    EXPECT_GT(vfs_.failed(), 0U) << "closing wrote nothing, so nothing was tested";
    vfs_.heal();
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "lumenvine.db-wal"));

    reopen();
    EXPECT_EQ(stored_state(state(), cipher()), stored);
    EXPECT_EQ(integrity(file()), "ok");
}

TEST_F(Faults, StartingOnAFullDisk) {
    const std::string stored = stored_state(state(), cipher());
    state_.reset();
    vfs_.fail_writes(SQLITE_FULL);

    // An existing file opens: starting writes nothing. Reads and unlocking work.
    reopen();
    EXPECT_EQ(call(state(), "unlock", R"({"password":"pw"})"), "ok null");
    EXPECT_EQ(stored_state(state(), cipher()), stored);
    EXPECT_EQ(call(state(), "create_category", R"({"req":{"name":"Art"}})"), rejected(disk_full));

    // A new file cannot be created: start-up fails with the Database error.
    const auto fresh = open_app_state(dir_.path() / "fresh");
    ASSERT_FALSE(fresh);
    EXPECT_TRUE(fresh.error().debug().starts_with("Database(SqliteFailure { extended_code: 13,"))
        << fresh.error().debug();

    vfs_.heal();
    reopen();
    EXPECT_EQ(stored_state(state(), cipher()), stored);
}

// A database file the user may not write: start-up still succeeds, reads work and every write
// is refused with the engine's read-only message. Run in a child process that gives up root
// (root ignores file permissions), with the files handed to an unprivileged user.
TEST_F(Faults, ReadOnlyDatabaseFile) {
    const std::string stored = stored_state(state(), cipher());
    state_.reset();
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
            ASSERT_EQ(chown(entry.path().c_str(), nobody, nobody), 0);
        }
        ASSERT_EQ(chown(dir_.path().c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(chmod(file().c_str(), 0444), 0);

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        std::string failures;
        const auto expect = [&](bool ok, const std::string& what) {
            if (!ok) {
                failures += what + "\n";
            }
        };
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) {
            failures += "cannot drop root\n";
        }
        auto opened = open_app_state(dir_.path());
        expect(opened.has_value(), "start-up failed: " + (opened ? "" : opened.error().debug()));
        if (opened) {
            AppState& app = **opened;
            const std::string readonly =
                rejected("数据库错误: attempt to write a readonly database");
            expect(stored_state(app, cipher()) == stored, "stored data differs");
            const std::string unlocked = call(app, "unlock", R"({"password":"pw"})");
            expect(unlocked == "ok null", "unlock: " + unlocked);
            for (const auto& [command, args] : writes()) {
                const std::string answer = call(app, command, args);
                expect(answer == readonly, command + ": " + answer);
            }
            expect(stored_state(app, cipher()) == stored, "stored data changed");
        }
        const auto written = write(report[1], failures.data(), failures.size());
        _exit(written == static_cast<ssize_t>(failures.size()) ? 0 : 1);
    }
    close(report[1]);
    std::string failures;
    std::array<char, 512> buffer{};
    for (ssize_t n; (n = read(report[0], buffer.data(), buffer.size())) > 0;) {
        failures.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failures, "");

    // The engine may have left its companion files read-only like the database itself.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string path = file().string() + suffix;
        if (std::filesystem::exists(path)) {
            ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        }
    }
    reopen();
    EXPECT_EQ(stored_state(state(), cipher()), stored);
    EXPECT_EQ(integrity(file()), "ok");
}

}  // namespace
}  // namespace lumenvine::reliability
