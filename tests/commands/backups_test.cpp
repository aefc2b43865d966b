#include "commands/backups.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "backup/backup_file.hpp"
#include "commands/app_driver.hpp"
#include "db/identity.hpp"
#include "support/files.hpp"
#include "support/version1_backup.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

using test::typed_marker;

// The commands' app, with a fill of categories, skills and history.
class App : public test::AppDriver {
public:
    explicit App(std::string_view password) : AppDriver("lumenvine-backups", password) {}

    // A category with two skills, one of them changed twice (three history rows).
    void fill(std::string_view name) {
        const json category =
            ok("create_category",
               {{"req", {{"name", std::string(name) + "类" + std::string(typed_marker)}}}});
        const std::string id = category["id"];
        json skill = ok("create_skill", {{"req",
                                          {{"category_id", id},
                                           {"name", std::string(name) + "一"},
                                           {"notes", std::string(typed_marker)}}}});
        ok("create_skill", {{"req", {{"category_id", id}, {"name", std::string(name) + "二"}}}});
        for (const int level : {2, 3}) {
            ok("update_skill", {{"req",
                                 {{"id", skill["id"]},
                                  {"category_id", id},
                                  {"name", skill["name"]},
                                  {"level", level},
                                  {"notes", std::string(typed_marker)}}}});
        }
    }

    [[nodiscard]] fs::path backups() const { return dir() / "backups"; }
};

std::vector<std::string> ids_of(const json& list) {
    std::vector<std::string> ids;
    for (const json& entry : list) {
        ids.push_back(entry["id"]);
    }
    return ids;
}

TEST(Backups, RestoreBringsBackCategoriesSkillsAndEveryHistoryRow) {
    App app("pw");
    app.fill("甲");
    const json before = app.everything();
    const json entry = app.ok("create_backup");
    EXPECT_TRUE(std::regex_match(entry["id"].get<std::string>(),
                                 std::regex(R"(lumenvine-\d{8}-\d{6}\.lvbackup)")))
        << entry;
    EXPECT_EQ(entry["categories"], 1);
    EXPECT_EQ(entry["skills"], 2);
    EXPECT_EQ(entry["bytes"], fs::file_size(app.backups() / entry["id"].get<std::string>()));
    EXPECT_EQ(app.ok("list_backups"), json::array({entry}));

    // Everything changes after the backup: a delete, an edit, a new category.
    const json skills = before["skills"];
    app.ok("delete_skill", {{"id", skills[0]["id"]}});
    app.fill("乙");
    ASSERT_NE(app.everything(), before);

    EXPECT_EQ(app.ok("restore_backup", {{"id", entry["id"]}}),
              (json{{"categories", 1}, {"skills", 2}}));
    EXPECT_EQ(app.everything(), before);
    // The state before the restore was kept first, so the restore can be undone.
    const json listed = app.ok("list_backups");
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0]["categories"], 2);
    EXPECT_EQ(listed[0]["skills"], 3);
    // And still opens with the same password, under which the restored texts were sealed.
    app.ok("lock");
    app.ok("unlock", {{"password", "pw"}});
    EXPECT_EQ(app.everything(), before);
}

TEST(Backups, FilesArePrivateAndHoldNoTypedText) {
    App app("pw");
    app.fill("甲");
    const json entry = app.ok("create_backup");
    const fs::path file = app.backups() / entry["id"].get<std::string>();
    EXPECT_EQ(fs::status(app.backups()).permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    const std::string bytes = test::read_file(file);
    EXPECT_EQ(bytes.find(typed_marker), std::string::npos);
    EXPECT_EQ(bytes.find("甲"), std::string::npos);
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
    // Nothing but the backup itself was left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(app.backups()), fs::directory_iterator()), 1);
}

// A backup made on another machine (or before a wipe) opens with the password in force then; what
// it brings is sealed again under this machine's key, whose password stays the one in force.
TEST(Backups, ABackupOfAnotherKeyNeedsItsOwnPassword) {
    App other("other password");
    other.fill("远");
    const json made = other.ok("create_backup");
    const json theirs = other.everything();

    App app("pw");
    app.fill("近");
    const std::string id = made["id"];
    fs::create_directories(app.backups());
    fs::copy_file(other.backups() / id, app.backups() / id);
    EXPECT_EQ(ids_of(app.ok("list_backups")), std::vector<std::string>{id});

    const json before = app.everything();
    EXPECT_EQ(app.refused("restore_backup", {{"id", id}}), "需要该备份的主密码");
    EXPECT_EQ(app.refused("restore_backup", {{"id", id}, {"password", "pw"}}), "主密码错误");
    EXPECT_EQ(app.everything(), before);
    EXPECT_EQ(app.ok("list_backups").size(), 1U);  // no backup made for a refused restore

    EXPECT_EQ(app.ok("restore_backup", {{"id", id}, {"password", "other password"}}),
              (json{{"categories", 1}, {"skills", 2}}));
    EXPECT_EQ(app.everything(), theirs);
    app.ok("lock");
    EXPECT_EQ(app.refused("unlock", {{"password", "other password"}}), "主密码错误");
    app.ok("unlock", {{"password", "pw"}});
    EXPECT_EQ(app.everything(), theirs);
}

TEST(Backups, ADamagedOrUnknownBackupChangesNothing) {
    App app("pw");
    app.fill("甲");
    const std::string id = app.ok("create_backup")["id"];
    const fs::path file = app.backups() / id;
    std::string bytes = test::read_file(file);
    app.fill("乙");
    const json before = app.everything();

    struct Case {
        const char* what;
        std::string content;
        std::string expected;
    };
    std::string flipped = bytes;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    const std::vector<Case> cases = {
        {"cut short", bytes.substr(0, bytes.size() - 1), "备份已损坏: 文件不完整: "},
        {"a flipped byte", flipped, "备份已损坏: 内容校验失败"},
        {"not a backup", "SQLite format 3", "备份已损坏: 不是备份文件"},
    };
    for (const Case& c : cases) {
        test::write_file(file, c.content);
        EXPECT_TRUE(app.refused("restore_backup", {{"id", id}}).starts_with(c.expected)) << c.what;
        EXPECT_EQ(app.everything(), before) << c.what;
    }
    for (const std::string unknown : {"lumenvine-20000101-000000.lvbackup", "../lumenvine.db",
                                      "backups/../../lumenvine.db", ".hidden.lvbackup"}) {
        EXPECT_EQ(app.refused("restore_backup", {{"id", unknown}}), "未找到记录: " + unknown);
    }
    EXPECT_EQ(app.ok("list_backups"), json::array());  // the damaged file is not offered
}

TEST(Backups, CommandsNeedTheUnlockedSessionAndWipeKeepsOnlyItsOwnBackup) {
    App app("pw");
    app.fill("甲");
    app.ok("create_backup");
    app.ok("create_backup");
    app.ok("lock");
    for (const char* command : {"create_backup", "list_backups"}) {
        EXPECT_EQ(app.refused(command), "应用已锁定") << command;
    }
    EXPECT_EQ(app.refused("restore_backup", {{"id", "x.lvbackup"}}), "应用已锁定");
    app.ok("unlock", {{"password", "pw"}});
    app.ok("wipe_all_data");
    EXPECT_EQ(std::distance(fs::directory_iterator(app.backups()), fs::directory_iterator()), 1);
}

// Every path that makes a backup says why in the list.
TEST(Backups, EachBackupListsWhyItWasMade) {
    App app("pw");
    const auto newest_reason = [&] { return app.ok("list_backups")[0]["reason"]; };
    const std::chrono::sys_seconds start =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    ASSERT_EQ(run_automatic_backup(app.state(), start, true).value(), BackupDue::daily);
    EXPECT_EQ(newest_reason(), "daily");
    app.fill("甲");
    ASSERT_EQ(run_automatic_backup(app.state(), start + 31min, false).value(), BackupDue::changes);
    EXPECT_EQ(newest_reason(), "changes");
    // The others are dated by the state's clock: one second apart keeps their order plain.
    auto now = std::chrono::system_clock::now() + 1h;
    app.state().backups.clock = [&] { return now; };
    const auto next = [&] { now += 1s; };
    const json manual = app.ok("create_backup");
    EXPECT_EQ(manual["reason"], "manual");
    EXPECT_EQ(newest_reason(), "manual");
    next();
    app.ok("import_data", {{"document", app.ok("export_data")}});
    EXPECT_EQ(newest_reason(), "before_import");
    next();
    app.ok("restore_backup", {{"id", manual["id"]}});
    EXPECT_EQ(newest_reason(), "before_restore");
    next();
    app.ok("change_master_password", {{"password", "pw"}, {"new_password", "pw2"}});
    EXPECT_EQ(newest_reason(), "before_password");
    next();
    app.ok("wipe_all_data");
    app.ok("setup_master_password", {{"password", "pw3"}});
    EXPECT_EQ(newest_reason(), "before_wipe");
    // The sync's own (before_sync_delete) is checked with two devices in the sync suite.
}

// A file written before backups recorded their reason lists with none and restores as before.
TEST(Backups, AFileOfTheFirstFormatListsWithoutAReasonAndRestores) {
    App app("pw");
    app.fill("甲");
    const json before = app.everything();
    const std::string id = app.ok("create_backup")["id"];
    const auto key = app.state().data_key.copy();
    ASSERT_TRUE(key);
    const std::string bytes = test::read_file(app.backups() / id);
    const std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
    const auto opened = open_backup_file(file, *key, std::nullopt);
    ASSERT_TRUE(opened) << opened.error().debug();
    const BackupHeader& header = opened->header;
    const auto old = test::version1_backup(header.created_at_ms, header.categories, header.skills,
                                           header.vault, opened->data_key, opened->image);
    test::write_file(app.backups() / id, std::string(old.begin(), old.end()));

    const json listed = app.ok("list_backups");
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_TRUE(listed[0]["reason"].is_null()) << listed;
    EXPECT_EQ(listed[0]["skills"], 2);
    app.fill("乙");
    EXPECT_EQ(app.ok("restore_backup", {{"id", id}}), (json{{"categories", 1}, {"skills", 2}}));
    EXPECT_EQ(app.everything(), before);
}

// What a backup killed part-way left (its temporary file) goes at the next start; other files in
// the folder stay.
TEST(Backups, TheTemporaryFileOfAKilledBackupIsRemovedAtStart) {
    App app("pw");
    app.fill("甲");
    const std::string id = app.ok("create_backup")["id"];
    const fs::path leftover = app.backups() / ".lumenvine-20260101-120000.lvbackup.tmp";
    const fs::path second = app.backups() / ".lumenvine-20260101-120000-2.lvbackup.tmp";
    const fs::path foreign = app.backups() / "notes.txt";
    const fs::path foreign_hidden = app.backups() / ".keep.tmp";
    const fs::path other_program = app.backups() / ".lumenvine-notes.tmp";
    for (const fs::path& file : {leftover, second, foreign, foreign_hidden, other_program}) {
        test::write_file(file, "half a backup");
    }
    app.reopen();
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(foreign_hidden));
    EXPECT_TRUE(fs::exists(other_program));
    app.ok("unlock", {{"password", "pw"}});
    EXPECT_EQ(ids_of(app.ok("list_backups")), std::vector<std::string>{id});
}

TEST(Backups, WhenAnAutomaticBackupIsDue) {
    const std::chrono::sys_seconds now{std::chrono::sys_days{std::chrono::year{2026} / 6 / 1}};
    struct Case {
        std::optional<std::chrono::sys_seconds> newest;
        bool just_unlocked;
        bool changed;
        BackupDue due;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true, false, BackupDue::daily},
        {now - 23h, true, false, BackupDue::none},
        {now - 24h, true, false, BackupDue::daily},
        {now - 23h, true, true, BackupDue::changes},
        {now - 10min, true, true, BackupDue::none},
        {now - 31min, true, true, BackupDue::changes},
        {now - 29min, false, true, BackupDue::none},
        {now - 30min, false, true, BackupDue::changes},
        {now - 72h, false, false, BackupDue::none},
        {std::nullopt, false, true, BackupDue::changes},
        {std::nullopt, false, false, BackupDue::none},
        // Made while the clock was ahead: no sign of a recent backup.
        {now + 1s, true, false, BackupDue::daily},
        {now + 48h, false, true, BackupDue::changes},
        {now + 48h, false, false, BackupDue::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(backup_due({now, c.newest, c.just_unlocked, c.changed}), c.due)
            << (c.newest ? (now - *c.newest).count() : -1) << "s " << c.just_unlocked << c.changed;
    }
}

// The automatic check over a day with an injected clock: what it makes lands in the folder, and
// a change counts from the last backup, whoever made it.
TEST(Backups, AutomaticBackupsFollowTheClockAndTheChanges) {
    App app("pw");
    const std::chrono::sys_seconds start =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto run = [&](std::chrono::seconds after, bool just_unlocked) {
        auto ran = run_automatic_backup(app.state(), start + after, just_unlocked);
        EXPECT_TRUE(ran) << ran.error().debug();
        return ran.value_or(BackupDue::none);
    };
    EXPECT_EQ(run(0s, true), BackupDue::daily);  // an empty folder at unlock
    EXPECT_EQ(run(60s, false), BackupDue::none);
    app.fill("甲");
    EXPECT_EQ(run(20min, false), BackupDue::none);  // changed, but the last one is too recent
    EXPECT_EQ(run(31min, false), BackupDue::changes);
    EXPECT_EQ(run(2h, false), BackupDue::none);  // nothing changed since
    EXPECT_EQ(run(20h, true), BackupDue::none);  // an unlock with a recent backup
    app.ok("lock");
    EXPECT_EQ(run(50h, true), BackupDue::none);  // never while locked
    app.ok("unlock", {{"password", "pw"}});
    EXPECT_EQ(run(50h, true), BackupDue::daily);
    EXPECT_EQ(app.ok("list_backups")[0]["created_at"],
              format_timestamp(std::chrono::sys_time<std::chrono::nanoseconds>(start + 50h)));
}

// A backup dated days ahead (the clock was wrong when it was made) does not stop the automatic
// ones: they go on as if it were not there, and then keep their usual pace.
TEST(Backups, AFutureDatedBackupDoesNotStopAutomaticBackups) {
    App app("pw");
    const std::chrono::sys_seconds start =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    app.state().backups.clock = [&] { return start + std::chrono::days(40); };
    app.ok("create_backup");
    const auto run = [&](std::chrono::seconds after, bool just_unlocked) {
        auto ran = run_automatic_backup(app.state(), start + after, just_unlocked);
        EXPECT_TRUE(ran) << ran.error().debug();
        return ran.value_or(BackupDue::none);
    };
    EXPECT_EQ(run(0s, true), BackupDue::daily);
    app.fill("甲");
    EXPECT_EQ(run(10min, false), BackupDue::none);  // the one just made counts
    EXPECT_EQ(run(31min, false), BackupDue::changes);
    EXPECT_EQ(run(32min, false), BackupDue::none);
    EXPECT_EQ(app.ok("list_backups").size(), 3U);
}

}  // namespace
}  // namespace lumenvine
