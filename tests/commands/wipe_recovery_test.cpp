// The wipe and its undoing: what wipe_all_data keeps, how the setup screen's recovery restores
// or discards it, how a new password leaves it an ordinary backup, and wipe_everything, which
// keeps nothing. Everything goes through the command table; the clock is the state's backup clock.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "commands/app_driver.hpp"
#include "db/identity.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using std::chrono::days;

using test::typed_marker;

class App : public test::AppDriver {
public:
    App() : AppDriver("lumenvine-wipe", "old password") {
        now = std::chrono::system_clock::now();
        use_clock();
    }

    // Two categories, three skills, one of them with history.
    void fill() {
        const std::string first =
            ok("create_category", {{"req", {{"name", "甲" + std::string(typed_marker)}}}})["id"];
        const std::string second = ok("create_category", {{"req", {{"name", "乙"}}}})["id"];
        const json skill =
            ok("create_skill",
               {{"req",
                 {{"category_id", first}, {"name", "一"}, {"notes", std::string(typed_marker)}}}});
        ok("create_skill", {{"req", {{"category_id", first}, {"name", "二"}}}});
        ok("create_skill", {{"req", {{"category_id", second}, {"name", "三"}}}});
        ok("update_skill", {{"req",
                             {{"id", skill["id"]},
                              {"category_id", first},
                              {"name", "一"},
                              {"level", 3},
                              {"notes", std::string(typed_marker)}}}});
    }

    void use_clock() {
        state().backups.clock = [this] { return now; };
    }
    void reopen_with_clock() {
        reopen();
        use_clock();
    }

    // The names in the data directory and below it, relative to it.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir())) {
            names.insert(fs::relative(entry.path(), dir()).string());
        }
        return names;
    }
    std::size_t backup_count() const {
        const fs::path backups = dir() / "backups";
        return fs::exists(backups) ? static_cast<std::size_t>(std::distance(
                                         fs::directory_iterator(backups), fs::directory_iterator()))
                                   : 0U;
    }

    std::chrono::system_clock::time_point now;
};

std::string timestamp_of(std::chrono::system_clock::time_point time) {
    return format_timestamp(std::chrono::time_point_cast<std::chrono::milliseconds>(time));
}

// The seam as the user meets it: wipe, the setup screen offers the recovery, the old password
// brings everything back, unlocked, and the offer is used up.
TEST(WipeRecovery, RestoringWithTheOldPasswordBringsEverythingBackUnlocked) {
    App app;
    app.fill();
    app.ok("create_backup");
    const json before = app.everything();
    const std::string wiped_at = timestamp_of(app.now);

    app.ok("wipe_all_data");
    EXPECT_EQ(app.ok("check_has_master_password"), false);
    EXPECT_EQ(app.ok("is_unlocked"), false);
    EXPECT_EQ(app.backup_count(), 1U) << "the wipe's backup alone is kept";
    const json offer = app.ok("get_wipe_recovery");
    EXPECT_EQ(offer, (json{{"created_at", wiped_at}, {"categories", 2}, {"skills", 3}}));
    // The counts come from the header: the file holds no typed text.
    const fs::path kept = *fs::directory_iterator(app.dir() / "backups");
    EXPECT_EQ(test::read_file(kept.string()).find(typed_marker), std::string::npos);

    EXPECT_EQ(app.refused("restore_wipe_recovery", {{"password", "another"}}), "主密码错误");
    EXPECT_EQ(app.ok("check_has_master_password"), false);
    EXPECT_EQ(app.ok("get_wipe_recovery"), offer) << "a wrong password uses nothing up";

    EXPECT_EQ(app.ok("restore_wipe_recovery", {{"password", "old password"}}),
              (json{{"categories", 2}, {"skills", 3}}));
    EXPECT_EQ(app.ok("is_unlocked"), true);
    EXPECT_EQ(app.everything(), before);
    EXPECT_EQ(app.ok("get_wipe_recovery"), nullptr);
    EXPECT_EQ(app.refused("restore_wipe_recovery", {{"password", "old password"}}),
              "未找到记录: wipe_recovery");
    EXPECT_EQ(app.everything(), before);

    // The password in force before the wipe is the master password again, across a restart.
    app.reopen_with_clock();
    EXPECT_EQ(app.refused("unlock", {{"password", "another"}}), "主密码错误");
    app.ok("unlock", {{"password", "old password"}});
    EXPECT_EQ(app.everything(), before);
}

// A wipe whose backup cannot be written (here a file stands where the folder goes) wipes nothing.
TEST(WipeRecovery, AWipeThatCannotKeepItsBackupWipesNothing) {
    App app;
    app.fill();
    const json before = app.everything();
    test::write_file(app.dir() / "backups", "not a folder");
    EXPECT_TRUE(app.refused("wipe_all_data").starts_with("备份失败: ")) << "the wipe went ahead";
    EXPECT_EQ(app.ok("is_unlocked"), true);
    EXPECT_EQ(app.everything(), before);
    EXPECT_EQ(app.ok("check_has_master_password"), true);
}

// The recovery asks for the password in force at the wipe: after a change, the new one, not the
// first.
TEST(WipeRecovery, ThePasswordAskedIsTheOneInForceAtTheWipe) {
    App app;
    app.fill();
    const json before = app.everything();
    app.ok("change_master_password", {{"password", "old password"}, {"new_password", "changed"}});
    app.ok("wipe_all_data");
    EXPECT_EQ(app.refused("restore_wipe_recovery", {{"password", "old password"}}), "主密码错误");
    app.ok("restore_wipe_recovery", {{"password", "changed"}});
    EXPECT_EQ(app.everything(), before);
    app.ok("lock");
    EXPECT_EQ(app.refused("unlock", {{"password", "old password"}}), "主密码错误");
    app.ok("unlock", {{"password", "changed"}});
}

// A new password set instead: no offer any more, and the kept backup is an ordinary backup of
// another key, listed as the wipe's and restorable with the password it was made with.
TEST(WipeRecovery, ANewPasswordLeavesTheWipesBackupInTheListWithItsOwnPassword) {
    App app;
    app.fill();
    const json before = app.everything();
    app.ok("wipe_all_data");
    app.ok("setup_master_password", {{"password", "new password"}});
    EXPECT_EQ(app.ok("get_wipe_recovery"), nullptr);
    EXPECT_EQ(app.refused("restore_wipe_recovery", {{"password", "old password"}}),
              "未找到记录: wipe_recovery");
    app.ok("discard_wipe_recovery");  // nothing to discard: the backup stays
    EXPECT_TRUE(app.ok("get_categories").empty());

    const json listed = app.ok("list_backups");
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["reason"], "before_wipe");
    EXPECT_EQ(listed[0]["skills"], 3);
    const json id = listed[0]["id"];
    EXPECT_EQ(app.refused("restore_backup", {{"id", id}}), "需要该备份的主密码");
    EXPECT_EQ(app.refused("restore_backup", {{"id", id}, {"password", "new password"}}),
              "主密码错误");
    app.ok("restore_backup", {{"id", id}, {"password", "old password"}});
    EXPECT_EQ(app.everything(), before);
    // Sealed again under this session's key: the new password opens it.
    app.ok("lock");
    app.ok("unlock", {{"password", "new password"}});
    EXPECT_EQ(app.everything(), before);
}

TEST(WipeRecovery, DiscardDeletesTheWipesBackupForGood) {
    App app;
    app.fill();
    app.ok("wipe_all_data");
    ASSERT_NE(app.ok("get_wipe_recovery"), nullptr);
    app.ok("discard_wipe_recovery");
    EXPECT_EQ(app.ok("get_wipe_recovery"), nullptr);
    EXPECT_EQ(app.backup_count(), 0U);
    EXPECT_EQ(app.refused("restore_wipe_recovery", {{"password", "old password"}}),
              "未找到记录: wipe_recovery");
    app.ok("discard_wipe_recovery");  // twice is no error
    app.ok("setup_master_password", {{"password", "new password"}});
    EXPECT_EQ(app.ok("list_backups"), json::array());
}

// 30 days after the wipe the offer ends; the backup goes from the list and then from the disk,
// however often backups were made meanwhile (the retention rule alone would have dropped it).
TEST(WipeRecovery, TheWipesBackupLastsThirtyDays) {
    {
        App app;
        app.fill();
        const auto wiped = app.now;
        app.ok("wipe_all_data");
        app.now = wiped + days(30) - 1s;
        EXPECT_NE(app.ok("get_wipe_recovery"), nullptr);
        app.now = wiped + days(30);
        EXPECT_EQ(app.ok("get_wipe_recovery"), nullptr);
        EXPECT_EQ(app.refused("restore_wipe_recovery", {{"password", "old password"}}),
                  "未找到记录: wipe_recovery");
    }
    {
        App app;
        app.fill();
        const auto wiped = app.now;
        app.ok("wipe_all_data");
        app.now = wiped + 1h;
        app.ok("setup_master_password", {{"password", "new password"}});
        app.ok("create_backup");  // newer on the wipe's own day
        for (const auto after : {days(3), days(17), days(29)}) {
            app.now = wiped + after;
            app.ok("create_backup");
            EXPECT_EQ(app.ok("list_backups").back()["reason"], "before_wipe") << after.count();
        }
        app.now = wiped + days(30);
        for (const json& entry : app.ok("list_backups")) {
            EXPECT_NE(entry["reason"], "before_wipe");
        }
    }
    {
        // Expired while the program was not running: gone at the next start.
        App app;
        app.fill();
        app.now -= days(31);
        app.ok("wipe_all_data");
        ASSERT_EQ(app.backup_count(), 1U);
        app.reopen_with_clock();
        EXPECT_EQ(app.backup_count(), 0U);
    }
}

// The second wipe asks for the password and leaves nothing behind: no backup, no sync state, no
// page of the old file holding the vault row; the sync folder is the other devices' and stays.
TEST(WipeRecovery, WipeEverythingLeavesNoFileAndNoTrace) {
    App app;
    test::TempDir folder("lumenvine-wipe-folder");
    app.fill();
    app.ok("create_backup");
    app.ok("set_sync_folder", {{"path", folder.path().string()}, {"password", "old password"}});
    ASSERT_TRUE(fs::exists(app.dir() / "sync-state.lvstate"));
    const std::ptrdiff_t folder_files = std::distance(
        fs::recursive_directory_iterator(folder.path()), fs::recursive_directory_iterator());
    const auto vault = app.state().db.get_master_key().value();
    const json before = app.everything();

    EXPECT_EQ(app.refused("wipe_everything", {{"password", "wrong"}}), "主密码错误");
    EXPECT_EQ(app.everything(), before);
    EXPECT_EQ(app.backup_count(), 1U);
    app.ok("lock");
    EXPECT_EQ(app.refused("wipe_everything", {{"password", "old password"}}), "应用已锁定");
    app.ok("unlock", {{"password", "old password"}});

    app.ok("wipe_everything", {{"password", "old password"}});
    EXPECT_EQ(app.ok("is_unlocked"), false);
    EXPECT_EQ(app.ok("check_has_master_password"), false);
    EXPECT_EQ(app.ok("get_wipe_recovery"), nullptr);
    const std::set<std::string> allowed = {"lumenvine.db", "lumenvine.db-wal", "lumenvine.db-shm",
                                           "backups"};
    for (const std::string& name : app.files()) {
        EXPECT_TRUE(allowed.contains(name)) << name << " was left behind";
    }
    EXPECT_EQ(app.backup_count(), 0U);
    for (const char* file : {"lumenvine.db", "lumenvine.db-wal"}) {
        const fs::path path = app.dir() / file;
        if (!fs::exists(path)) {
            continue;
        }
        const std::string bytes = test::read_file(path);
        EXPECT_EQ(bytes.find(vault.encrypted_data_key), std::string::npos) << file;
        EXPECT_EQ(bytes.find(vault.verifier), std::string::npos) << file;
    }
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(folder.path()),
                            fs::recursive_directory_iterator()),
              folder_files);
    // The setup screen then starts afresh.
    app.ok("setup_master_password", {{"password", "new password"}});
    EXPECT_TRUE(app.ok("get_categories").empty());
    EXPECT_EQ(app.ok("list_backups"), json::array());
}

// The ordinary wipe forgets this device's sync state as before; the recovery brings the data
// back but not the sync, which is joined again from the sync section.
TEST(WipeRecovery, TheWipeForgetsTheSyncStateAndTheRecoveryDoesNotRejoin) {
    App app;
    test::TempDir folder("lumenvine-wipe-folder");
    app.fill();
    app.ok("set_sync_folder", {{"path", folder.path().string()}, {"password", "old password"}});
    app.ok("wipe_all_data");
    EXPECT_FALSE(fs::exists(app.dir() / "sync-state.lvstate"));
    app.ok("restore_wipe_recovery", {{"password", "old password"}});
    EXPECT_TRUE(app.ok("get_sync_status")["folder"].is_null());
    // Joined again as a new device: its former self's folder counts as another's.
    EXPECT_EQ(
        app.ok("set_sync_folder", {{"path", folder.path().string()}, {"password", "old password"}}),
        (json{{"devices", 2}}));
    EXPECT_EQ(app.ok("get_skills").size(), 3U);
}

}  // namespace
}  // namespace lumenvine
