// One damaged record hides only itself: the lists, the dashboard and the report through the
// command table, the export still refused, and a backup that brings the record back. Notes
// versions through the same table: their answers, the lock, backups and a password change.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/app_driver.hpp"
#include "support/stored_bytes.hpp"

namespace lumenvine {
namespace {

using nlohmann::json;

// Two categories and three skills: Rust at 5 of target 5, Go at 2 of 5, and 钢琴 at 3 of 3.
class Damage : public ::testing::Test, protected test::AppDriver {
protected:
    Damage() : AppDriver("lumenvine-damage", "pw") {
        languages_ = ok("create_category", {{"req", {{"name", "语言"}}}})["id"];
        music_ = ok("create_category", {{"req", {{"name", "音乐"}}}})["id"];
        rust_ = skill(languages_, "Rust", 5, 5);
        go_ = skill(languages_, "Go", 2, 5);
        piano_ = skill(music_, "钢琴", 3, 3);
    }

    std::string skill(const std::string& category, const std::string& name, int level, int target) {
        return ok("create_skill", {{"req",
                                    {{"category_id", category},
                                     {"name", name},
                                     {"level", level},
                                     {"target_level", target}}}})["id"];
    }
    void flip(const std::string& table, const std::string& column, const std::string& id) {
        // Alters one stored byte of one column of one row directly in the database file, without
        // going through any command.
        test::flip_stored_byte(dir() / "lumenvine.db", table, column, id, 20);
    }
    std::vector<std::string> skill_names() {
        std::vector<std::string> names;
        for (const json& s : ok("get_skills")) {
            names.push_back(s["name"]);
        }
        // Sorting makes the comparison independent of the order in which the list returns skills.
        std::sort(names.begin(), names.end());  // grouped by category id, which is random
        return names;
    }

    std::string languages_, music_, rust_, go_, piano_;
};

TEST_F(Damage, AFlippedByteInOneSkillsNameHidesThatSkillAlone) {
    // A rise of Rust's level, for the progress figures.
    ok("update_skill", {{"req",
                         {{"id", rust_},
                          {"category_id", languages_},
                          {"name", "Rust"},
                          {"level", 6},
                          {"target_level", 5}}}});
    const json progress_args{{"utc_offset_minutes", 0}};
    // Raising Rust from 5 to 6 is the single level-up recorded before the damage.
    ASSERT_EQ(ok("get_progress_overview", progress_args)["level_ups"].size(), 1U);
    // The backup and the snapshot are taken before the damage, so the restore below can be
    // compared with the state they record.
    const json backup = ok("create_backup");
    const json before = everything();
    flip("skills", "name", rust_);

    // Only Rust, the skill whose name was altered, is missing from the list; its category and the
    // other skills stay.
    EXPECT_EQ(skill_names(), (std::vector<std::string>{"Go", "钢琴"}));
    EXPECT_EQ(ok("get_categories").size(), 2U);
    // The report names the damaged value by table, row id and column.
    EXPECT_EQ(ok("get_integrity_report"),
              json::array({{{"table", "skills"}, {"id", rust_}, {"column", "name"}}}));
    // Export still refuses the whole document while any value is damaged, and the message names
    // that value.
    EXPECT_EQ(refused("export_data"), "数据校验失败: skills/" + rust_ + "/name");
    // The figures count what can be read: Go (2) and 钢琴 (3, mastered).
    const json dashboard = ok("get_dashboard");
    EXPECT_EQ(dashboard["total_skills"], 2);
    EXPECT_EQ(dashboard["total_categories"], 2);
    // The average is (2 + 3) / 2 = 2.5, and only 钢琴 counts as mastered because Rust cannot be
    // read.
    EXPECT_EQ(dashboard["avg_level"], 2.5);
    EXPECT_EQ(dashboard["mastered_count"], 1);
    EXPECT_EQ(dashboard["category_stats"],
              json::array({{{"category_name", "语言"}, {"skill_count", 1}, {"avg_level", 2.0}},
                           {{"category_name", "音乐"}, {"skill_count", 1}, {"avg_level", 3.0}}}));
    const json progress = ok("get_progress_overview", progress_args);
    EXPECT_EQ(progress["level_ups"], json::array());
    // The newest daily total adds only the readable levels: 2 + 3 = 5. Rust's level-up is gone
    // from the list.
    EXPECT_EQ(progress["daily"].back()["total_level"], 2 + 3);
    // The same after a new start: the unlock looks before the first figure.
    reopen();
    ok("unlock", {{"password", "pw"}});
    // After a restart the unlock checks the records before any figures are computed, so the
    // dashboard matches the one computed before.
    EXPECT_EQ(ok("get_dashboard"), dashboard);

    // The restore answers how many records it brought back: 2 categories and 3 skills, including
    // the undamaged Rust.
    EXPECT_EQ(ok("restore_backup", {{"id", backup["id"]}}),
              (json{{"categories", 2}, {"skills", 3}}));
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(ok("get_integrity_report"), json::array());
    EXPECT_EQ(ok("get_dashboard")["total_skills"], 3);
    EXPECT_TRUE(ok("export_data").is_string());
}

TEST_F(Damage, ADamagedCategoryHidesItsSkillsAndTheReportNamesThemAll) {
    // Damaging the category's color hides the category and both of its skills, Rust and Go. Each
    // of those skills is reported by its category_id.
    flip("skill_categories", "color", languages_);
    EXPECT_EQ(ok("get_categories").size(), 1U);
    EXPECT_EQ(skill_names(), std::vector<std::string>{"钢琴"});
    const json report = ok("get_integrity_report");
    ASSERT_EQ(report.size(), 3U);
    EXPECT_EQ(report[0],
              (json{{"table", "skill_categories"}, {"id", languages_}, {"column", "color"}}));
    for (const json& entry : {report[1], report[2]}) {
        EXPECT_EQ(entry["table"], "skills");
        EXPECT_EQ(entry["column"], "category_id");
    }
    const json dashboard = ok("get_dashboard");
    EXPECT_EQ(dashboard["total_skills"], 1);
    EXPECT_EQ(dashboard["total_categories"], 1);
    EXPECT_EQ(dashboard["category_stats"].size(), 1U);
    EXPECT_EQ(refused("export_data"), "数据校验失败: skill_categories/" + languages_ + "/color");

    // Saving the category again seals every value anew: all of it is back.
    ok("update_category", {{"req", {{"id", languages_}, {"name", "语言"}}}});
    // Saving the category writes every one of its values again, so the report is empty and all
    // three skills return.
    EXPECT_EQ(ok("get_integrity_report"), json::array());
    EXPECT_EQ(skill_names().size(), 3U);
    EXPECT_EQ(ok("get_dashboard")["total_skills"], 3);
}

TEST_F(Damage, AReportIsForAnUnlockedSessionOnly) {
    // While locked, the report and both note-version commands refuse with the locked message.
    ok("lock");
    EXPECT_EQ(refused("get_integrity_report"), "应用已锁定");
    EXPECT_EQ(refused("get_note_versions", {{"id", rust_}}), "应用已锁定");
    EXPECT_EQ(refused("restore_note_version", {{"id", "x"}}), "应用已锁定");
}

class Versions : public Damage {
protected:
    // Finds the skill in the list, replaces its notes and sends it back as an update without the
    // two timestamp fields.
    void set_notes(const std::string& id, const std::string& notes) {
        json s;
        for (const json& each : ok("get_skills")) {
            if (each["id"] == id) {
                s = each;
            }
        }
        s["notes"] = notes;
        s.erase("started_at");
        s.erase("updated_at");
        ok("update_skill", {{"req", s}});
    }
};

// Three saves leave two versions, "二" and "一", newest first. The current notes "三" are not a
// version, and the empty notes the skill was created with give none.
TEST_F(Versions, AnswerNewestFirstAndARestoreAnswersNull) {
    set_notes(rust_, "一");
    set_notes(rust_, "二");
    set_notes(rust_, "三");
    const json versions = ok("get_note_versions", {{"id", rust_}});
    ASSERT_EQ(versions.size(), 2U);
    for (const json& v : versions) {
        EXPECT_EQ(v.size(), 3U);
        EXPECT_TRUE(v["id"].is_string() && v["saved_at"].is_string());
    }
    EXPECT_EQ(versions[0]["notes"], "二");
    EXPECT_EQ(versions[1]["notes"], "一");
    // The restore answers null. The notes it replaced ("三") become the newest version.
    EXPECT_EQ(ok("restore_note_version", {{"id", versions[1]["id"]}}), json());
    EXPECT_EQ(ok("get_note_versions", {{"id", rust_}})[0]["notes"], "三");
    EXPECT_EQ(refused("get_note_versions", {{"id", "nope"}}), "未找到记录: nope");
    EXPECT_EQ(refused("restore_note_version", {{"id", "nope"}}), "未找到记录: nope");
}

// The versions saved before the backup come back with the restore, even after the skill was
// deleted and a later version added.
TEST_F(Versions, ABackupCarriesThemAndAPasswordChangeKeepsThemReadable) {
    set_notes(rust_, "一");
    set_notes(rust_, "二");
    const json kept = ok("get_note_versions", {{"id", rust_}});
    const json backup = ok("create_backup");
    set_notes(rust_, "三");
    ok("delete_skill", {{"id", rust_}});
    EXPECT_EQ(ok("restore_backup", {{"id", backup["id"]}}),
              (json{{"categories", 2}, {"skills", 3}}));
    EXPECT_EQ(ok("get_note_versions", {{"id", rust_}}), kept);

    // After a password change and a new unlock, the versions still open and are unchanged.
    ok("change_master_password", {{"password", "pw"}, {"new_password", "新的"}});
    ok("lock");
    ok("unlock", {{"password", "新的"}});
    EXPECT_EQ(ok("get_note_versions", {{"id", rust_}}), kept);

    // Wiping the data removes the versions along with the skill, so after a fresh setup the skill
    // id is unknown.
    ok("wipe_all_data");
    ok("setup_master_password", {{"password", "pw"}});
    EXPECT_EQ(refused("get_note_versions", {{"id", rust_}}), "未找到记录: " + rust_);
}

}  // namespace
}  // namespace lumenvine
