/*
 * Tests dispatch, which takes an AppState, a command name and JSON argument text, and returns a
 * Reply holding a status and JSON text. Each fixture test opens a fresh AppState in its own
 * temporary directory and calls commands by name. The checks cover the gate (what is refused while
 * locked), argument decoding that fails before the gate, results equal to to_json of the records
 * read straight from the database, an export-wipe-import round trip, password changes, the
 * progress overview, preferences, and names that match no command. A separate test pins each
 * command table row's gate, argument names and activity.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "commands/session.hpp"
#include "commands/startup.hpp"
#include "models/json_writer.hpp"
#include "support/files.hpp"
#include "support/session_cipher.hpp"

namespace lumenvine {

// GoogleTest uses this to print a Reply in failure messages. The array is read at the status's
// integer value, so it names statuses correctly only when Reply::Status lists ok, rejected,
// unknown_command in that order; at() throws for any other value.
void PrintTo(const Reply& reply, std::ostream* out) {
    static constexpr std::array<const char*, 3> names{"ok", "rejected", "unknown_command"};
    *out << names.at(static_cast<std::size_t>(reply.status)) << ' ' << reply.json;
}

// EXPECT_EQ on Replies compares both the status and the exact JSON text, so a difference in key
// order or spacing fails.
bool operator==(const Reply& a, const Reply& b) {
    return a.status == b.status && a.json == b.json;
}

namespace {

using enum Reply::Status;

// Produces the JSON string literal of the text, e.g. a"b becomes "a\"b", which is how dispatch's
// refusal texts arrive.
std::string json_quoted(std::string_view text) {
    return nlohmann::json(std::string(text)).dump();
}

// The expected reply for a refusal: rejected status with the message as a JSON string.
Reply rejection(std::string_view text) {
    return {rejected, json_quoted(text)};
}

// Full text for an absent key, e.g. missing("id", "delete_skill") gives "invalid args `id` for
// command `delete_skill`: command delete_skill missing required key id".
std::string missing(std::string_view key, std::string_view command) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: command " + std::string(command) + " missing required key " + std::string(key);
}

// Only the leading part, ending in ": "; the bad-argument loop treats such an expectation as a
// prefix, since the rest comes from the JSON reader.
std::string wrong(std::string_view key, std::string_view command) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

// Every gated refusal must equal this reply exactly; null_result is what commands with no result
// answer.
const Reply locked = rejection("应用已锁定");
const Reply null_result{ok, "null"};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh directory per test means no stored password and a locked session; a failed open
        // stops the test with its debug text.
        auto opened = open_app_state(dir_.path());
        ASSERT_TRUE(opened) << opened.error().debug();
        state_ = std::move(*opened);
    }

    // With no args given the text is "{}", an object with no keys.
    Reply call(std::string_view command, std::string_view args = "{}") {
        return dispatch(*state_, command, args);
    }

    // A stored password and a locked session, as after a restart.
    void stored_and_locked() {
        ASSERT_EQ(call("setup_master_password", R"({"password":"pw"})"), null_result);
        // Setup leaves the session unlocked, so the explicit lock is what puts it in the locked
        // state.
        ASSERT_EQ(call("lock"), null_result);
    }

    // Direct database reads let tests compare dispatch results with the records themselves,
    // bypassing the gate.
    const Database& db() const { return state_->db; }

    // dir_ is declared before state_, so it is destroyed after it and the directory outlives the
    // state opened in it.
    test::TempDir dir_;
    std::unique_ptr<AppState> state_;
};

// One call to make while locked; gated says whether the locked reply is required.
struct CommandCase {
    const char* command;
    const char* args;
    bool gated;
};

// Every command with well-formed arguments; "gated" as the command table has it
// (setup_master_password is gated because a password is stored in these tests).
const std::vector<CommandCase> every_command = {
    {"check_has_master_password", "{}", false},
    {"setup_master_password", R"({"password":"new"})", true},
    {"unlock", R"({"password":"wrong"})", false},
    {"lock", "{}", false},
    {"is_unlocked", "", false},
    {"get_categories", "{}", true},
    {"create_category", R"({"req":{"name":"X"}})", true},
    {"update_category", R"({"req":{"id":"nope","name":"X"}})", true},
    {"delete_category", R"({"id":"nope"})", true},
    {"get_skills", "{}", true},
    {"create_skill", R"({"req":{"category_id":"nope","name":"X"}})", true},
    {"update_skill", R"({"req":{"id":"nope","category_id":"nope","name":"X"}})", true},
    {"delete_skill", R"({"id":"nope"})", true},
    {"get_dashboard", "{}", true},
    {"get_settings", "{}", false},
    {"save_settings", R"({"settings":{"auto_lock_minutes":7,"max_level":9}})", false},
    {"export_data", "{}", true},
    {"wipe_all_data", "{}", true},
    {"import_data", R"({"document":"{\"categories\": [], \"skills\": []}"})", true},
    {"get_skill_history", R"({"id":"nope"})", true},
    {"change_master_password", R"({"password":"pw","new_password":"new"})", true},
    {"get_progress_overview", R"({"utc_offset_minutes":480})", true},
    {"set_sync_folder", R"({"path":"/nowhere","password":"pw"})", true},
    {"leave_sync_folder", "{}", true},
    {"sync_now", "{}", true},
    {"get_sync_status", "{}", true},
    {"get_wipe_recovery", "{}", false},
    {"restore_wipe_recovery", R"({"password":"pw"})", false},
    {"discard_wipe_recovery", "{}", false},
    {"wipe_everything", R"({"password":"pw"})", true},
    {"change_sync_password", R"({"password":"pw","new_password":"new"})", true},
    {"set_device_name", R"({"name":"laptop"})", true},
    {"merge_categories", R"({"id":"nope","target_id":"other"})", true},
    {"move_skills", R"({"ids":["nope"],"category_id":"nope"})", true},
    {"delete_skills", R"({"ids":["nope"]})", true},
    {"get_requirements", "{}", true},
    {"set_requirements", R"({"req":{"skill_id":"nope","requirements":[]}})", true},
};

// Gated commands must give exactly the locked reply. Ungated ones only need to be known and must
// not carry the locked text, since their own answers differ, e.g. unlock with "wrong" is refused
// as a wrong password.
TEST_F(Dispatch, GateTableWhileLocked) {
    stored_and_locked();
    for (const auto& c : every_command) {
        SCOPED_TRACE(c.command);
        const Reply reply = call(c.command, c.args);
        if (c.gated) {
            EXPECT_EQ(reply, locked);
        } else {
            EXPECT_NE(reply.status, unknown_command);
            EXPECT_NE(reply.json, locked.json);
        }
    }
    // Nothing gated ran: no category, the password kept, still locked.
    EXPECT_TRUE(db().get_categories(test::session_cipher(*state_)).value().empty());
    EXPECT_EQ(call("check_has_master_password"), (Reply{ok, "true"}));
    EXPECT_EQ(call("is_unlocked"), (Reply{ok, "false"}));
    // The gated setup with "new" did not run, so "pw" still unlocks.
    EXPECT_EQ(call("unlock", R"({"password":"pw"})"), null_result);
}

TEST_F(Dispatch, UngatedAnswersWhileLocked) {
    stored_and_locked();
    EXPECT_EQ(call("check_has_master_password"), (Reply{ok, "true"}));
    EXPECT_EQ(call("is_unlocked"), (Reply{ok, "false"}));
    EXPECT_EQ(call("unlock", R"({"password":"wrong"})"), rejection("主密码错误"));
    EXPECT_EQ(call("lock"), null_result);
    // A fresh store answers 5 and 5; saving works while locked and the next read returns the saved
    // values.
    EXPECT_EQ(call("get_settings"), (Reply{ok, R"({"auto_lock_minutes":5,"max_level":5})"}));
    EXPECT_EQ(call("save_settings", R"({"settings":{"auto_lock_minutes":7,"max_level":9}})"),
              null_result);
    EXPECT_EQ(call("get_settings"), (Reply{ok, R"({"auto_lock_minutes":7,"max_level":9})"}));
}

TEST_F(Dispatch, PreferencesNeedNoUnlockSurviveARestartAndRefuseUnknownLanguages) {
    stored_and_locked();
    // Defaults are zh-CN and system; saving only a language leaves contrast at system.
    EXPECT_EQ(call("get_preferences"), (Reply{ok, R"({"language":"zh-CN","contrast":"system"})"}));
    EXPECT_EQ(call("save_preferences", R"({"preferences":{"language":"en"}})"), null_result);
    EXPECT_EQ(call("get_preferences"), (Reply{ok, R"({"language":"en","contrast":"system"})"}));
    EXPECT_EQ(call("save_preferences", R"({"preferences":{"language":"en","contrast":"more"}})"),
              null_result);
    EXPECT_EQ(call("get_preferences"), (Reply{ok, R"({"language":"en","contrast":"more"})"}));
    // Each entry must be refused: language matching is case-sensitive ("EN"), contrast must be one
    // of three words, a missing key uses the shared missing-key text, and a number in place of a
    // string names the type found.
    const struct {
        const char* args;
        std::string answer;
    } refused[] = {
        {R"({"preferences":{"language":"fr"}})",
         wrong("preferences", "save_preferences") +
             R"(unknown language "fr", expected "zh-CN" or "en")"},
        {R"({"preferences":{"language":"EN"}})",
         wrong("preferences", "save_preferences") +
             R"(unknown language "EN", expected "zh-CN" or "en")"},
        {R"({})", missing("preferences", "save_preferences")},
        {R"({"preferences":{"language":"en","contrast":"high"}})",
         wrong("preferences", "save_preferences") +
             R"(unknown contrast "high", expected "system", "more" or "standard")"},
        {R"({"preferences":{"language":"en","contrast":1}})",
         wrong("preferences", "save_preferences") +
             R"(field "contrast": expected a string, found the integer 1)"},
    };
    // The refusals must leave the last saved preferences as they were, checked just after the
    // loop.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(call("save_preferences", c.args), rejection(c.answer));
    }
    EXPECT_EQ(call("get_preferences"), (Reply{ok, R"({"language":"en","contrast":"more"})"}));
    // The settings record is untouched by them.
    EXPECT_EQ(call("get_settings"), (Reply{ok, R"({"auto_lock_minutes":5,"max_level":5})"}));

    // The old state is destroyed before a new one opens the same directory, as in a restart, and
    // the saved preferences must still be there.
    state_.reset();
    auto reopened = open_app_state(dir_.path());
    ASSERT_TRUE(reopened);
    state_ = std::move(*reopened);
    EXPECT_EQ(call("get_preferences"), (Reply{ok, R"({"language":"en","contrast":"more"})"}));
}

TEST_F(Dispatch, GatedCommandsRunOnceUnlocked) {
    // Without a stored password unlock is refused with its own text rather than as a wrong
    // password.
    EXPECT_EQ(call("unlock", R"({"password":"pw"})"), rejection("主密码未设置"));
    EXPECT_EQ(call("check_has_master_password"), (Reply{ok, "false"}));
    // With no password stored, setup runs while locked and unlocks.
    ASSERT_EQ(call("setup_master_password", R"({"password":"pw"})"), null_result);
    EXPECT_EQ(call("is_unlocked"), (Reply{ok, "true"}));

    EXPECT_EQ(call("get_categories"), (Reply{ok, "[]"}));
    EXPECT_EQ(call("get_skills"), (Reply{ok, "[]"}));
    EXPECT_EQ(call("update_category", R"({"req":{"id":"nope","name":"X"}})"),
              rejection("未找到记录: nope"));
    EXPECT_EQ(call("update_skill", R"({"req":{"id":"nope","category_id":"c","name":"X"}})"),
              rejection("未找到记录: nope"));
    // Deleting an unknown id answers null, while updating one is refused as not found.
    EXPECT_EQ(call("delete_category", R"({"id":"nope"})"), null_result);
    EXPECT_EQ(call("delete_skill", R"({"id":"nope"})"), null_result);
    // A skill whose category does not exist fails in the database; only the database-error prefix
    // is checked because the rest is the database's own message.
    const Reply orphan = call("create_skill", R"({"req":{"category_id":"nope","name":"X"}})");
    EXPECT_EQ(orphan.status, rejected);
    EXPECT_TRUE(orphan.json.starts_with("\"数据库错误: ")) << orphan.json;
    EXPECT_EQ(call("get_dashboard"),
              (Reply{ok, to_json(db().get_dashboard(test::session_cipher(*state_)).value())}));

    // Replacing the password while unlocked keeps the session unlocked.
    EXPECT_EQ(call("setup_master_password", R"({"password":"new"})"), null_result);
    EXPECT_EQ(call("is_unlocked"), (Reply{ok, "true"}));

    // Wiping locks the session and removes the stored password, so setup is possible again.
    EXPECT_EQ(call("wipe_all_data"), null_result);
    EXPECT_EQ(call("is_unlocked"), (Reply{ok, "false"}));
    EXPECT_EQ(call("check_has_master_password"), (Reply{ok, "false"}));
}

TEST_F(Dispatch, ResultsAreTheRecordsAsJson) {
    ASSERT_EQ(call("setup_master_password", R"({"password":"pw"})"), null_result);

    // A key the record does not have is ignored.
    const Reply created =
        call("create_category", R"({"req":{"name":"语言","color":"#ff0000","extra":[1,2]}})");
    ASSERT_EQ(created.status, ok) << created.json;
    const auto categories = db().get_categories(test::session_cipher(*state_)).value();
    ASSERT_EQ(categories.size(), 1U);
    EXPECT_EQ(created.json, to_json(categories[0]));
    EXPECT_EQ(categories[0].name, "语言");
    EXPECT_EQ(call("get_categories"), (Reply{ok, to_json(categories)}));

    const std::string skill_args =
        R"({"req":{"category_id":")" + categories[0].id + R"(","name":"C++","level":3}})";
    const Reply skill = call("create_skill", skill_args);
    ASSERT_EQ(skill.status, ok) << skill.json;
    const auto skills = db().get_skills(test::session_cipher(*state_)).value();
    ASSERT_EQ(skills.size(), 1U);
    EXPECT_EQ(skill.json, to_json(skills[0]));
    EXPECT_EQ(call("get_skills"), (Reply{ok, to_json(skills)}));

    // A fractional level is refused before anything is written.
    const Reply fractional =
        call("update_skill", R"({"req":{"id":")" + skills[0].id + R"(","category_id":")" +
                                 categories[0].id + R"(","name":"C++","level":2.5}})");
    EXPECT_EQ(fractional.status, rejected);
    EXPECT_TRUE(nlohmann::json::parse(fractional.json)
                    .get<std::string>()
                    .starts_with(wrong("req", "update_skill")))
        << fractional.json;
    EXPECT_EQ(db().get_skills(test::session_cipher(*state_)).value(), skills);

    // The export arrives as one JSON string holding the document's text.
    const Reply exported = call("export_data");
    ASSERT_EQ(exported.status, ok);
    const auto decoded = nlohmann::json::parse(exported.json);
    ASSERT_TRUE(decoded.is_string());
    EXPECT_EQ(decoded.get<std::string>(), db().export_data(test::session_cipher(*state_)).value());
    const auto document = nlohmann::json::parse(decoded.get<std::string>());
    EXPECT_EQ(document.at("categories").size(), 1U);
    EXPECT_EQ(document.at("skills").size(), 1U);

    EXPECT_EQ(call("delete_category", R"({"id":")" + categories[0].id + R"("})"), null_result);
    EXPECT_EQ(call("get_skills"), (Reply{ok, "[]"}));  // the cascade took the skill
}

// Export, wipe, a new password, import: the same document comes back, byte for byte.
TEST_F(Dispatch, ImportRestoresAnExportAfterAWipe) {
    ASSERT_EQ(call("setup_master_password", R"({"password":"pw"})"), null_result);
    const auto category = nlohmann::json::parse(
        call("create_category", R"({"req":{"name":"语言","icon":"🗣"}})").json);
    // The third name holds a quote and a newline, so the round trip also covers escaping inside
    // the exported text.
    for (const char* name : {"Rust", "C++", "\"quoted\"\n"}) {
        const nlohmann::json req = {{"req",
                                     {{"category_id", category["id"]},
                                      {"name", name},
                                      {"level", 3},
                                      {"notes", std::string("notes of ") + name}}}};
        ASSERT_EQ(call("create_skill", req.dump()).status, ok);
    }
    const Reply exported = call("export_data");
    ASSERT_EQ(exported.status, ok);

    ASSERT_EQ(call("wipe_all_data"), null_result);
    ASSERT_EQ(call("setup_master_password", R"({"password":"again"})"), null_result);
    // exported.json is already a JSON string literal, so it is spliced in unchanged as the
    // document value; the answer counts one category and three skills.
    EXPECT_EQ(call("import_data", R"({"document":)" + exported.json + "}"),
              (Reply{ok, R"({"categories":1,"skills":3})"}));
    // Even under a new password the second export must be byte for byte the first.
    EXPECT_EQ(call("export_data"), exported);

    // Each imported skill has its one history row.
    const std::string skill_id = db().get_skills(test::session_cipher(*state_)).value().front().id;
    const Reply history = call("get_skill_history", R"({"id":")" + skill_id + R"("})");
    ASSERT_EQ(history.status, ok) << history.json;
    const auto rows = nlohmann::json::parse(history.json);
    ASSERT_EQ(rows.size(), 1U);
    // The one row holds the imported level 3, progress 0, target_level 5 and a recorded_at equal
    // to the skill's updated_at.
    EXPECT_EQ(rows[0],
              nlohmann::json::parse(
                  R"({"level":3,"progress":0,"target_level":5,"recorded_at":)" +
                  nlohmann::json(
                      db().get_skills(test::session_cipher(*state_)).value().front().updated_at)
                      .dump() +
                  "}"));
    EXPECT_EQ(call("get_skill_history", R"({"id":"nope"})"), rejection("未找到记录: nope"));

    // A document without a categories array is refused, and the unchanged export shows the failed
    // import wrote nothing.
    const Reply refused = call("import_data", R"({"document":"{\"skills\": []}"})");
    EXPECT_EQ(refused, rejection("导入失败: 文档缺少 \"categories\" 数组"));
    EXPECT_EQ(call("export_data"), exported);
}

TEST_F(Dispatch, PasswordChangeAndOverviewAnswers) {
    ASSERT_EQ(call("setup_master_password", R"({"password":"pw"})"), null_result);
    // "PW" is refused as a wrong password, so the check is case-sensitive; after the change only
    // "new" unlocks.
    EXPECT_EQ(call("change_master_password", R"({"password":"PW","new_password":"new"})"),
              rejection("主密码错误"));
    EXPECT_EQ(call("change_master_password", R"({"password":"pw","new_password":"new"})"),
              null_result);
    EXPECT_EQ(call("is_unlocked"), (Reply{ok, "true"}));
    EXPECT_EQ(call("lock"), null_result);
    EXPECT_EQ(call("unlock", R"({"password":"pw"})"), rejection("主密码错误"));
    EXPECT_EQ(call("unlock", R"({"password":"new"})"), null_result);

    const auto category =
        nlohmann::json::parse(call("create_category", R"({"req":{"name":"c"}})").json);
    const nlohmann::json req = {
        {"req", {{"category_id", category["id"]}, {"name", "s"}, {"level", 4}}}};
    ASSERT_EQ(call("create_skill", req.dump()).status, ok);

    // Local date for an offset: now plus the offset, floored to whole days, formatted YYYY-MM-DD;
    // at 12:00 UTC an offset of 840 (+14h) gives the next day's date.
    const auto today = [](int offset_minutes) {
        const std::chrono::year_month_day local{std::chrono::floor<std::chrono::days>(
            std::chrono::system_clock::now() + std::chrono::minutes(offset_minutes))};
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(local.year()),
                      static_cast<unsigned>(local.month()), static_cast<unsigned>(local.day()));
        return std::string(text);
    };
    // Both ends of the accepted range, -840 and 840, and zero.
    for (const int offset : {-840, 0, 840}) {
        SCOPED_TRACE(offset);
        // The date is taken before and after the call because midnight may pass in between; the
        // last entry may match either.
        const std::string before = today(offset);
        const Reply reply = call("get_progress_overview",
                                 R"({"utc_offset_minutes":)" + std::to_string(offset) + "}");
        const std::string after = today(offset);
        ASSERT_EQ(reply.status, ok) << reply.json;
        const auto overview = nlohmann::json::parse(reply.json);
        // 90 daily entries: the last totals the one skill's level 4, the first totals 0 since the
        // skill did not exist then, and no level-up is listed because the level never changed.
        ASSERT_EQ(overview.at("daily").size(), 90U);
        const auto& last = overview["daily"].back();
        EXPECT_TRUE(last.at("date") == before || last.at("date") == after) << last;
        EXPECT_EQ(last.at("total_level"), 4);
        EXPECT_EQ(overview["daily"].front().at("total_level"), 0);
        EXPECT_EQ(overview.at("level_ups"), nlohmann::json::array());
    }
}

struct BadArguments {
    const char* command;
    const char* args;
    std::string expected;  // full text, or a prefix when it ends with ": "
};

// Everything here runs while locked with a stored password, so getting an argument error instead
// of the locked reply shows decoding comes before the gate. Cases include a duplicate key,
// 2147483648 (one past the largest 32-bit signed value), offsets just outside -840 to 840, text
// that is not JSON, and an array instead of an object.
TEST_F(Dispatch, ArgumentsAreDecodedBeforeTheGate) {
    stored_and_locked();
    const std::vector<BadArguments> cases = {
        {"create_skill", "{}", missing("req", "create_skill")},
        {"create_skill", R"({"request":{}})", missing("req", "create_skill")},
        {"save_settings", "", missing("settings", "save_settings")},
        {"unlock", R"({"Password":"pw"})", missing("password", "unlock")},
        {"delete_skill", "{}", missing("id", "delete_skill")},
        {"unlock", R"({"password":5})", wrong("password", "unlock")},
        {"setup_master_password", R"({"password":null})",
         wrong("password", "setup_master_password")},
        {"delete_category", R"({"id":["a"]})", wrong("id", "delete_category")},
        {"update_category", R"({"req":"text"})", wrong("req", "update_category")},
        {"create_category", R"({"req":{"icon":"x"}})", wrong("req", "create_category")},
        {"create_category", R"({"req":{"name":"a","name":"b"}})", wrong("req", "create_category")},
        {"update_skill", R"({"req":{"id":"a","category_id":"b","name":"c","level":2.5}})",
         wrong("req", "update_skill")},
        {"save_settings", R"({"settings":{"auto_lock_minutes":2147483648,"max_level":5}})",
         wrong("settings", "save_settings")},
        {"import_data", "{}", missing("document", "import_data")},
        {"import_data", R"({"document":{"categories":[],"skills":[]}})",
         wrong("document", "import_data")},
        {"get_skill_history", R"({"id":7})", wrong("id", "get_skill_history")},
        {"change_master_password", R"({"password":"pw"})",
         missing("new_password", "change_master_password")},
        {"change_master_password", R"({"new_password":"pw"})",
         missing("password", "change_master_password")},
        {"change_master_password", R"({"password":"pw","new_password":1})",
         wrong("new_password", "change_master_password")},
        {"get_progress_overview", "{}", missing("utc_offset_minutes", "get_progress_overview")},
        {"get_progress_overview", R"({"utc_offset_minutes":"480"})",
         wrong("utc_offset_minutes", "get_progress_overview")},
        {"get_progress_overview", R"({"utc_offset_minutes":1.5})",
         wrong("utc_offset_minutes", "get_progress_overview")},
        {"get_progress_overview", R"({"utc_offset_minutes":841})",
         wrong("utc_offset_minutes", "get_progress_overview") +
             "expected an integer from -840 to 840, found 841"},
        {"get_progress_overview", R"({"utc_offset_minutes":-841})",
         wrong("utc_offset_minutes", "get_progress_overview") +
             "expected an integer from -840 to 840, found -841"},
        {"get_categories", "not json", "invalid args for command `get_categories`: "},
        {"lock", "[]", "invalid args for command `lock`: "},
    };
    // For prefix expectations the text must also be longer than the prefix, so the reader's own
    // message follows it.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        const Reply reply = call(c.command, c.args);
        ASSERT_EQ(reply.status, rejected);
        const auto text = nlohmann::json::parse(reply.json).get<std::string>();
        if (c.expected.ends_with(": ")) {
            EXPECT_TRUE(text.starts_with(c.expected)) << text;
            EXPECT_GT(text.size(), c.expected.size()) << "the reader's message is missing";
        } else {
            EXPECT_EQ(text, c.expected);
        }
    }
    // Nothing ran: still locked (the refused lock notwithstanding), settings untouched.
    EXPECT_EQ(call("is_unlocked"), (Reply{ok, "false"}));
    // Settings still equal a default AppSettings, so the refused save_settings cases wrote
    // nothing.
    EXPECT_EQ(db().get_settings(), AppSettings{});
    EXPECT_EQ(call("unlock", R"({"password":"pw"})"), null_result);
    EXPECT_TRUE(db().get_categories(test::session_cipher(*state_)).value().empty());
}

// The gate column as the vault's rules have it: every data command needs the unlocked session;
// setup only once a password is stored (its operation asks the database); the vault commands and
// the two settings commands never.
TEST(CommandTable, EveryCommandHasExactlyOneRowWithItsGateAndArgument) {
    // second_argument defaults to empty for rows with at most one argument.
    struct Expected {
        std::string_view name;
        Gate gate;
        std::string_view argument;
        std::string_view second_argument = "";
    };
    using enum Gate;
    const std::vector<Expected> expected = {
        {"check_has_master_password", open, ""},
        {"setup_master_password", if_password_stored, "password"},
        {"unlock", open, "password"},
        {"lock", open, ""},
        {"is_unlocked", open, ""},
        {"get_categories", unlocked, ""},
        {"create_category", unlocked, "req"},
        {"update_category", unlocked, "req"},
        {"delete_category", unlocked, "id"},
        {"get_skills", unlocked, ""},
        {"create_skill", unlocked, "req"},
        {"update_skill", unlocked, "req"},
        {"delete_skill", unlocked, "id"},
        {"get_dashboard", unlocked, ""},
        {"get_settings", open, ""},
        {"save_settings", open, "settings"},
        {"export_data", unlocked, ""},
        {"wipe_all_data", unlocked, ""},
        {"import_data", unlocked, "document"},
        {"get_skill_history", unlocked, "id"},
        {"change_master_password", unlocked, "password", "new_password"},
        {"get_progress_overview", unlocked, "utc_offset_minutes"},
        {"set_sync_folder", unlocked, "path", "password"},
        {"leave_sync_folder", unlocked, ""},
        {"sync_now", unlocked, ""},
        {"get_sync_status", unlocked, ""},
        {"get_preferences", open, ""},
        {"save_preferences", open, "preferences"},
        {"create_backup", unlocked, ""},
        {"list_backups", unlocked, ""},
        {"restore_backup", unlocked, "id", "password"},
        {"list_deleted", unlocked, ""},
        {"restore_deleted", unlocked, "id"},
        {"forget_deleted", unlocked, "id"},
        {"get_sync_revision", unlocked, ""},
        {"get_note_versions", unlocked, "id"},
        {"restore_note_version", unlocked, "id"},
        {"get_integrity_report", unlocked, ""},
        {"get_wipe_recovery", open, ""},
        {"restore_wipe_recovery", open, "password"},
        {"discard_wipe_recovery", open, ""},
        {"wipe_everything", unlocked, "password"},
        {"change_sync_password", unlocked, "password", "new_password"},
        {"create_recovery_code", unlocked, ""},
        {"unlock_with_recovery_code", open, "code", "new_password"},
        {"set_device_name", unlocked, "name"},
        {"merge_categories", unlocked, "id", "target_id"},
        {"move_skills", unlocked, "ids", "category_id"},
        {"delete_skills", unlocked, "ids"},
        {"get_changes", unlocked, "since"},
        {"get_requirements", unlocked, ""},
        {"set_requirements", unlocked, "req"},
        {"log_practice", unlocked, "req"},
        {"update_practice", unlocked, "req"},
        {"delete_practice", unlocked, "id"},
        {"get_practice", unlocked, "id"},
        {"start_practice", unlocked, "id"},
        {"stop_practice", unlocked, "note"},
        {"cancel_practice", unlocked, ""},
        {"get_running_practice", unlocked, ""},
        {"save_skill_plan", unlocked, "req"},
        {"get_skill_plans", unlocked, ""},
        {"skip_practice_day", unlocked, "req"},
        {"unskip_practice_day", unlocked, "req"},
        {"get_practice_overview", unlocked, "utc_offset_minutes"},
    };
    // The page polls these: they must not count as the user being there.
    const std::vector<std::string_view> polls = {"get_sync_revision", "get_changes"};
    // The size check plus exactly one row per expected name means the table holds this set of
    // commands and nothing else.
    const auto table = command_table();
    EXPECT_EQ(table.size(), expected.size());
    for (const auto& command : expected) {
        SCOPED_TRACE(command.name);
        // Counting by the name projection catches a duplicated row that find alone would miss.
        const auto rows = std::ranges::count(table, command.name, &CommandInfo::name);
        ASSERT_EQ(rows, 1);
        const auto& row = *std::ranges::find(table, command.name, &CommandInfo::name);
        EXPECT_EQ(row.gate, command.gate);
        EXPECT_EQ(row.argument, command.argument);
        EXPECT_EQ(row.second_argument, command.second_argument);
        // Only the rows listed in polls may be marked poll; every other row must be user.
        EXPECT_EQ(row.activity, std::ranges::find(polls, command.name) != polls.end()
                                    ? Activity::poll
                                    : Activity::user);
    }
}

// What the gate column says is what a call does: with no stored password every row marked
// unlocked is refused while locked, and every other row is not.
TEST_F(Dispatch, GateColumnHoldsForEveryRow) {
    // Builds arguments that decode for each row so the call reaches the gate. "ids" gets an array,
    // two-argument rows get the strings x and y, the numeric arguments get 0, and settings gets
    // valid numbers. req carries the union of fields the req commands read, since unknown keys are
    // ignored. Rows with no argument get "{}".
    const auto args_for = [](const CommandInfo& command) -> std::string {
        if (command.argument == "ids") {
            return command.second_argument.empty()
                       ? R"({"ids":["x"]})"
                       : R"({"ids":["x"],")" + std::string(command.second_argument) + R"(":"y"})";
        }
        if (!command.second_argument.empty()) {
            return R"({")" + std::string(command.argument) + R"(":"x",")" +
                   std::string(command.second_argument) + R"(":"y"})";
        }
        if (command.argument == "password" || command.argument == "id" ||
            command.argument == "document" || command.argument == "name" ||
            command.argument == "note") {
            return R"({")" + std::string(command.argument) + R"(":"x"})";
        }
        if (command.argument == "utc_offset_minutes") {
            return R"({"utc_offset_minutes":0})";
        }
        if (command.argument == "since") {
            return R"({"since":0})";
        }
        if (command.argument == "settings") {
            return R"({"settings":{"auto_lock_minutes":1,"max_level":2}})";
        }
        if (command.argument == "req") {
            return R"({"req":{"id":"x","category_id":"x","name":"x","skill_id":"x",)"
                   R"("requirements":[],"minutes":1,"practiced_at":"x","note":"x",)"
                   R"("weekly_minutes":0,"due_date":null,"rhythm_days":0,"date":"x"}})";
        }
        return "{}";
    };
    // With no password stored, if_password_stored rows behave as open, so only unlocked rows may
    // give the locked reply.
    ASSERT_EQ(call("check_has_master_password"), (Reply{ok, "false"}));
    for (const auto& command : command_table()) {
        if (command.name == "setup_master_password") {
            continue;  // would unlock the session for the rows after it
        }
        SCOPED_TRACE(command.name);
        const Reply reply = call(command.name, args_for(command));
        EXPECT_NE(reply.status, unknown_command);
        // Open rows may still be refused for their own reasons, but never with the locked reply.
        if (command.gate == Gate::unlocked) {
            EXPECT_EQ(reply, locked);
        } else {
            EXPECT_NE(reply, locked);
        }
    }
    // No row created a category, not even an open one.
    EXPECT_TRUE(db().get_categories(test::session_cipher(*state_)).value().empty());
}

TEST_F(Dispatch, UnknownNamesAreNotFoundAndRunNothing) {
    // Near-misses: wrong case, surrounding spaces, hyphens, a prefix, a trailing NUL (five
    // characters), a newline and extra text; only an exact name matches.
    const std::vector<std::string> names = {
        "Unlock",        "unlock ",
        " lock",         "",
        "GET_SKILLS",    "get-categories",
        "wipe_all",      std::string("lock\0", 5),
        "is_unlocked\n", "get_categories\"<script>",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // Even arguments that would not decode: the name is matched first.
        EXPECT_EQ(call(name, "not json"),
                  (Reply{unknown_command, json_quoted("Command " + name + " not found")}));
    }
    // A name that is not UTF-8 still gets a well-formed JSON string.
    const Reply odd = call("\xff\xfe", "{}");
    // The reply must still parse as a JSON string, whatever the invalid bytes became.
    EXPECT_EQ(odd.status, unknown_command);
    EXPECT_TRUE(nlohmann::json::parse(odd.json).is_string());

    // Still no password stored, so none of the unknown names ran anything.
    EXPECT_EQ(call("check_has_master_password"), (Reply{ok, "false"}));
}

}  // namespace
}  // namespace lumenvine
