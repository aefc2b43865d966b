// The Effect column says what each command does: every row is run on a fresh data directory and
// what it did is compared with its column.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_driver.hpp"
#include "commands/dispatcher.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

using json = nlohmann::json;

// Master password of every directory here. It is also passed back by the unlock, setup and
// wipe-recovery cases.
constexpr std::string_view password = "pw";

// A directory holding one category and one skill, and a sync folder to join.
struct Fixture {
    // Each Fixture makes its own data directory and its own sync folder.
    test::AppDriver app{"effect", password};
    test::TempDir folder{"effect-folder"};
    json category;
    json skill;

    // One category and one skill with notes n1, so update, delete, note-version and practice cases
    // have records to act on.
    Fixture() {
        category = app.ok("create_category", {{"req", {{"name", "c"}}}});
        skill =
            app.ok("create_skill",
                   {{"req", {{"category_id", category["id"]}, {"name", "s"}, {"notes", "n1"}}}});
    }
    // A full copy of the skill with one field replaced, sent whole as an update request.
    json skill_with(std::string_view field, std::string_view value) const {
        json changed = skill;
        changed[std::string(field)] = value;
        return changed;
    }
    // Makes a new set in the folder with sync password sp. change_sync_password later depends on
    // that password.
    void join() {
        app.ok("set_sync_folder",
               {{"path", folder.path().string()}, {"password", "sp"}, {"create", true}});
    }
    // A 30-minute session on the fixture's skill. The created session is returned so it can be
    // edited or deleted.
    json log_practice() {
        return app.ok("log_practice", {{"req", {{"skill_id", skill["id"]}, {"minutes", 30}}}});
    }
    // The records sync sends.
    json records() {
        // Three lists in one array. Comparing it before and after a command is the only way writes
        // are told apart from none, so a change outside these lists reads as no change.
        return {app.ok("get_categories"), app.ok("get_skills"), app.ok("get_requirements")};
    }
};

// Prepares the directory for one command and gives its arguments.
using Prepare = std::function<json(Fixture&)>;

const json nothing = json::object();
// Fixed arguments wrapped as a Prepare that leaves the directory as built.
Prepare args(json value) {
    return [value](Fixture&) { return value; };
}

// One case per command name. A command in the table with no case fails the test; a case whose name
// is in no table row is never run.
std::vector<std::pair<std::string_view, Prepare>> cases() {
    const Prepare joined = [](Fixture& f) {
        f.join();
        return nothing;
    };
    // Deletes the skill, then takes the id from the deleted list, since that entry's id is what
    // restore and forget take.
    const Prepare one_deleted = [](Fixture& f) {
        f.app.ok("delete_skill", {{"id", f.skill["id"]}});
        return json{{"id", f.app.ok("list_deleted").at(0)["id"]}};
    };
    // Locking first gives unlock something to do. The password is returned as unlock's argument.
    const Prepare locked = [](Fixture& f) {
        f.app.ok("lock");
        return json{{"password", password}};
    };
    // Wiping leaves the directory locked with no master password, which setup and
    // restore_wipe_recovery need.
    const Prepare wiped = [](Fixture& f) {
        f.app.ok("wipe_all_data");
        return json{{"password", password}};
    };
    return {
        {"check_has_master_password", args(nothing)},
        {"setup_master_password", wiped},
        {"unlock", locked},
        {"lock", args(nothing)},
        {"is_unlocked", args(nothing)},
        {"get_categories", args(nothing)},
        {"create_category", args({{"req", {{"name", "new"}}}})},
        {"update_category",
         [](Fixture& f) {
             return json{{"req", {{"id", f.category["id"]}, {"name", "other"}}}};
         }},
        {"delete_category",
         [](Fixture& f) {
             return json{{"id", f.category["id"]}};
         }},
        {"get_skills", args(nothing)},
        {"create_skill",
         [](Fixture& f) {
             return json{{"req", {{"category_id", f.category["id"]}, {"name", "s2"}}}};
         }},
        {"update_skill",
         [](Fixture& f) {
             return json{{"req", f.skill_with("name", "t")}};
         }},
        {"delete_skill",
         [](Fixture& f) {
             return json{{"id", f.skill["id"]}};
         }},
        {"get_dashboard", args(nothing)},
        {"get_settings", args(nothing)},
        {"save_settings", args({{"settings", {{"auto_lock_minutes", 30}, {"max_level", 7}}}})},
        {"export_data", args(nothing)},
        {"wipe_all_data", args(nothing)},
        {"import_data",
         [](Fixture& f) {
             // Exported before the skill is deleted, so importing brings a change back.
             const json document = f.app.ok("export_data");
             f.app.ok("delete_skill", {{"id", f.skill["id"]}});
             return json{{"document", document}};
         }},
        {"get_skill_history",
         [](Fixture& f) {
             return json{{"id", f.skill["id"]}};
         }},
        {"change_master_password", args({{"password", password}, {"new_password", "pw2"}})},
        {"get_progress_overview", args({{"utc_offset_minutes", 0}})},
        {"set_sync_folder",
         [](Fixture& f) {
             return json{{"path", f.folder.path().string()}, {"password", "sp"}, {"create", true}};
         }},
        {"leave_sync_folder", joined},
        {"sync_now", joined},
        {"get_sync_status", joined},
        {"get_preferences", args(nothing)},
        {"save_preferences", args({{"preferences", {{"language", "en"}}}})},
        {"create_backup", args(nothing)},
        {"list_backups", args(nothing)},
        {"restore_backup",
         [](Fixture& f) {
             // The backup precedes a later category, so restoring it changes the records.
             f.app.ok("create_backup");
             const json id = f.app.ok("list_backups").at(0)["id"];
             f.app.ok("create_category", {{"req", {{"name", "later"}}}});
             return json{{"id", id}};
         }},
        {"list_deleted", args(nothing)},
        {"restore_deleted", one_deleted},
        {"forget_deleted", one_deleted},
        {"get_sync_revision", joined},
        {"get_note_versions",
         [](Fixture& f) {
             return json{{"id", f.skill["id"]}};
         }},
        {"restore_note_version",
         [](Fixture& f) {
             // Changing notes from n1 to n2 stores a version. The last one listed is restored.
             f.app.ok("update_skill", {{"req", f.skill_with("notes", "n2")}});
             return json{
                 {"id", f.app.ok("get_note_versions", {{"id", f.skill["id"]}}).back()["id"]}};
         }},
        {"get_integrity_report", args(nothing)},
        {"get_wipe_recovery", args(nothing)},
        {"restore_wipe_recovery", wiped},
        {"discard_wipe_recovery", args(nothing)},
        {"wipe_everything", args({{"password", password}})},
        {"change_sync_password",
         [](Fixture& f) {
             f.join();
             return json{{"password", "sp"}, {"new_password", "sp2"}};
         }},
        {"create_recovery_code", args(nothing)},
        {"unlock_with_recovery_code",
         [](Fixture& f) {
             // The code is made while unlocked, then the app is locked so the unlock shows.
             const json code = f.app.ok("create_recovery_code")["code"];
             f.app.ok("lock");
             return json{{"code", code}, {"new_password", "pw3"}};
         }},
        {"set_device_name",
         [](Fixture& f) {
             f.join();
             return json{{"name", "laptop"}};
         }},
        {"merge_categories",
         [](Fixture& f) {
             // A second category to merge into, made during preparation so it is in before.
             const json target = f.app.ok("create_category", {{"req", {{"name", "target"}}}});
             return json{{"id", f.category["id"]}, {"target_id", target["id"]}};
         }},
        {"move_skills",
         [](Fixture& f) {
             const json target = f.app.ok("create_category", {{"req", {{"name", "target"}}}});
             return json{{"ids", json::array({f.skill["id"]})}, {"category_id", target["id"]}};
         }},
        {"delete_skills",
         [](Fixture& f) {
             return json{{"ids", json::array({f.skill["id"]})}};
         }},
        {"get_changes", args({{"since", 0}})},
        {"get_requirements", args(nothing)},
        {"set_requirements",
         [](Fixture& f) {
             // A second skill is needed as the requirement, at min level 2.
             const json other = f.app.ok(
                 "create_skill", {{"req", {{"category_id", f.category["id"]}, {"name", "t"}}}});
             return json{{"req",
                          {{"skill_id", f.skill["id"]},
                           {"requirements",
                            json::array({{{"skill_id", other["id"]}, {"min_level", 2}}})}}}};
         }},
        {"log_practice",
         [](Fixture& f) {
             return json{{"req", {{"skill_id", f.skill["id"]}, {"minutes", 30}}}};
         }},
        {"update_practice",
         [](Fixture& f) {
             // Logs 30 minutes, then asks to change it to 45, so the update alters a stored
             // session.
             json session = f.log_practice();
             session["minutes"] = 45;
             return json{{"req", session}};
         }},
        {"delete_practice",
         [](Fixture& f) {
             return json{{"id", f.log_practice()["id"]}};
         }},
        {"get_practice",
         [](Fixture& f) {
             return json{{"id", f.skill["id"]}};
         }},
        {"start_practice",
         [](Fixture& f) {
             return json{{"id", f.skill["id"]}};
         }},
        {"stop_practice",
         [](Fixture& f) {
             // stop needs a running practice, started here.
             f.app.ok("start_practice", {{"id", f.skill["id"]}});
             return json{{"note", "n"}};
         }},
        {"cancel_practice",
         [](Fixture& f) {
             f.app.ok("start_practice", {{"id", f.skill["id"]}});
             return nothing;
         }},
        {"get_running_practice", args(nothing)},
        {"save_skill_plan",
         [](Fixture& f) {
             return json{{"req",
                          {{"skill_id", f.skill["id"]},
                           {"weekly_minutes", 120},
                           {"due_date", "2030-01-01"},
                           {"rhythm_days", 2}}}};
         }},
        {"get_skill_plans", args(nothing)},
        {"get_practice_overview", args({{"utc_offset_minutes", 60}})},
        {"skip_practice_day",
         [](Fixture& f) {
             return json{{"req", {{"skill_id", f.skill["id"]}, {"date", "2024-03-01"}}}};
         }},
        {"unskip_practice_day",
         [](Fixture& f) {
             // Skipping first gives unskip a day to undo.
             const json req{{"skill_id", f.skill["id"]}, {"date", "2024-03-01"}};
             f.app.ok("skip_practice_day", {{"req", req}});
             return json{{"req", req}};
         }},
    };
}

TEST(CommandEffect, EveryRowDoesWhatItsEffectSays) {
    const auto all = cases();
    // Walks the command table itself, so every registered command is checked against its effect.
    for (const CommandInfo& command : command_table()) {
        SCOPED_TRACE(command.name);
        const auto found =
            std::ranges::find(all, command.name, [](const auto& c) { return c.first; });
        ASSERT_NE(found, all.end()) << "give the command a case here";
        // A fresh directory per command, so no case sees another's changes.
        Fixture f;
        const json arguments = found->second(f);
        // A locked directory's records are not read, so before stays null there.
        const bool was_unlocked = f.app.ok("is_unlocked").get<bool>();
        const json before = was_unlocked ? f.records() : json();
        // Every command must succeed with its prepared arguments before its effect is judged.
        f.app.ok(command.name, arguments);
        const bool is_unlocked = f.app.ok("is_unlocked").get<bool>();
        switch (command.effect) {
            // A write must leave the app unlocked and change at least one of the three lists.
            case Effect::writes:
                ASSERT_TRUE(is_unlocked);
                EXPECT_NE(f.records(), before);
                break;
            // A wipe locks the app and leaves no master password.
            case Effect::wipes:
                EXPECT_FALSE(is_unlocked);
                EXPECT_EQ(f.app.ok("check_has_master_password"), false);
                break;
            case Effect::unlocks:
                EXPECT_FALSE(was_unlocked);
                EXPECT_TRUE(is_unlocked);
                break;
            case Effect::locks:
                EXPECT_TRUE(was_unlocked);
                EXPECT_FALSE(is_unlocked);
                break;
            // The lock state stays as it was, and when readable, the records stay equal.
            case Effect::none:
                ASSERT_EQ(is_unlocked, was_unlocked);
                if (is_unlocked) {
                    EXPECT_EQ(f.records(), before);
                }
                break;
        }
    }
}

// The column reaches sync: a write goes out with the round it brings about, unasked.
TEST(CommandEffect, AWriteIsSentWithoutAskingForASync) {
    test::AppDriver a{"effect-a", password};
    test::AppDriver b{"effect-b", password};
    const test::TempDir folder{"effect-set"};
    const json join{{"path", folder.path().string()}, {"password", "sp"}};
    a.ok("set_sync_folder", join);
    b.ok("set_sync_folder", join);
    // last_sync right after joining. A different value means a round has run since.
    const json joined_at = b.ok("get_sync_status")["last_sync"];
    // b writes and never calls sync_now.
    const json category = b.ok("create_category", {{"req", {{"name", "sent"}}}});
    // The round follows the write after a few seconds; the deadline only stops a broken run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 50 ms until last_sync changes or the deadline passes. A timeout falls through to
    // the check below, which then fails.
    while (b.ok("get_sync_status")["last_sync"] == joined_at &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // a fetches the round b sent, then must hold the category by id.
    a.ok("sync_now");
    const json categories = a.ok("get_categories");
    EXPECT_TRUE(
        std::ranges::any_of(categories, [&](const json& c) { return c["id"] == category["id"]; }));
}

}  // namespace
}  // namespace lumenvine
