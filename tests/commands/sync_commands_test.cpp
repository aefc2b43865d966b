// Two backends with their own data directories, each syncing with its own copy of one folder;
// the test carries the files between the copies as a sync tool would: shuffled, twice, cut short
// and under renamed names. Everything goes through the command table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/startup.hpp"
#include "support/files.hpp"
#include "support/stored_bytes.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Backend {
    test::TempDir data{"sync-backend"};
    test::TempDir folder{"sync-folder"};
    std::unique_ptr<AppState> state;

    explicit Backend(std::string_view password) {
        auto opened = open_app_state(data.path());
        EXPECT_TRUE(opened) << opened.error().debug();
        state = std::move(*opened);
        call("setup_master_password", json{{"password", password}});
    }

    json call(std::string_view command, const json& args = json::object()) {
        const Reply reply = dispatch(*state, command, args.dump());
        EXPECT_EQ(reply.status, Reply::Status::ok) << command << ": " << reply.json;
        return json::parse(reply.json);
    }
    Reply try_call(std::string_view command, const json& args = json::object()) {
        return dispatch(*state, command, args.dump());
    }

    std::string create_category(const std::string& name) {
        return call("create_category", {{"req", {{"name", name}}}})["id"];
    }
    std::string create_skill(const std::string& category, const std::string& name) {
        return call("create_skill", {{"req", {{"category_id", category}, {"name", name}}}})["id"];
    }
    json skill(const std::string& id) {
        for (const json& s : call("get_skills")) {
            if (s["id"] == id) {
                return s;
            }
        }
        return nullptr;
    }
    void update_skill(json s) { call("update_skill", {{"req", std::move(s)}}); }
    // Everything a user sees, history included; records by id (two categories made apart may
    // share a place in the order).
    json everything() {
        json all{{"categories", call("get_categories")}, {"skills", call("get_skills")}};
        for (const char* list : {"categories", "skills"}) {
            std::sort(all[list].begin(), all[list].end(),
                      [](const json& x, const json& y) { return x["id"] < y["id"]; });
        }
        for (const json& s : all["skills"]) {
            all["history"][s["id"].get<std::string>()] =
                call("get_skill_history", {{"id", s["id"]}});
        }
        return all;
    }
};

class TwoBackends : public ::testing::Test {
protected:
    Backend a{"pw-a"};
    Backend b{"pw-b"};
    std::mt19937 random{11};

    void SetUp() override {
        EXPECT_EQ(
            a.call("set_sync_folder", {{"path", a.folder.path().string()}, {"password", "pw-a"}}),
            json({{"devices", 1}}));
    }

    // The sync tool: what one copy of the folder lacks, shuffled, each file first cut short
    // and beside a renamed copy, then whole; some files twice.
    void carry(const Backend& from, const Backend& to, bool cut_first = true) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(from.folder.path())) {
            if (entry.is_regular_file()) {
                files.push_back(fs::relative(entry.path(), from.folder.path()));
            }
        }
        std::shuffle(files.begin(), files.end(), random);
        for (const fs::path& file : files) {
            const fs::path target = to.folder.path() / file;
            if (fs::exists(target)) {
                continue;
            }
            const std::string bytes = test::read_file(from.folder.path() / file);
            test::write_file(target.parent_path() /
                                 (target.stem().string() + " (1)" + target.extension().string()),
                             bytes);
            test::write_file(target, cut_first ? bytes.substr(0, bytes.size() / 2) : bytes);
        }
    }
    // The transfers finish: each file that arrived short is completed.
    void finish_carry(const Backend& from, const Backend& to) {
        for (const auto& entry : fs::recursive_directory_iterator(from.folder.path())) {
            if (!entry.is_regular_file()) {
                continue;
            }
            const fs::path target =
                to.folder.path() / fs::relative(entry.path(), from.folder.path());
            if (!fs::exists(target) || fs::file_size(target) < entry.file_size()) {
                test::write_file(target, test::read_file(entry.path()));
            }
        }
    }
    void exchange() {
        a.call("sync_now");
        b.call("sync_now");
        carry(a, b);
        carry(b, a);
        a.call("sync_now");  // meets the cut files: skipped, retried
        b.call("sync_now");
        finish_carry(a, b);
        finish_carry(b, a);
        a.call("sync_now");
        b.call("sync_now");
    }

    void join_b() {
        a.call("sync_now");
        finish_carry(a, b);
        const Reply wrong = b.try_call("set_sync_folder",
                                       {{"path", b.folder.path().string()}, {"password", "pw-b"}});
        EXPECT_EQ(wrong.json, "\"主密码错误\"") << "joining takes the set's password";
        EXPECT_EQ(
            b.call("set_sync_folder", {{"path", b.folder.path().string()}, {"password", "pw-a"}}),
            json({{"devices", 2}}));
    }
};

TEST_F(TwoBackends, ConvergeKeepingEverySidesWork) {
    const std::string code = a.create_category("编程");
    const std::string rust = a.create_skill(code, "Rust");
    const std::string music = b.create_category("音乐");
    b.create_skill(music, "钢琴");
    join_b();
    exchange();
    ASSERT_EQ(a.everything(), b.everything());
    EXPECT_EQ(a.call("get_skills").size(), 2U);

    // Different fields of one skill on each side, and the same field.
    json on_a = a.skill(rust);
    on_a["name"] = "Rust 2024";
    a.update_skill(on_a);
    json on_b = b.skill(rust);
    on_b["level"] = 4;
    b.update_skill(on_b);
    exchange();
    EXPECT_EQ(a.everything(), b.everything());
    EXPECT_EQ(a.skill(rust)["name"], "Rust 2024");
    EXPECT_EQ(a.skill(rust)["level"], 4);
    EXPECT_EQ(a.call("get_skill_history", {{"id", rust}}).size(), 2U) << "both sides' rows";

    const json status = a.call("get_sync_status");
    EXPECT_EQ(status["folder"], a.folder.path().string());
    EXPECT_TRUE(status["last_sync"].is_string());
    EXPECT_EQ(status["devices"], 2);
}

TEST_F(TwoBackends, ADeleteHoldsAgainstOlderEditsAndYieldsToANewerOne) {
    const std::string c = a.create_category("c");
    const std::string s = a.create_skill(c, "s");
    const std::string t = a.create_skill(c, "t");
    join_b();
    exchange();

    // Each step a little after the one before, so the stamps' wall times say which came first.
    const auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    json older = b.skill(s);
    older["notes"] = "older edit";
    b.update_skill(older);
    b.call("sync_now");
    later();
    a.call("delete_skill", {{"id", s}});
    a.call("sync_now");
    later();
    a.call("delete_skill", {{"id", t}});
    a.call("sync_now");
    later();
    json newer = b.skill(t);
    newer["notes"] = "newer edit";
    b.update_skill(newer);
    exchange();

    EXPECT_TRUE(a.skill(s).is_null());
    EXPECT_TRUE(b.skill(s).is_null());
    EXPECT_EQ(a.skill(t)["notes"], "newer edit");
    EXPECT_EQ(a.everything(), b.everything());
}

// A received batch that deletes rows here is applied only after a backup, and restoring that
// backup gives the rows back; a batch that only edits makes none. The page's revision moves
// after each sync that changed something here.
TEST_F(TwoBackends, ABatchThatDeletesIsAppliedAfterABackupThatGivesTheRowsBack) {
    const std::string c = a.create_category("c");
    const std::string s = a.create_skill(c, "s");
    join_b();
    exchange();
    const json kept = b.everything();
    const auto backups = [&] { return b.call("list_backups").size(); };
    const auto revision = [&] { return b.call("get_sync_revision")["revision"].get<int>(); };

    json edit = a.skill(s);
    edit["notes"] = "edited on a";
    a.update_skill(edit);
    a.call("sync_now");
    finish_carry(a, b);
    std::size_t before = backups();
    int seen = revision();
    EXPECT_GT(b.call("sync_now")["received"], 0);
    EXPECT_EQ(b.skill(s)["notes"], "edited on a");
    EXPECT_EQ(backups(), before) << "nothing deleted, no backup";
    EXPECT_EQ(revision(), seen + 1);
    EXPECT_EQ(b.call("sync_now")["received"], 0);
    EXPECT_EQ(revision(), seen + 1) << "nothing new arrived";

    const json edited = b.everything();
    a.call("delete_category", {{"id", c}});
    a.call("sync_now");
    finish_carry(a, b);
    before = backups();
    b.call("sync_now");
    EXPECT_TRUE(b.call("get_categories").empty());
    EXPECT_TRUE(b.skill(s).is_null());
    ASSERT_EQ(backups(), before + 1);
    EXPECT_EQ(revision(), seen + 2);

    const std::string newest = b.call("list_backups")[0]["id"];
    const json restored = b.call("restore_backup", {{"id", newest}});
    EXPECT_EQ(restored, json({{"categories", 1}, {"skills", 1}}));
    EXPECT_EQ(b.everything(), edited);
    EXPECT_NE(edited, kept);

    // What the restore brought back is B's newest word: it travels back to A.
    b.call("sync_now");
    finish_carry(b, a);
    a.call("sync_now");
    EXPECT_EQ(a.skill(s)["notes"], "edited on a");
    EXPECT_EQ(a.call("get_categories").size(), 1U);
}

// More skills than one step of the local read: every one travels, and edits of the first and
// the last both do.
TEST_F(TwoBackends, ATreeLargerThanOneReadStepTravelsWhole) {
    const auto uuid = [](int n) {
        char text[40];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
        return std::string(text);
    };
    json doc{{"categories", json::array({{{"id", uuid(1)},
                                          {"name", "c"},
                                          {"icon", "📚"},
                                          {"color", "#30b0c7"},
                                          {"sort_order", 1},
                                          {"created_at", "2026-01-01T00:00:00+00:00"}}})},
             {"skills", json::array()}};
    for (int n = 0; n < 2000; ++n) {
        doc["skills"].push_back({{"id", uuid(10'000 + n)},
                                 {"category_id", uuid(1)},
                                 {"name", "skill " + std::to_string(n)},
                                 {"level", 1},
                                 {"progress", 0},
                                 {"target_level", 5},
                                 {"notes", ""},
                                 {"started_at", "2026-01-01T00:00:00+00:00"},
                                 {"updated_at", "2026-01-01T00:00:00+00:00"}});
    }
    a.call("import_data", {{"document", doc.dump()}});
    join_b();
    exchange();
    EXPECT_EQ(b.call("get_skills").size(), 2000U);

    const std::string first = uuid(10'000);
    const std::string last = uuid(11'999);
    for (const std::string& id : {first, last}) {
        json edit = a.skill(id);
        edit["level"] = 4;
        a.update_skill(edit);
    }
    exchange();
    EXPECT_EQ(b.skill(first)["level"], 4);
    EXPECT_EQ(b.skill(last)["level"], 4);
    EXPECT_EQ(a.everything(), b.everything());
}

TEST_F(TwoBackends, AnEmptiedFolderDeletesNothingAndTheFolderHoldsNoTypedText) {
    const std::string c = a.create_category("MARKER-分类");
    a.create_skill(c, "MARKER-skill");
    join_b();
    exchange();
    for (const Backend* side : {&a, &b}) {
        for (const auto& entry : fs::recursive_directory_iterator(side->folder.path())) {
            const std::string bytes = entry.is_regular_file() ? test::read_file(entry.path()) : "";
            EXPECT_EQ(bytes.find("MARKER"), std::string::npos) << entry.path();
            EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos) << entry.path();
        }
    }
    const json before = b.everything();
    for (const auto& entry : fs::directory_iterator(b.folder.path())) {
        fs::remove_all(entry.path());
    }
    b.call("sync_now");
    EXPECT_EQ(b.everything(), before);

    // Every file read again: nothing changes.
    finish_carry(a, b);
    EXPECT_EQ(b.call("sync_now")["received"], 0) << "already applied";
    EXPECT_EQ(b.everything(), before);

    EXPECT_EQ(b.call("leave_sync_folder"), nullptr);
    // The page reads the nulls as "no folder" and "never synced".
    EXPECT_EQ(b.try_call("get_sync_status").json,
              R"({"folder":null,"last_sync":null,"devices":0,"skipped":0})");
}

// A record whose stored value fails its check here is neither sent nor taken for deleted; the
// other device keeps it, and its next edit arriving here seals it anew. Notes replaced by what
// arrives are kept as versions.
TEST_F(TwoBackends, ADamagedRecordIsNeitherSentNorDeleted) {
    const std::string c = a.create_category("c");
    const std::string s = a.create_skill(c, "s");
    const std::string t = a.create_skill(c, "t");
    join_b();
    exchange();
    test::flip_stored_byte(a.data.path() / "lumenvine.db", "skills", "name", t, 20);
    EXPECT_EQ(a.call("sync_now")["sent"], 0);
    EXPECT_EQ(a.call("get_integrity_report").size(), 1U);

    json edit = a.skill(s);
    edit["notes"] = "edited on a";
    a.update_skill(edit);
    exchange();
    EXPECT_EQ(b.skill(s)["notes"], "edited on a");
    EXPECT_FALSE(b.skill(t).is_null()) << "no delete went out";
    EXPECT_TRUE(a.skill(t).is_null());

    json from_b = b.skill(t);
    from_b["notes"] = "edited on b";
    b.update_skill(from_b);
    from_b = b.skill(s);
    from_b["notes"] = "edited on b too";
    b.update_skill(from_b);
    exchange();
    EXPECT_EQ(a.skill(t)["notes"], "edited on b");
    EXPECT_EQ(a.call("get_integrity_report"), json::array());
    EXPECT_EQ(a.everything(), b.everything());
    const json versions = a.call("get_note_versions", {{"id", s}});
    ASSERT_EQ(versions.size(), 1U);
    EXPECT_EQ(versions[0]["notes"], "edited on a");
}

// The local read goes in steps of 1,000 skills: a damaged one that ends a step must not end the
// read, or every skill after it would look deleted.
TEST_F(TwoBackends, ADamagedSkillAtTheEndOfAReadStepHidesNoneAfterIt) {
    const auto uuid = [](int n) {
        char text[40];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
        return std::string(text);
    };
    json doc{{"categories", json::array({{{"id", uuid(1)},
                                          {"name", "c"},
                                          {"icon", "📚"},
                                          {"color", "#30b0c7"},
                                          {"sort_order", 1},
                                          {"created_at", "2026-01-01T00:00:00+00:00"}}})},
             {"skills", json::array()}};
    for (int n = 0; n < 1500; ++n) {
        doc["skills"].push_back({{"id", uuid(10'000 + n)},
                                 {"category_id", uuid(1)},
                                 {"name", "skill " + std::to_string(n)},
                                 {"level", 1},
                                 {"progress", 0},
                                 {"target_level", 5},
                                 {"notes", ""},
                                 {"started_at", "2026-01-01T00:00:00+00:00"},
                                 {"updated_at", "2026-01-01T00:00:00+00:00"}});
    }
    a.call("import_data", {{"document", doc.dump()}});
    join_b();
    exchange();
    test::flip_stored_byte(a.data.path() / "lumenvine.db", "skills", "name", uuid(10'999), 20);
    EXPECT_EQ(a.call("sync_now")["sent"], 0);
    exchange();
    EXPECT_EQ(b.call("get_skills").size(), 1500U);
    EXPECT_EQ(a.call("get_skills").size(), 1499U);
}

}  // namespace
}  // namespace lumenvine
