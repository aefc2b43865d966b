// Two backends with their own data directories, each syncing with its own copy of one folder;
// the test carries the files between the copies as a sync tool would: shuffled, twice, cut short
// and under renamed names. Everything goes through the command table.

#include "commands/sync_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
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

// A record id that says which record it is: n in the last group.
std::string uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// An export document of one category, uuid(1), and `skills` skills uuid(10'000) on.
json one_category_document(int skills) {
    json doc{{"categories", json::array({{{"id", uuid(1)},
                                          {"name", "c"},
                                          {"icon", "📚"},
                                          {"color", "#30b0c7"},
                                          {"sort_order", 1},
                                          {"created_at", "2026-01-01T00:00:00+00:00"}}})},
             {"skills", json::array()}};
    for (int n = 0; n < skills; ++n) {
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
    return doc;
}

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
    json category(const std::string& id) {
        for (const json& c : call("get_categories")) {
            if (c["id"] == id) {
                return c;
            }
        }
        return nullptr;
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
        EXPECT_EQ(wrong.json, "\"同步密码错误\"") << "joining takes the set's password";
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
    EXPECT_EQ(b.call("list_backups")[0]["reason"], "before_sync_delete");

    const std::string newest = b.call("list_backups")[0]["id"];
    const json restored = b.call("restore_backup", {{"id", newest}});
    EXPECT_EQ(b.call("list_backups")[0]["reason"], "before_restore");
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
    a.call("import_data", {{"document", one_category_document(2000).dump()}});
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

// What one write of the user leaves to be seen.
struct Written {
    enum class Kind { notes, category_name, new_skill, deleted_skill } kind;
    std::string id;
    std::string text;

    void check(Backend& side) const {
        switch (kind) {
            case Kind::notes: {
                // Kept whole; A's notes of the same moment may follow it, below their line.
                ASSERT_FALSE(side.skill(id).is_null());
                const std::string notes = side.skill(id)["notes"];
                EXPECT_TRUE(notes.starts_with(text)) << notes;
                break;
            }
            case Kind::category_name:
                ASSERT_FALSE(side.category(id).is_null());
                EXPECT_EQ(side.category(id)["name"], text);
                break;
            case Kind::new_skill:
                ASSERT_FALSE(side.skill(id).is_null());
                EXPECT_EQ(side.skill(id)["name"], text);
                break;
            case Kind::deleted_skill:
                EXPECT_TRUE(side.skill(id).is_null());
                break;
        }
    }
};

// The user at work on B while B's round runs: one write lands between the round's read of the
// records and its apply, beside A's skill edits, category renames and deletes. In 100 seeded
// trials the write is there after the round, and on both devices after the next rounds.
TEST_F(TwoBackends, AWriteWhileARoundRunsIsNeverLost) {
    a.create_skill(a.create_category("c"), "s");
    join_b();
    std::mutex hook_mutex;
    std::function<void()> during;
    b.state->sync.reset();
    b.state->sync = start_sync_service(*b.state, b.data.path(), [&] {
        std::function<void()> write;
        {
            const std::lock_guard guard(hook_mutex);
            write = std::exchange(during, {});
        }
        if (write) {
            write();
        }
    });
    const auto pick = [&](const json& list) -> json {
        if (list.empty()) {
            return nullptr;
        }
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    const auto settle = [&] {
        b.call("sync_now");
        finish_carry(b, a);
        a.call("sync_now");
        finish_carry(a, b);
        b.call("sync_now");
    };
    int kept_against_delete = 0;
    int merged = 0;
    for (int trial = 0; trial < 100; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::string tag = std::to_string(trial);
        // Enough of a tree that both sides often reach for the same records.
        while (a.call("get_categories").size() < 3) {
            const std::string c = a.create_category("c" + tag);
            a.create_skill(c, "s" + tag);
            a.create_skill(c, "t" + tag);
        }
        a.call("sync_now");
        finish_carry(a, b);
        settle();

        // The other device's change.
        const json theirs_skill = pick(a.call("get_skills"));
        const json theirs_category = pick(a.call("get_categories"));
        const int op =
            theirs_skill.is_null() ? 1 : std::uniform_int_distribution<int>(0, 3)(random);
        switch (op) {
            case 0: {
                json edit = theirs_skill;
                edit["notes"] = "a's notes " + tag;
                edit["level"] = 1 + trial % 5;
                a.update_skill(edit);
                break;
            }
            case 1:
                a.call("update_category",
                       {{"req", {{"id", theirs_category["id"]}, {"name", "a's name " + tag}}}});
                break;
            case 2:
                a.call("delete_category", {{"id", theirs_category["id"]}});
                break;
            default:
                a.call("delete_skill", {{"id", theirs_skill["id"]}});
                break;
        }
        a.call("sync_now");
        finish_carry(a, b);

        // Ours, made while B's round runs, on the records as B holds them before the apply.
        Written written{};
        {
            const std::lock_guard guard(hook_mutex);
            during = [&] {
                // Half the time the very records A just changed.
                const bool same = std::uniform_int_distribution<int>(0, 1)(random) == 1;
                const int kind = std::uniform_int_distribution<int>(0, 3)(random);
                json skill =
                    same && !theirs_skill.is_null() ? b.skill(theirs_skill["id"]) : nullptr;
                if (skill.is_null()) {
                    skill = pick(b.call("get_skills"));
                }
                json category = same ? b.category(theirs_category["id"]) : nullptr;
                if (category.is_null()) {
                    category = pick(b.call("get_categories"));
                }
                if (kind == 0 && !skill.is_null()) {
                    json edit = skill;
                    edit["notes"] = "b's notes " + tag;
                    b.update_skill(edit);
                    written = {Written::Kind::notes, skill["id"], edit["notes"]};
                } else if (kind == 1) {
                    b.call("update_category",
                           {{"req", {{"id", category["id"]}, {"name", "b's name " + tag}}}});
                    written = {Written::Kind::category_name, category["id"], "b's name " + tag};
                } else if (kind == 2 || skill.is_null()) {
                    const std::string id = b.create_skill(category["id"], "b's skill " + tag);
                    written = {Written::Kind::new_skill, id, "b's skill " + tag};
                } else {
                    b.call("delete_skill", {{"id", skill["id"]}});
                    written = {Written::Kind::deleted_skill, skill["id"], ""};
                }
            };
        }
        b.call("sync_now");
        {
            const std::lock_guard guard(hook_mutex);
            ASSERT_FALSE(during) << "the write landed in the round";
        }
        written.check(b);
        const json status = b.call("get_sync_status");
        for (const json& notice : status["notices"]) {
            kept_against_delete += notice["kind"] == "kept_against_delete" ? 1 : 0;
            merged += notice["kind"] == "merged" ? 1 : 0;
        }

        settle();
        written.check(b);
        written.check(a);
        ASSERT_EQ(a.everything(), b.everything());
    }
    EXPECT_GT(kept_against_delete, 0) << "the trials reached a delete against a write";
    EXPECT_GT(merged, 0) << "and notes written on both sides";
}

// A's delete of a skill and its category meets B's edit of the skill made while B's round ran:
// the skill stays with the edit, its category with it, on both devices, and B is told once.
TEST_F(TwoBackends, ADeleteMeetingAWriteInTheRoundKeepsTheWriteAndSaysSo) {
    const std::string c = a.create_category("c");
    const std::string s = a.create_skill(c, "Rust");
    const std::string t = a.create_skill(c, "Go");
    join_b();
    exchange();
    b.state->sync.reset();
    bool wrote = false;
    json running = nullptr;
    b.state->sync = start_sync_service(*b.state, b.data.path(), [&] {
        if (!std::exchange(wrote, true)) {
            running = b.call("get_sync_status")["running"];
            json edit = b.skill(s);
            edit["notes"] = "written during the round";
            b.update_skill(edit);
        }
    });
    a.call("delete_category", {{"id", c}});
    a.call("sync_now");
    finish_carry(a, b);
    b.call("sync_now");
    ASSERT_TRUE(wrote);
    EXPECT_EQ(running, true) << "the status says a round runs";
    EXPECT_EQ(b.skill(s)["notes"], "written during the round");
    EXPECT_TRUE(b.skill(t).is_null()) << "the untouched skill goes as A said";
    EXPECT_EQ(
        b.call("get_sync_status")["notices"],
        json::parse(R"([{"kind":"kept_against_delete","skill_id":")" + s + R"(","name":"Rust"}])"));
    const json after = b.call("get_sync_status");
    EXPECT_EQ(after["notices"], json::array()) << "told once";
    EXPECT_EQ(after["running"], false);

    exchange();
    EXPECT_EQ(a.skill(s)["notes"], "written during the round");
    EXPECT_FALSE(a.category(c).is_null());
    EXPECT_EQ(a.everything(), b.everything());
}

// Each device shows the others its name, the host name until the user gives one; the name
// travels sealed.
TEST_F(TwoBackends, DeviceNamesTravelSealed) {
    a.create_category("c");
    join_b();
    exchange();
    const json names = a.call("get_sync_status")["device_names"];
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(names[0], names[1]) << "both start as this machine's host name";
    EXPECT_FALSE(names[0].get<std::string>().empty());

    EXPECT_EQ(b.try_call("set_device_name", {{"name", "  \t"}}).json,
              R"("同步失败: 设备名称不能为空")");
    EXPECT_EQ(b.try_call("set_device_name", {{"name", std::string(300, 'x')}}).json,
              R"("同步失败: 设备名称过长")");
    EXPECT_EQ(b.call("set_device_name", {{"name", " MARKER 书房 "}}), nullptr);
    EXPECT_EQ(b.call("get_sync_status")["device_names"][0], "MARKER 书房");
    exchange();
    EXPECT_EQ(a.call("get_sync_status")["device_names"], json::array({names[0], "MARKER 书房"}));
    for (const Backend* side : {&a, &b}) {
        for (const auto& entry : fs::recursive_directory_iterator(side->folder.path())) {
            const std::string bytes = entry.is_regular_file() ? test::read_file(entry.path()) : "";
            EXPECT_EQ(bytes.find("MARKER"), std::string::npos) << entry.path();
        }
    }
    EXPECT_EQ(b.call("leave_sync_folder"), nullptr);
    EXPECT_EQ(b.try_call("set_device_name", {{"name", "x"}}).json,
              R"("同步失败: 未设置同步文件夹")");
}

// A's edit of a skill's notes and name meets B's, made while B's round ran: notes touching
// other lines merge, overlapping ones keep B's with A's below a line naming A (in B's language),
// a name keeps B's with A's in the notes; B is told, and both devices end with the same texts.
TEST_F(TwoBackends, TextsWrittenOnBothSidesMerge) {
    const std::string c = a.create_category("c");
    const std::string s = a.create_skill(c, "Rust");
    json start = a.skill(s);
    start["notes"] = "one\ntwo\nthree";
    a.update_skill(start);
    join_b();
    a.call("set_device_name", {{"name", "书房"}});
    exchange();
    b.state->sync.reset();
    std::function<void(json&)> ours;
    b.state->sync = start_sync_service(*b.state, b.data.path(), [&] {
        if (ours) {
            json edit = b.skill(s);
            std::exchange(ours, {})(edit);
            b.update_skill(edit);
        }
    });
    const auto round = [&](const std::function<void(json&)>& theirs,
                           std::function<void(json&)> mine) {
        json edit = a.skill(s);
        theirs(edit);
        a.update_skill(edit);
        a.call("sync_now");
        finish_carry(a, b);
        ours = std::move(mine);
        b.call("sync_now");
        const json status = b.call("get_sync_status");
        EXPECT_EQ(status["notices"],
                  json::parse(R"([{"kind":"merged","skill_id":")" + s + R"(","name":")" +
                              b.skill(s)["name"].get<std::string>() + R"("}])"));
        const json here = b.skill(s);
        exchange();
        EXPECT_EQ(a.skill(s), b.skill(s));
        EXPECT_EQ(b.skill(s)["notes"], here["notes"]) << "the merge went out as it was";
        return here;
    };

    json merged = round([](json& e) { e["notes"] = "ONE\ntwo\nthree"; },
                        [](json& e) { e["notes"] = "one\ntwo\nTHREE"; });
    EXPECT_EQ(merged["notes"], "ONE\ntwo\nTHREE");

    b.call("save_preferences", {{"preferences", {{"language", "en"}}}});
    merged = round([](json& e) { e["notes"] = "from a"; }, [](json& e) { e["notes"] = "from b"; });
    EXPECT_EQ(merged["notes"], "from b\n—— Version from another device (书房) ——\nfrom a");

    b.call("save_preferences", {{"preferences", {{"language", "zh-CN"}}}});
    merged =
        round([](json& e) { e["name"] = "Rust (a)"; }, [](json& e) { e["name"] = "Rust (b)"; });
    EXPECT_EQ(merged["name"], "Rust (b)");
    EXPECT_EQ(merged["notes"],
              "from b\n—— Version from another device (书房) ——\nfrom a\n"
              "—— 另一台设备（书房）的版本 ——\nRust (a)");
}

// Each device edits the same skill's texts before they meet: the device with the later edit
// merges, and both end with what it made. Notes touching other lines merge; overlapping ones keep
// the later text with the other below a line naming its device; a name keeps the later one and
// the other goes into the notes.
TEST_F(TwoBackends, ConcurrentTextEditsMergeTheSameWayOnBothDevices) {
    const std::string c = a.create_category("c");
    const std::string s = a.create_skill(c, "Rust");
    json start = a.skill(s);
    start["notes"] = "one\ntwo\nthree";
    a.update_skill(start);
    join_b();
    a.call("set_device_name", {{"name", "书房"}});
    exchange();
    const auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    const auto both_edit = [&](const std::function<void(json&)>& on_a,
                               const std::function<void(json&)>& on_b) {
        json edit = a.skill(s);
        on_a(edit);
        a.update_skill(edit);
        a.call("sync_now");
        later();
        edit = b.skill(s);
        on_b(edit);
        b.update_skill(edit);
        b.call("sync_now");
        exchange();
        // What B merged goes out with its next sync.
        b.call("sync_now");
        finish_carry(b, a);
        a.call("sync_now");
        EXPECT_EQ(a.skill(s), b.skill(s));
        const json notices = b.call("get_sync_status")["notices"];
        EXPECT_EQ(notices.size(), 1U) << notices;
        EXPECT_EQ(a.call("get_sync_status")["notices"], json::array()) << "the later side merges";
        return b.skill(s);
    };

    EXPECT_EQ(both_edit([](json& e) { e["notes"] = "ONE\ntwo\nthree"; },
                        [](json& e) { e["notes"] = "one\ntwo\nTHREE"; })["notes"],
              "ONE\ntwo\nTHREE");
    EXPECT_EQ(both_edit([](json& e) { e["notes"] = "from a"; },
                        [](json& e) { e["notes"] = "from b"; })["notes"],
              "from b\n—— 另一台设备（书房）的版本 ——\nfrom a");
    const json renamed =
        both_edit([](json& e) { e["name"] = "Rust (a)"; }, [](json& e) { e["name"] = "Rust (b)"; });
    EXPECT_EQ(renamed["name"], "Rust (b)");
    EXPECT_EQ(
        renamed["notes"],
        "from b\n—— 另一台设备（书房）的版本 ——\nfrom a\n—— 另一台设备（书房）的版本 ——\nRust (a)");

    // One edit after the other has been seen is no conflict.
    json edit = a.skill(s);
    edit["notes"] = "plain";
    a.update_skill(edit);
    exchange();
    edit = b.skill(s);
    edit["notes"] = "plainer";
    b.update_skill(edit);
    exchange();
    EXPECT_EQ(a.skill(s)["notes"], "plainer");
    EXPECT_EQ(b.call("get_sync_status")["notices"], json::array());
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
              R"({"folder":null,"last_sync":null,"devices":0,"skipped":0,"notice":null,)"
              R"("error":null,"running":false,"notices":[],"device_names":[]})");
}

// The set's own password through the command table: a master password change leaves the set
// alone, a sync password change reaches the other device only as a request for the new one.
TEST_F(TwoBackends, TheSyncPasswordIsTheSetsOwn) {
    const std::string c = a.create_category("编程");
    join_b();
    exchange();
    const fs::path header = a.folder.path() / "lumenvine-sync" / "set.lvset";
    const std::string before = test::read_file(header);
    a.call("change_master_password", {{"password", "pw-a"}, {"new_password", "pw-a2"}});
    a.call("sync_now");
    EXPECT_EQ(test::read_file(header), before) << "the master password is not the set's";

    EXPECT_EQ(
        a.try_call("change_sync_password", {{"password", "pw-a2"}, {"new_password", "x"}}).json,
        "\"同步密码错误\"");
    EXPECT_EQ(a.call("change_sync_password", {{"password", "pw-a"}, {"new_password", "共同的"}}),
              nullptr);
    b.create_category("made on b meanwhile");
    finish_carry(a, b);
    // The sync tool keeps the newest header.
    test::write_file(b.folder.path() / "lumenvine-sync" / "set.lvset", test::read_file(header));
    EXPECT_EQ(b.try_call("sync_now").json, "\"同步失败: 同步密码已更换，请输入新的同步密码\"");
    EXPECT_EQ(b.call("get_sync_status")["error"], "同步密码已更换，请输入新的同步密码");
    EXPECT_EQ(
        b.call("set_sync_folder", {{"path", b.folder.path().string()}, {"password", "共同的"}}),
        json({{"devices", 2}}));
    EXPECT_EQ(b.call("get_sync_status")["error"], nullptr);
    exchange();
    EXPECT_EQ(a.everything(), b.everything());
    EXPECT_EQ(a.call("get_categories").size(), 2U);
}

// A path that is not there is refused and nothing is made, unless the command is told to make it.
TEST(SyncFolderCommands, AMissingFolderIsMadeOnlyWhenAsked) {
    Backend c("pw");
    const fs::path missing = c.folder.path() / "stick" / "Sync";
    EXPECT_EQ(c.try_call("set_sync_folder", {{"path", missing.string()}, {"password", "s"}}).json,
              "\"同步失败: 文件夹不存在: " + missing.string() + "\"");
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    const Reply refused = c.try_call(
        "set_sync_folder", {{"path", missing.string()}, {"password", "s"}, {"create", "yes"}});
    EXPECT_EQ(refused.status, Reply::Status::rejected);
    EXPECT_NE(refused.json.find("invalid args `create`"), std::string::npos) << refused.json;
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    EXPECT_EQ(c.call("set_sync_folder",
                     {{"path", missing.string()}, {"password", "s"}, {"create", true}}),
              json({{"devices", 1}}));
    EXPECT_TRUE(fs::exists(missing / "lumenvine-sync" / "set.lvset"));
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

// The apply holds what arrives against the rows as they stand, but a row that fails its check
// here has nothing to hold against: a delete from elsewhere takes it, and with a damaged category
// its skills as the delete carries them.
TEST_F(TwoBackends, ADeleteFromElsewhereTakesADamagedRecord) {
    const std::string c = a.create_category("c");
    const std::string d = a.create_category("d");
    const std::string s = a.create_skill(c, "s");
    const std::string t = a.create_skill(d, "t");
    join_b();
    exchange();
    test::flip_stored_byte(a.data.path() / "lumenvine.db", "skills", "name", s, 20);
    test::flip_stored_byte(a.data.path() / "lumenvine.db", "skill_categories", "name", d, 20);
    EXPECT_EQ(a.call("sync_now")["sent"], 0);

    b.call("delete_skill", {{"id", s}});
    b.call("delete_category", {{"id", d}});
    exchange();
    EXPECT_EQ(a.call("get_integrity_report"), json::array());
    EXPECT_TRUE(a.skill(t).is_null());
    EXPECT_EQ(a.call("get_categories").size(), 1U);
    EXPECT_EQ(a.everything(), b.everything());
}

// The local read goes in steps of 1,000 skills: a damaged one that ends a step must not end the
// read, or every skill after it would look deleted.
TEST_F(TwoBackends, ADamagedSkillAtTheEndOfAReadStepHidesNoneAfterIt) {
    a.call("import_data", {{"document", one_category_document(1500).dump()}});
    join_b();
    exchange();
    test::flip_stored_byte(a.data.path() / "lumenvine.db", "skills", "name", uuid(10'999), 20);
    EXPECT_EQ(a.call("sync_now")["sent"], 0);
    exchange();
    EXPECT_EQ(b.call("get_skills").size(), 1500U);
    EXPECT_EQ(a.call("get_skills").size(), 1499U);
}

// A merge, a move and a delete of several skills arrive on the other device as they were made.
TEST_F(TwoBackends, MergedAndMovedSkillsArriveMoved) {
    const std::string cooking = a.create_category("烹饪 Cooking");
    const std::string bread = a.create_skill(cooking, "面包");
    const std::string soup = a.create_skill(cooking, "汤");
    const std::string music = a.create_category("音乐");
    const std::string piano = a.create_skill(music, "钢琴");
    const std::string other = b.create_category("烹饪 Cooking");
    join_b();
    exchange();

    b.call("merge_categories", {{"id", cooking}, {"target_id", other}});
    exchange();
    EXPECT_TRUE(a.category(cooking).is_null());
    EXPECT_EQ(a.skill(bread)["category_id"], other);
    EXPECT_EQ(a.skill(soup)["category_id"], other);
    EXPECT_EQ(a.everything(), b.everything());

    a.call("move_skills", {{"ids", {bread, piano}}, {"category_id", music}});
    exchange();
    EXPECT_EQ(b.skill(bread)["category_id"], music);
    EXPECT_EQ(b.skill(piano)["category_id"], music);
    b.call("delete_skills", {{"ids", {bread, soup}}});
    exchange();
    EXPECT_TRUE(a.skill(bread).is_null());
    EXPECT_TRUE(a.skill(soup).is_null());
    EXPECT_EQ(a.everything(), b.everything());
}

// A merge made while a round runs on the same device (between its read and its write) is kept,
// and so is the other device's edit of a moved skill.
TEST_F(TwoBackends, AMergeDuringARoundIsKeptWithTheOtherSidesEdit) {
    const std::string from = a.create_category("from");
    const std::string to = a.create_category("to");
    const std::string s = a.create_skill(from, "s");
    join_b();
    exchange();
    std::function<void()> during;
    b.state->sync.reset();
    b.state->sync = start_sync_service(*b.state, b.data.path(), [&] {
        if (auto write = std::exchange(during, {})) {
            write();
        }
    });
    json edit = a.skill(s);
    edit["notes"] = "a's notes";
    a.update_skill(edit);
    a.call("sync_now");
    finish_carry(a, b);
    during = [&] { b.call("merge_categories", {{"id", from}, {"target_id", to}}); };
    b.call("sync_now");
    EXPECT_FALSE(during) << "the hook ran";
    exchange();
    for (Backend* side : {&a, &b}) {
        EXPECT_TRUE(side->category(from).is_null());
        EXPECT_EQ(side->skill(s)["category_id"], to);
        EXPECT_EQ(side->skill(s)["notes"], "a's notes");
    }
    EXPECT_EQ(a.everything(), b.everything());
}

}  // namespace
}  // namespace lumenvine
