// get_changes as the page uses it: a copy of the records kept only from its answers must equal
// the lists after every kind of writer, whichever connection it writes through.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app_driver.hpp"
#include "commands/dispatcher.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

using nlohmann::json;
using test::AppDriver;

// What the page holds: records by id, brought up to date from get_changes alone.
struct Mirror {
    // Revision of the last answer applied. At 0 nothing has been seen yet, and asking since 0
    // answers with full set to true.
    std::int64_t revision = 0;
    std::map<std::string, json> categories;
    std::map<std::string, json> skills;

    // Applies one get_changes answer in a fixed order. A full answer first empties both maps, then
    // deleted ids are erased, then the sent records are stored by id. An id both deleted and sent
    // in one answer therefore ends up present.
    void apply(const json& changes) {
        ASSERT_TRUE(changes.is_object()) << changes;
        // Equal revisions are allowed, because an answer with nothing changed keeps the revision
        // it was asked from, as the last catch_up of the first test expects.
        EXPECT_GE(changes["revision"].get<std::int64_t>(), revision) << "the revision went back";
        if (changes["full"] == true) {
            categories.clear();
            skills.clear();
        }
        // Each deleted id is erased from both maps because the answer does not say whether it was
        // a category or a skill. Erasing a key that is not held does nothing.
        for (const json& id : changes["deleted"]) {
            categories.erase(id.get<std::string>());
            skills.erase(id.get<std::string>());
        }
        for (const json& c : changes["categories"]) {
            // A record sent again replaces the held one whole, not field by field, so a field the
            // answer drops would be lost and show up in expect_mirrors_lists.
            categories[c["id"].get<std::string>()] = c;
        }
        for (const json& s : changes["skills"]) {
            skills[s["id"].get<std::string>()] = s;
        }
        // Stored only after the records are applied, so the next catch_up asks from this answer's
        // revision.
        revision = changes["revision"].get<std::int64_t>();
    }
    // Asks for what changed since the last answer; answers it.
    json catch_up(AppDriver& app) {
        // since is the stored revision, so each call asks only for what came after the previous
        // answer.
        const json changes = app.ok("get_changes", {{"since", revision}});
        apply(changes);
        return changes;
    }
};

// Keys a list by id so it compares with a Mirror map whatever the list order. With a duplicate id,
// the later record wins.
std::map<std::string, json> by_id(const json& list) {
    std::map<std::string, json> out;
    for (const json& record : list) {
        out[record["id"].get<std::string>()] = record;
    }
    return out;
}

// Compares whole JSON values record for record, so a stale or missing field in any answer fails
// here, not only a missing id.
void expect_mirrors_lists(AppDriver& app, const Mirror& mirror) {
    EXPECT_EQ(mirror.categories, by_id(app.ok("get_categories")));
    EXPECT_EQ(mirror.skills, by_id(app.ok("get_skills")));
}

std::string create_category(AppDriver& app, const std::string& name) {
    // Returns only the new record's id, read from the created record the command answers with.
    return app.ok("create_category", {{"req", {{"name", name}}}})["id"];
}
std::string create_skill(AppDriver& app, const std::string& category, const std::string& name) {
    return app.ok("create_skill", {{"req", {{"category_id", category}, {"name", name}}}})["id"];
}

// A tree of two categories with two skills each.
void fill(AppDriver& app, const std::string& tag) {
    // Makes 2 categories and 4 skills. The tag prefixes every name so a second fill on the same
    // directory adds new names instead of repeating them.
    for (const char* name : {"甲", "乙"}) {
        const std::string c = create_category(app, tag + name);
        create_skill(app, c, tag + "一");
        create_skill(app, c, tag + "二");
    }
}

// A plain connection beside the app's, as another writer of the file.
struct Beside {
    // Owned handle, closed in the destructor. Copying is deleted so the handle is closed once.
    sqlite3* db = nullptr;
    explicit Beside(const std::filesystem::path& file) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // When the app's connection holds the file, this waits up to 5000 ms instead of failing at
        // once with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
    }
    ~Beside() { sqlite3_close(db); }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    // Runs SQL with no row callback, and records a test failure carrying the connection's error
    // message when the result is not SQLITE_OK.
    void exec(const std::string& sql) const {
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
    }
};

// A named write step, run on a directory the test has already filled with the empty-tag tree.
struct Writer {
    const char* name;
    std::function<void(AppDriver&)> write;
};

// Every writer of records; each leaves something for the copy to learn.
const Writer writers[] = {
    {"create", [](AppDriver& app) { fill(app, "新"); }},
    {"update",
     [](AppDriver& app) {
         // Two skill fields change and the second category is renamed, so the answer must carry
         // one skill and one category.
         json skill = app.ok("get_skills")[0];
         skill["notes"] = "改过";
         skill["level"] = 4;
         app.ok("update_skill", {{"req", skill}});
         const json category = app.ok("get_categories")[1];
         app.ok("update_category", {{"req", {{"id", category["id"]}, {"name", "改名"}}}});
     }},
    {"delete skill",
     [](AppDriver& app) {
         app.ok("delete_skill", {{"id", app.ok("get_skills")[0]["id"]}});
     }},
    {"delete category",
     [](AppDriver& app) {
         // The category goes with its skills, so one call leaves both kinds of id in deleted.
         app.ok("delete_category", {{"id", app.ok("get_categories")[0]["id"]}});
     }},
    {"restore deleted",
     [](AppDriver& app) {
         // The revision before this step already held the category. After a delete and a restore
         // it must still come back in the answer, not stay missing from the copy.
         const std::string id = app.ok("get_categories")[0]["id"];
         app.ok("delete_category", {{"id", id}});
         app.ok("restore_deleted", {{"id", id}});
     }},
    {"restore note version",
     [](AppDriver& app) {
         json skill = app.ok("get_skills")[0];
         // Two edits in a row so at least one note version is stored to restore.
         for (const char* notes : {"第一版", "第二版"}) {
             skill["notes"] = notes;
             app.ok("update_skill", {{"req", skill}});
         }
         json versions = app.ok("get_note_versions", {{"id", skill["id"]}});
         ASSERT_FALSE(versions.empty());
         app.ok("restore_note_version", {{"id", versions[0]["id"]}});
     }},
    {"import",
     [](AppDriver& app) {
         // export_data answers with the document as a string, so it is parsed before one skill is
         // renamed and a category is added.
         json document = json::parse(app.ok("export_data").get<std::string>());
         document["skills"][0]["name"] = "导入的";
         document["categories"].push_back({{"id", "4f1c2b9e-8a7d-4c3b-9e2f-1a2b3c4d5e6f"},
                                           {"name", "导入"},
                                           {"icon", "📚"},
                                           {"color", "#30b0c7"},
                                           {"sort_order", 9},
                                           {"created_at", "2026-01-01T00:00:00+00:00"}});
         app.ok("import_data", {{"document", document.dump()}});
     }},
    {"restore backup (its own connection)",
     [](AppDriver& app) {
         // The backup is taken before the delete and the second tree, so restoring it undoes both
         // through a connection other than the one the commands write with.
         const json entry = app.ok("create_backup");
         app.ok("delete_skill", {{"id", app.ok("get_skills")[0]["id"]}});
         fill(app, "后");
         app.ok("restore_backup", {{"id", entry["id"]}});
     }},
    {"another connection",
     [](AppDriver& app) {
         const std::string id = app.ok("get_categories")[0]["id"];
         // Writes straight to the database file beside the app, so get_changes must report writes
         // that no command made.
         const Beside beside(app.dir() / "lumenvine.db");
         beside.exec("UPDATE skill_categories SET sort_order = 40 WHERE id = '" + id + "'");
         // Removing the skills by SQL leaves them to be reported as deleted ids.
         beside.exec("DELETE FROM skills WHERE category_id = '" + id + "'");
     }},
    {"password change (records sealed again)",
     [](AppDriver& app) {
         // Changing the master password seals the records again. The copy must still match, and
         // the answer must not be full.
         app.ok("change_master_password", {{"password", "pw"}, {"new_password", "新的密码"}});
     }},
};

TEST(GetChanges, ACopyKeptFromTheAnswersAloneFollowsEveryWriter) {
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        // A fresh directory per writer, so no writer sees another's leftovers.
        AppDriver app("changes", "pw");
        fill(app, "");
        Mirror mirror;
        EXPECT_EQ(mirror.catch_up(app)["full"], true) << "since 0 is everything";
        expect_mirrors_lists(app, mirror);
        // Kept to check that the writer moved the revision forward.
        const std::int64_t before = mirror.revision;

        writer.write(app);
        const json changes = mirror.catch_up(app);
        EXPECT_GT(mirror.revision, before);
        // A writer's change must come as a delta, not as a resend of everything.
        EXPECT_EQ(changes["full"], false);
        expect_mirrors_lists(app, mirror);

        // Asking again at the latest revision must bring back empty lists and that same revision.
        const json again = mirror.catch_up(app);
        EXPECT_EQ(again, (json{{"revision", mirror.revision},
                               {"categories", json::array()},
                               {"skills", json::array()},
                               {"deleted", json::array()},
                               {"full", false}}))
            << "since the latest revision nothing changed";
    }
}

TEST(GetChanges, ACategoryGoesWithItsSkillsAndTheAnswerHoldsOnlyWhatChanged) {
    AppDriver app("changes", "pw");
    const std::string kept = create_category(app, "留");
    const std::string kept_skill = create_skill(app, kept, "留下");
    const std::string gone = create_category(app, "去");
    const std::string first = create_skill(app, gone, "一");
    const std::string second = create_skill(app, gone, "二");
    Mirror mirror;
    mirror.catch_up(app);

    // Only the category is deleted; its two skills must be reported gone with it.
    app.ok("delete_category", {{"id", gone}});
    const json changes = mirror.catch_up(app);
    EXPECT_TRUE(changes["categories"].empty());
    EXPECT_TRUE(changes["skills"].empty());
    // The answer fixes no order for deleted ids, so both lists are sorted before they are
    // compared.
    std::vector<std::string> deleted = changes["deleted"];
    std::sort(deleted.begin(), deleted.end());
    std::vector<std::string> expected{gone, first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(deleted, expected);

    // After gone is deleted, kept_skill is the only skill left, so index 0 is that skill.
    json skill = app.ok("get_skills")[0];
    skill["progress"] = 60;
    app.ok("update_skill", {{"req", skill}});
    const json edited = mirror.catch_up(app);
    ASSERT_EQ(edited["skills"].size(), 1U);
    // The skill is sent exactly as get_skills gives it.
    EXPECT_EQ(edited["skills"][0], app.ok("get_skills")[0]) << "the record as stored";
    EXPECT_EQ(edited["skills"][0]["id"], kept_skill);
    // Editing a skill does not resend its category.
    EXPECT_TRUE(edited["categories"].empty());
}

TEST(GetChanges, AWipeAndItsRecoveryAreToldAsEverything) {
    AppDriver app("changes", "pw");
    fill(app, "");
    app.ok("create_backup");
    Mirror mirror;
    mirror.catch_up(app);
    const json before = app.ok("get_skills");

    app.ok("wipe_all_data");
    // While wiped, get_changes is refused with the same message as a locked app (compare the lock
    // case further down).
    EXPECT_EQ(app.refused("get_changes", {{"since", mirror.revision}}), "应用已锁定");
    app.ok("restore_wipe_recovery", {{"password", "pw"}});
    // After recovery the copy catches up from its revision before the wipe and must match the
    // lists. get_skills must equal what it was before.
    const json restored = mirror.catch_up(app);
    expect_mirrors_lists(app, mirror);
    EXPECT_EQ(app.ok("get_skills"), before);

    app.ok("wipe_all_data");
    // The second wipe is followed by setup with a new password, so the store starts empty.
    app.ok("setup_master_password", {{"password", "另一个"}});
    const json after_wipe = mirror.catch_up(app);
    // The copy learns of the wipe only through full, which empties both maps.
    EXPECT_EQ(after_wipe["full"], true) << "what went in the wipe is no longer in the log";
    EXPECT_TRUE(mirror.categories.empty());
    EXPECT_TRUE(mirror.skills.empty());
    // The revision does not go back across the wipe, compared with the answer taken after
    // recovery.
    EXPECT_GE(after_wipe["revision"].get<std::int64_t>(), restored["revision"].get<std::int64_t>());
}

TEST(GetChanges, BadRevisionsAreRefusedBeforeTheGate) {
    AppDriver app("changes", "pw");
    // Every argument error shares this prefix, followed by its own reason.
    const std::string prefix = "invalid args `since` for command `get_changes`: ";
    const std::pair<json, std::string> cases[] = {
        {json{{"since", -1}}, "expected an integer from 0, found -1"},
        {json{{"since", 1.5}},
         "expected an integer in the 64-bit signed range, found a number with a fraction or "
         "exponent"},
        {json{{"since", "3"}}, "expected an integer in the 64-bit signed range, found a string"},
        {json{{"since", 18446744073709551615ULL}},
         "expected an integer in the 64-bit signed range, found the integer 18446744073709551615"},
        {json::object(), "command get_changes missing required key since"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.dump());
        EXPECT_EQ(app.refused("get_changes", args), prefix + message);
    }
    // Once locked, a valid since gets the lock message while -1 still gets the argument error, so
    // decoding happens before the lock check.
    app.ok("lock");
    EXPECT_EQ(app.refused("get_changes", {{"since", 0}}), "应用已锁定");
    EXPECT_EQ(app.refused("get_changes", {{"since", -1}}), prefix + cases[0].second)
        << "arguments are decoded before the gate";
}

TEST(GetChanges, ARevisionThisFileNeverGaveIsAnsweredWhole) {
    AppDriver app("changes", "pw");
    fill(app, "");
    // A revision far above any given is answered whole, equal to the lists in their own order.
    const json changes = app.ok("get_changes", {{"since", 1'000'000}});
    EXPECT_EQ(changes["full"], true);
    EXPECT_EQ(changes["skills"], app.ok("get_skills"));
    EXPECT_EQ(changes["categories"], app.ok("get_categories"));
}

TEST(GetChanges, WritesLandingBesideTheReadsAreSeenByALaterOne) {
    AppDriver app("changes", "pw");
    const std::string category = create_category(app, "并");
    Mirror mirror;
    mirror.catch_up(app);
    // Set by the writer thread after its last write. The main thread keeps polling get_changes
    // until then.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const Beside beside(app.dir() / "lumenvine.db");
        // 200 steps: the 100 even i create skills through dispatch, the 100 odd i change
        // sort_order through a separate connection.
        for (int i = 0; i < 200; ++i) {
            // Through the commands and through a connection of its own, in turn.
            if (i % 2 == 0) {
                // dispatch is called from this thread with app.state(), so commands run alongside
                // the main thread's get_changes calls.
                const Reply reply = dispatch(
                    app.state(), "create_skill",
                    json{{"req", {{"category_id", category}, {"name", std::to_string(i)}}}}.dump());
                EXPECT_EQ(reply.status, Reply::Status::ok) << reply.json;
            } else {
                beside.exec("UPDATE skill_categories SET sort_order = " + std::to_string(i) +
                            " WHERE id = '" + category + "'");
            }
        }
        done = true;
    });
    while (!done) {
        // Each answer landing amid writes must keep the revision from going back, as Mirror::apply
        // checks.
        mirror.catch_up(app);
    }
    writer.join();
    // Picks up writes that landed after the last catch_up in the loop.
    mirror.catch_up(app);
    expect_mirrors_lists(app, mirror);
    // One skill per even i, 0 to 198.
    EXPECT_EQ(mirror.skills.size(), 100U);
}

TEST(GetChanges, ASyncRoundsRecordsAreToldOnTheDeviceThatReceivedThem) {
    const test::TempDir folder("changes-folder");
    AppDriver a("changes-a", "pw-a");
    AppDriver b("changes-b", "pw-b");
    fill(a, "甲方");
    // a makes the folder's set and is its only device.
    EXPECT_EQ(a.ok("set_sync_folder", {{"path", folder.path().string()}, {"password", "pw-a"}}),
              json({{"devices", 1}}));
    a.ok("sync_now");
    create_category(b, "乙方");
    Mirror on_b;
    on_b.catch_up(b);
    // b joins with a's sync password after its copy was caught up, so records from the round
    // arrive as a delta. devices becomes 2.
    EXPECT_EQ(b.ok("set_sync_folder", {{"path", folder.path().string()}, {"password", "pw-a"}}),
              json({{"devices", 2}}));
    b.ok("sync_now");
    json changes = on_b.catch_up(b);
    EXPECT_EQ(changes["full"], false);
    // The four skills from a's fill.
    EXPECT_EQ(changes["skills"].size(), 4U);
    expect_mirrors_lists(b, on_b);

    json skill = a.ok("get_skills")[0];
    skill["notes"] = "从甲来";
    a.ok("update_skill", {{"req", skill}});
    // Deleting a's second category takes its two skills with it.
    a.ok("delete_category", {{"id", a.ok("get_categories")[1]["id"]}});
    a.ok("sync_now");
    b.ok("sync_now");
    changes = on_b.catch_up(b);
    // Three ids: the category and its two skills.
    EXPECT_EQ(changes["deleted"].size(), 3U) << changes;
    expect_mirrors_lists(b, on_b);
    // a syncs again to receive b's category. Only then do b's copy and a's lists hold the same
    // records.
    a.ok("sync_now");
    EXPECT_EQ(on_b.skills, by_id(a.ok("get_skills")));
    EXPECT_EQ(on_b.categories, by_id(a.ok("get_categories")));
}

}  // namespace
}  // namespace lumenvine
