/*
 * Tests the kept-delete store through test::AppDriver, whose ok() calls return a command's JSON
 * answer and whose refused() calls return the refusal text. A deleted category or skill shows up
 * in list_deleted, newest first. restore_deleted brings back the skills and history rows with it,
 * so the snapshot from everything() matches its value from before the delete. The tests also cover
 * forget_deleted, the purge at start of deletes older than 30 days, the lock gate, wipe_all_data,
 * and the absence of typed text in the stored files.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/app_driver.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::typed_marker;

// The driver is built from these two values; "pw" is the password every test later passes to
// unlock and setup_master_password.
class Undo : public ::testing::Test, protected test::AppDriver {
protected:
    Undo() : AppDriver("lumenvine-undo", "pw") {}

    // A category with `skills` skills, the first changed once (two history rows).
    json category_with(std::string_view name, int skills) {
        // typed_marker is appended to the name so the file scan in
        // KeptDeletesHoldNoTypedTextAndGoWithAWipe would find the category name if it were stored
        // as typed.
        json category = ok("create_category",
                           {{"req", {{"name", std::string(name) + std::string(typed_marker)}}}});
        for (int i = 0; i < skills; ++i) {
            // Skill names are the category name plus an index, e.g. "甲0", "甲1", "甲2" for three
            // skills; the notes hold the marker too.
            json skill = ok("create_skill", {{"req",
                                              {{"category_id", category["id"]},
                                               {"name", std::string(name) + std::to_string(i)},
                                               {"notes", std::string(typed_marker)}}}});
            if (i == 0) {
                // The created record is sent back as update_skill's req with level 4 and without
                // its two timestamps.
                skill["level"] = 4;
                skill.erase("started_at");
                skill.erase("updated_at");
                ok("update_skill", {{"req", skill}});
            }
        }
        return category;
    }
};

TEST_F(Undo, ACategoryComesBackWithItsSkillsAndEveryHistoryRow) {
    // The second category stays live throughout, so the restore is also shown not to disturb
    // records it does not own.
    const json kept = category_with("甲", 3);
    category_with("乙", 1);
    const json before = everything();

    // A delete still answers null even though it now keeps a restorable copy.
    EXPECT_EQ(ok("delete_category", {{"id", kept["id"]}}), json());  // the answer stays null
    const json listed = ok("list_deleted");
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["id"], kept["id"]);
    EXPECT_EQ(listed[0]["kind"], "category");
    EXPECT_EQ(listed[0]["name"], kept["name"]);
    // The count covers all three skills of the deleted category.
    EXPECT_EQ(listed[0]["skills"], 3);
    EXPECT_NE(everything(), before);

    EXPECT_EQ(ok("restore_deleted", {{"id", kept["id"]}}), json());
    // Equality with the earlier snapshot shows the skills and both history rows of the first skill
    // came back unchanged.
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(ok("list_deleted"), json::array());
}

TEST_F(Undo, ASkillNeedsItsCategoryBack) {
    const json category = category_with("甲", 2);
    const json skills = ok("get_skills");
    const json before = everything();
    const std::string skill_id = skills[0]["id"];

    // The skill goes first, so the category is deleted with one remaining skill and the two
    // deletes are kept as separate entries.
    ok("delete_skill", {{"id", skill_id}});
    ok("delete_category", {{"id", category["id"]}});
    const json listed = ok("list_deleted");
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0]["kind"], "category");  // newest first
    // Only the skill still in the category at its delete is counted; the earlier-deleted skill is
    // its own entry.
    EXPECT_EQ(listed[0]["skills"], 1);
    EXPECT_EQ(listed[1]["kind"], "skill");
    EXPECT_EQ(listed[1]["name"], skills[0]["name"]);

    // A skill cannot be restored while its category is a kept delete; the order category then
    // skill succeeds.
    EXPECT_EQ(refused("restore_deleted", {{"id", skill_id}}), "所属分类已删除，请先恢复分类");
    ok("restore_deleted", {{"id", category["id"]}});
    ok("restore_deleted", {{"id", skill_id}});
    EXPECT_EQ(everything(), before);
}

TEST_F(Undo, UnknownIdsMissingRecordsAndTheLock) {
    // An id with no kept delete is refused as not found.
    EXPECT_EQ(refused("restore_deleted", {{"id", "nope"}}), "未找到记录: nope");
    ok("delete_skill", {{"id", "not-there"}});  // as before: no error, and nothing to undo
    EXPECT_EQ(ok("list_deleted"), json::array());
    // Once locked, both undo commands are refused with the locked text before looking at the id.
    ok("lock");
    EXPECT_EQ(refused("list_deleted"), "应用已锁定");
    EXPECT_EQ(refused("restore_deleted", {{"id", "nope"}}), "应用已锁定");
}

TEST_F(Undo, KeptDeletesHoldNoTypedTextAndGoWithAWipe) {
    const json category = category_with("甲", 2);
    ok("delete_category", {{"id", category["id"]}});
    close();  // closing checkpoints the log into the file
    // Only regular files are read, so subdirectories are skipped; every file must lack the marker
    // that the names and notes carried.
    for (const auto& file : fs::directory_iterator(dir())) {
        if (file.is_regular_file()) {
            EXPECT_EQ(test::read_file(file.path()).find(typed_marker), std::string::npos)
                << file.path();
        }
    }
    // The kept delete survives closing and reopening, but only a wipe followed by a new password
    // empties the list.
    reopen();
    ok("unlock", {{"password", "pw"}});
    EXPECT_EQ(ok("list_deleted").size(), 1U);
    ok("wipe_all_data");
    ok("setup_master_password", {{"password", "pw"}});
    EXPECT_EQ(ok("list_deleted"), json::array());
}

// Deleted for good: gone from the list, not restorable, and no kept row of it left behind;
// the other kept delete and the live records stay as they were.
TEST_F(Undo, AKeptDeleteForgottenForGoodCannotComeBack) {
    const json gone = category_with("甲", 2);
    const json kept = category_with("乙", 1);
    category_with("丙", 1);
    ok("delete_category", {{"id", gone["id"]}});
    ok("delete_category", {{"id", kept["id"]}});
    // The snapshot is taken after both deletes, so forgetting one must leave the live records
    // exactly as they are now.
    const json live = everything();

    EXPECT_EQ(ok("forget_deleted", {{"id", gone["id"]}}), json());
    const json listed = ok("list_deleted");
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["id"], kept["id"]);
    EXPECT_EQ(everything(), live);
    const std::string gone_id = gone["id"];
    // Once forgotten, the id is unknown to both restore and forget.
    EXPECT_EQ(refused("restore_deleted", {{"id", gone_id}}), "未找到记录: " + gone_id);
    EXPECT_EQ(refused("forget_deleted", {{"id", gone_id}}), "未找到记录: " + gone_id);
    close();
    {
        // The database is opened directly after close to count rows still keyed by the forgotten
        // id; each of the three tables must have none.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir() / "lumenvine.db").c_str(), &db), SQLITE_OK);
        for (const char* table : {"deleted_categories", "deleted_skills", "deleted_history"}) {
            const std::string count =
                std::string("SELECT COUNT(*) FROM ") + table + " WHERE item_id = '" + gone_id + "'";
            sqlite3_stmt* stmt = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, count.c_str(), -1, &stmt, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
            EXPECT_EQ(sqlite3_column_int(stmt, 0), 0) << table;
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
    }
    reopen();
    // After reopening the session is locked, so forget is refused until unlock; the remaining kept
    // delete then restores.
    EXPECT_EQ(refused("forget_deleted", {{"id", kept["id"]}}), "应用已锁定");
    ok("unlock", {{"password", "pw"}});
    ok("restore_deleted", {{"id", kept["id"]}});
}

// The start forgets deletes older than 30 days and keeps the others.
TEST_F(Undo, DeletesOlderThanThirtyDaysArePurgedAtStart) {
    const json old = category_with("旧", 1);
    const json recent = category_with("新", 1);
    ok("delete_category", {{"id", old["id"]}});
    ok("delete_category", {{"id", recent["id"]}});
    close();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir() / "lumenvine.db").c_str(), &db), SQLITE_OK);
        // Rewrites deleted_at in the same UTC form: the old category's entry to 31 days ago and
        // every other entry to 29 days ago, either side of the 30-day limit.
        const std::string age =
            "UPDATE deleted_items SET deleted_at = strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', "
            "CASE id WHEN '" +
            old["id"].get<std::string>() + "' THEN '-31 days' ELSE '-29 days' END)";
        EXPECT_EQ(sqlite3_exec(db, age.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // Reopening runs the start-up purge before any command.
    reopen();
    ok("unlock", {{"password", "pw"}});
    const json listed = ok("list_deleted");
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["id"], recent["id"]);
    // The purged entry is gone for restore as well, not just hidden from the list.
    EXPECT_EQ(refused("restore_deleted", {{"id", old["id"]}}),
              "未找到记录: " + old["id"].get<std::string>());
}

}  // namespace
}  // namespace lumenvine
