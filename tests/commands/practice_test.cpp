// Practice sessions and the practice timer through the command table: what each refuses (and
// that a refusal stores nothing), undo of a deleted session and of a deleted skill with its
// sessions, the timer across a lock and a restart, backups, the wipe and a new password.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/app_driver.hpp"
#include "commands/app_state.hpp"
#include "commands/session.hpp"
#include "models/timestamp.hpp"
#include "support/files.hpp"
#include "support/session_cipher.hpp"

namespace lumenvine {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The password for every driver built here, and the old password in the password change.
constexpr std::string_view practice_password = "pw";

// Not a gtest fixture: each test builds its own PracticeApp. Construction creates one category and
// one skill, which every helper and most requests target.
class PracticeApp : public test::AppDriver {
public:
    PracticeApp() : AppDriver("lumenvine-practice", practice_password) {
        category = ok("create_category", {{"req", {{"name", "音乐"}}}});
        skill = ok("create_skill", {{"req", {{"category_id", category["id"]}, {"name", "钢琴"}}}});
    }

    // Sends minutes and the time exactly as given, so out-of-range values reach the command. An
    // empty note comes back as "".
    json log(int minutes, std::string_view at, std::string_view note = "") {
        return ok("log_practice", {{"req",
                                    {{"skill_id", skill["id"]},
                                     {"minutes", minutes},
                                     {"practiced_at", at},
                                     {"note", note}}}});
    }
    json sessions() { return ok("get_practice", {{"id", skill["id"]}}); }
    // The app's database file, which count_rows opens on its own connection.
    std::filesystem::path file() const { return dir() / std::string(database_file_name); }

    json category;
    json skill;
};

// Counts a table through a separate read-only connection, so the check looks at what reached the
// file, not at the app's answers. The table name is joined into the SQL text, and the result is -1
// when the step yields no row.
std::int64_t count_rows(const std::filesystem::path& file, const std::string& table) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT COUNT(*) FROM " + table;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    std::int64_t rows = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        rows = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

TEST(Practice, ALoggedSessionIsAnsweredAsStoredAndListedNewestFirst) {
    PracticeApp app;
    const json first = app.log(30, "2024-03-01T10:00:00+08:00", "音阶");
    // The five fields are the ones the update answer below spells out: id, skill_id, practiced_at,
    // minutes and note.
    EXPECT_EQ(first.size(), 5U);
    EXPECT_EQ(first["skill_id"], app.skill["id"]);
    EXPECT_EQ(first["practiced_at"], "2024-03-01T02:00:00+00:00");  // one stored form, UTC
    EXPECT_EQ(first["minutes"], 30);
    EXPECT_EQ(first["note"], "音阶");
    // 1440 minutes is a full day, the top of the accepted range, and a fractional second is
    // accepted in the time.
    const json later = app.log(1440, "2024-03-02T00:00:00.5Z");
    const json earlier = app.log(1, "2024-02-29T23:59:59Z");
    EXPECT_EQ(later["note"], "");
    // The sessions are listed newest first by time, not by the order they were logged: Mar 2, then
    // Mar 1 02:00 UTC, then Feb 29.
    EXPECT_EQ(app.sessions(), (json{later, first, earlier}));

    // Without a time it is dated now.
    const auto before = std::chrono::system_clock::now();
    // The stored time may lose sub-second precision. So it is compared with before floored to
    // whole seconds, with one second of slack.
    const json now =
        app.ok("log_practice", {{"req", {{"skill_id", app.skill["id"]}, {"minutes", 5}}}});
    const auto at = parse_timestamp(now["practiced_at"].get<std::string>());
    ASSERT_TRUE(at.has_value());
    EXPECT_GE(at->seconds + 1s, std::chrono::floor<std::chrono::seconds>(before));
    EXPECT_EQ(app.sessions().at(0), now);

    // The update takes the whole session back. Its answer normalises the time to the +00:00 form
    // and keeps id and skill_id.
    json changed = first;
    changed["minutes"] = 45;
    changed["note"] = "琶音";
    changed["practiced_at"] = "2024-03-03T09:00:00Z";
    EXPECT_EQ(app.ok("update_practice", {{"req", changed}}),
              (json{{"id", first["id"]},
                    {"skill_id", first["skill_id"]},
                    {"practiced_at", "2024-03-03T09:00:00+00:00"},
                    {"minutes", 45},
                    {"note", "琶音"}}));
    // Moved to Mar 3 it is now second, behind the session dated now.
    EXPECT_EQ(app.sessions().at(1)["note"], "琶音");
}

// Each case patches both a valid new request and the kept session with the same bad value.
// log_practice and update_practice must then give the same text, and the list must still hold only
// kept.
TEST(Practice, EachRefusalHasItsTextAndStoresNothing) {
    PracticeApp app;
    const json kept = app.log(30, "2024-03-01T10:00:00Z", "kept");
    // A well-formed id that no record has.
    const std::string unknown = "5b7a0f3e-2d4c-4e8a-9b1f-0c6d7e8f9a0b";
    // One character past the limit named in the refusal text.
    const std::string long_note(100'001, 'n');
    struct Case {
        std::string what;
        json changes;  // over a valid request
        std::string text;
    };
    // 0, -5 and 1441 fall outside 1–1440. 2999 lies in the future. Neither "yesterday" nor a bare
    // date parses as an RFC 3339 time.
    const std::vector<Case> cases = {
        {"no minutes", {{"minutes", 0}}, "练习时长须在 1–1440 分钟之间"},
        {"negative minutes", {{"minutes", -5}}, "练习时长须在 1–1440 分钟之间"},
        {"more than a day", {{"minutes", 1441}}, "练习时长须在 1–1440 分钟之间"},
        {"tomorrow", {{"practiced_at", "2999-01-01T00:00:00Z"}}, "练习时间不能晚于现在"},
        {"not a time", {{"practiced_at", "yesterday"}}, "练习时间不是有效的 RFC 3339 时间"},
        {"a date alone", {{"practiced_at", "2024-03-01"}}, "练习时间不是有效的 RFC 3339 时间"},
        {"unknown skill", {{"skill_id", unknown}}, "技能不存在"},
        {"note too long", {{"note", long_note}}, "备注过长（最多 100000 个字符）"},
    };
    const json valid = {{"skill_id", app.skill["id"]},
                        {"minutes", 20},
                        {"practiced_at", "2024-03-02T10:00:00Z"},
                        {"note", "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json req = valid;
        json session = kept;
        for (const auto& [key, value] : c.changes.items()) {
            req[key] = value;
            session[key] = value;
        }
        EXPECT_EQ(app.refused("log_practice", {{"req", req}}), c.text);
        EXPECT_EQ(app.refused("update_practice", {{"req", session}}), c.text);
        EXPECT_EQ(app.sessions(), json::array({kept}));
    }
    // An unknown session id is refused with the not-found text naming that id. get_practice on an
    // unknown skill uses the skill text instead.
    json stray = kept;
    stray["id"] = unknown;
    EXPECT_EQ(app.refused("update_practice", {{"req", stray}}), "未找到记录: " + unknown);
    EXPECT_EQ(app.refused("get_practice", {{"id", unknown}}), "技能不存在");
    EXPECT_EQ(app.sessions(), json::array({kept}));
}

// A deleted session is kept under kind "practice" and named after its skill. The restore puts it
// back in date order, after the newer other.
TEST(Practice, ADeletedSessionIsKeptAndComesBack) {
    PracticeApp app;
    const json session = app.log(30, "2024-03-01T10:00:00Z", "音阶");
    const json other = app.log(15, "2024-03-02T10:00:00Z");
    app.ok("delete_practice", {{"id", session["id"]}});
    EXPECT_EQ(app.sessions(), json::array({other}));
    const json deleted = app.ok("list_deleted");
    ASSERT_EQ(deleted.size(), 1U);
    EXPECT_EQ(deleted[0]["id"], session["id"]);
    EXPECT_EQ(deleted[0]["kind"], "practice");
    EXPECT_EQ(deleted[0]["name"], "钢琴");  // the skill it belongs to
    EXPECT_EQ(deleted[0]["skills"], 0);

    app.ok("restore_deleted", {{"id", session["id"]}});
    EXPECT_EQ(app.sessions(), (json{other, session}));
    EXPECT_TRUE(app.ok("list_deleted").empty());
    app.ok("delete_practice", {{"id", session["id"]}});  // a missing id is no error either
    app.ok("delete_practice", {{"id", session["id"]}});
}

// The session is kept before its skill is. Restoring the session while its skill is deleted is
// refused and leaves both entries. Once the skill is back, the session restores.
TEST(Practice, ASessionWhoseSkillIsGoneStaysKept) {
    PracticeApp app;
    const json session = app.log(30, "2024-03-01T10:00:00Z");
    app.ok("delete_practice", {{"id", session["id"]}});
    app.ok("delete_skill", {{"id", app.skill["id"]}});
    const json deleted = app.ok("list_deleted");
    ASSERT_EQ(deleted.size(), 2U);
    for (const json& entry : deleted) {
        EXPECT_EQ(entry["name"], "钢琴");  // from the kept skill
    }
    EXPECT_EQ(app.refused("restore_deleted", {{"id", session["id"]}}), "技能不存在");
    EXPECT_EQ(app.ok("list_deleted").size(), 2U);
    app.ok("restore_deleted", {{"id", app.skill["id"]}});
    app.ok("restore_deleted", {{"id", session["id"]}});
    EXPECT_EQ(app.sessions(), json::array({session}));
}

// For either kind, the sessions leave the practice_sessions table itself (0 rows on file), not
// just the answers. Restoring the skill or category brings both back, newest first.
TEST(Practice, ADeletedSkillOrCategoryTakesItsSessionsAndBringsThemBack) {
    for (const std::string kind : {"skill", "category"}) {
        SCOPED_TRACE(kind);
        PracticeApp app;
        const json sessions = {app.log(30, "2024-03-02T10:00:00Z", "b"),
                               app.log(20, "2024-03-01T10:00:00Z", "a")};
        ASSERT_EQ(app.sessions(), sessions);
        const json id = kind == "skill" ? app.skill["id"] : app.category["id"];
        app.ok("delete_" + kind, {{"id", id}});
        EXPECT_EQ(app.refused("get_practice", {{"id", app.skill["id"]}}), "技能不存在");
        EXPECT_EQ(count_rows(app.file(), "practice_sessions"), 0);
        app.ok("restore_deleted", {{"id", id}});
        EXPECT_EQ(app.sessions(), sessions);
    }
}

// The timer is stored, not only held in memory. The same started_at and skill_id come back after a
// lock and after reopen, each followed by an unlock. While locked, reads of the timer are refused
// as well.
TEST(Practice, TheTimerOutlivesALockAndARestart) {
    PracticeApp app;
    EXPECT_EQ(app.ok("get_running_practice"), json());
    EXPECT_EQ(app.refused("stop_practice"), "没有正在计时的练习");
    EXPECT_EQ(app.refused("start_practice", {{"id", "5b7a0f3e-2d4c-4e8a-9b1f-0c6d7e8f9a0b"}}),
              "技能不存在");
    const json timer = app.ok("start_practice", {{"id", app.skill["id"]}});
    EXPECT_EQ(timer["skill_id"], app.skill["id"]);
    EXPECT_EQ(timer.size(), 2U);
    EXPECT_EQ(app.refused("start_practice", {{"id", app.skill["id"]}}), "已有正在计时的练习");

    app.ok("lock");
    EXPECT_EQ(app.refused("get_running_practice"), "应用已锁定");
    EXPECT_EQ(app.refused("stop_practice"), "应用已锁定");
    app.ok("unlock", {{"password", practice_password}});
    EXPECT_EQ(app.ok("get_running_practice"), timer);
    app.reopen();
    app.ok("unlock", {{"password", practice_password}});
    EXPECT_EQ(app.ok("get_running_practice"), timer);

    // Stopping logs a session dated at the timer's start. The test runs in well under a minute, so
    // the answer is the one-minute floor.
    const json logged = app.ok("stop_practice", {{"note", "计时"}});
    EXPECT_EQ(logged["practiced_at"], timer["started_at"]);
    EXPECT_EQ(logged["minutes"], 1);  // at least a minute
    EXPECT_EQ(logged["note"], "计时");
    EXPECT_EQ(app.sessions(), json::array({logged}));
    EXPECT_EQ(app.ok("get_running_practice"), json());

    app.ok("start_practice", {{"id", app.skill["id"]}});
    app.ok("cancel_practice");
    app.ok("cancel_practice");  // nothing running is no error
    EXPECT_EQ(app.ok("get_running_practice"), json());
    EXPECT_EQ(app.sessions(), json::array({logged}));
}

// The database is called directly with chosen times, so the elapsed time is exact. Seconds are cut
// to whole minutes with a floor of 1 and a cap of a day: 0s and 59s give 1, 25min 59s gives 25,
// and 24h and 72h give 1440. Each case starts and stops in turn, so only one timer runs at a time.
TEST(Practice, TheTimerLogsWholeMinutesFromOneToADay) {
    PracticeApp app;
    const FieldCipher cipher = test::session_cipher(app.state());
    const std::string skill = app.skill["id"];
    // 2024-03-01 at 10:00 UTC, which is the practiced_at each case expects.
    const TimePoint start{std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + 10h};
    struct Case {
        std::chrono::nanoseconds elapsed;
        int minutes;
    };
    const std::vector<Case> cases = {
        {0s, 1}, {59s, 1}, {25min + 59s, 25}, {24h, 1440}, {72h, 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        ASSERT_TRUE(app.state().db.start_practice(skill, start));
        const auto logged = app.state().db.stop_practice(cipher, std::nullopt, start + c.elapsed);
        ASSERT_TRUE(logged) << logged.error().debug();
        EXPECT_EQ(logged->minutes, c.minutes);
        EXPECT_EQ(logged->practiced_at, "2024-03-01T10:00:00+00:00");
    }
}

// Deleting the skill also clears its running timer, so nothing is left running.
TEST(Practice, ADeletedSkillStopsItsTimer) {
    PracticeApp app;
    app.ok("start_practice", {{"id", app.skill["id"]}});
    app.ok("delete_skill", {{"id", app.skill["id"]}});
    EXPECT_EQ(app.ok("get_running_practice"), json());
}

TEST(Practice, ABackupHoldsTheSessionsAndARestorePutsThemBack) {
    PracticeApp app;
    const json kept = app.log(30, "2024-03-01T10:00:00Z", "备份前");
    app.ok("create_backup");
    // The only backup, taken while kept was the sole session.
    const json backup = app.ok("list_backups").at(0);
    app.ok("delete_practice", {{"id", kept["id"]}});
    app.log(10, "2024-03-05T10:00:00Z", "备份后");
    app.ok("restore_backup", {{"id", backup["id"]}});
    EXPECT_EQ(app.sessions(), json::array({kept}));
}

// The setup puts at least one row in each of the five tables: a session, a kept session, the
// running timer, a plan and a rest day. The wipe must empty them all on file.
TEST(Practice, TheWipeRemovesSessionsKeptSessionsAndTheTimer) {
    PracticeApp app;
    app.log(30, "2024-03-01T10:00:00Z");
    app.ok("delete_practice", {{"id", app.log(20, "2024-03-02T10:00:00Z")["id"]}});
    app.ok("start_practice", {{"id", app.skill["id"]}});
    app.ok("save_skill_plan", {{"req",
                                {{"skill_id", app.skill["id"]},
                                 {"weekly_minutes", 90},
                                 {"due_date", nullptr},
                                 {"rhythm_days", 7}}}});
    app.ok("skip_practice_day", {{"req", {{"skill_id", app.skill["id"]}, {"date", "2024-03-01"}}}});
    app.ok("wipe_all_data");
    for (const std::string table : {"practice_sessions", "deleted_practice", "running_practice",
                                    "skill_plans", "practice_skips"}) {
        EXPECT_EQ(count_rows(app.file(), table), 0) << table;
    }
}

// The marker is in a live note and in a kept one. After the password change, the live note still
// reads, but reading with the old cipher fails the integrity check, so the note was sealed again
// under the new key. Last, the app is closed and every regular file in its directory is searched
// for the marker's bytes.
TEST(Practice, ANewPasswordReSealsTheNotesAndNoNoteIsStoredInTheClear) {
    PracticeApp app;
    const std::string marker(test::typed_marker);
    const json session = app.log(30, "2024-03-01T10:00:00Z", marker + " 练习");
    app.ok("delete_practice", {{"id", app.log(20, "2024-03-02T10:00:00Z", marker)["id"]}});
    const FieldCipher old_cipher = test::session_cipher(app.state());
    app.ok("change_master_password", {{"password", practice_password}, {"new_password", "新密码"}});
    const std::string skill = app.skill["id"];

    EXPECT_EQ(app.sessions(), json::array({session}));
    const auto under_old = app.state().db.get_practice(old_cipher, skill);
    ASSERT_FALSE(under_old.has_value());
    EXPECT_TRUE(under_old.error().is<error::IntegrityFailure>());
    // The kept one was moved to the new key too: it comes back and opens.
    app.ok("restore_deleted", {{"id", app.ok("list_deleted").at(0)["id"]}});
    EXPECT_EQ(app.sessions().at(0)["note"], marker);

    app.close();
    for (const auto& entry : std::filesystem::directory_iterator(app.dir())) {
        if (!entry.is_regular_file()) {
            continue;
        }
        EXPECT_EQ(test::read_file(entry.path()).find(marker), std::string::npos) << entry.path();
    }
}

// Saving replaces the skill's one plan, and the answer equals the request. A null due_date and a
// rhythm of 0 are accepted. 10080 is 7 × 1440, the minutes in a week. Each refused request starts
// from weekly_minutes 30, so any write would show as a changed plan.
TEST(PracticePlans, APlanIsStoredWholeAndEachRefusalStoresNothing) {
    PracticeApp app;
    EXPECT_EQ(app.ok("get_skill_plans"), json::array());
    const json plan = {{"skill_id", app.skill["id"]},
                       {"weekly_minutes", 120},
                       {"due_date", "2030-06-30"},
                       {"rhythm_days", 2}};
    EXPECT_EQ(app.ok("save_skill_plan", {{"req", plan}}), plan);
    json without_date = plan;
    without_date["due_date"] = nullptr;
    without_date["rhythm_days"] = 0;
    EXPECT_EQ(app.ok("save_skill_plan", {{"req", without_date}}), without_date);
    EXPECT_EQ(app.ok("get_skill_plans"), json::array({without_date}));
    EXPECT_EQ(app.ok("save_skill_plan", {{"req", plan}}), plan);

    struct Case {
        json changes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{{"weekly_minutes", -1}}, "每周目标须在 0–10080 分钟之间"},
        {{{"weekly_minutes", 10'081}}, "每周目标须在 0–10080 分钟之间"},
        {{{"rhythm_days", -1}}, "练习节奏须在 0–365 天之间"},
        {{{"rhythm_days", 366}}, "练习节奏须在 0–365 天之间"},
        {{{"due_date", "2030-02-30"}}, "日期须为 YYYY-MM-DD 格式"},
        {{{"due_date", "2030/01/01"}}, "日期须为 YYYY-MM-DD 格式"},
        {{{"due_date", "2030-1-01"}}, "日期须为 YYYY-MM-DD 格式"},
        {{{"skill_id", "5b7a0f3e-2d4c-4e8a-9b1f-0c6d7e8f9a0b"}}, "技能不存在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes.dump());
        json req = plan;
        req["weekly_minutes"] = 30;
        for (const auto& [key, value] : c.changes.items()) {
            req[key] = value;
        }
        EXPECT_EQ(app.refused("save_skill_plan", {{"req", req}}), c.text);
        EXPECT_EQ(app.ok("get_skill_plans"), json::array({plan}));
    }
}

// Skipping the same day twice leaves one row. 2023 is not a leap year, so 2023-02-29 gets the
// format text while 2024-02-29 passes. Unskipping twice raises no error.
TEST(PracticePlans, RestDaysAreASetOfRealDates) {
    PracticeApp app;
    const json day = {{"skill_id", app.skill["id"]}, {"date", "2024-02-29"}};
    app.ok("skip_practice_day", {{"req", day}});
    app.ok("skip_practice_day", {{"req", day}});  // once is enough
    EXPECT_EQ(count_rows(app.file(), "practice_skips"), 1);
    EXPECT_EQ(app.refused("skip_practice_day",
                          {{"req", {{"skill_id", app.skill["id"]}, {"date", "2023-02-29"}}}}),
              "日期须为 YYYY-MM-DD 格式");
    EXPECT_EQ(
        app.refused("skip_practice_day", {{"req",
                                           {{"skill_id", "5b7a0f3e-2d4c-4e8a-9b1f-0c6d7e8f9a0b"},
                                            {"date", "2024-03-01"}}}}),
        "技能不存在");
    EXPECT_EQ(count_rows(app.file(), "practice_skips"), 1);
    app.ok("unskip_practice_day", {{"req", day}});
    app.ok("unskip_practice_day", {{"req", day}});
    EXPECT_EQ(count_rows(app.file(), "practice_skips"), 0);
}

// Deleting the category removes the plan and rest days from the answers and from practice_skips,
// and its restore brings both back. The backup taken afterwards also holds them across a skill
// delete.
TEST(PracticePlans, ADeletedSkillKeepsItsPlanAndRestDaysAndABackupHoldsThem) {
    PracticeApp app;
    const json plan = {{"skill_id", app.skill["id"]},
                       {"weekly_minutes", 90},
                       {"due_date", nullptr},
                       {"rhythm_days", 7}};
    app.ok("save_skill_plan", {{"req", plan}});
    app.ok("skip_practice_day", {{"req", {{"skill_id", app.skill["id"]}, {"date", "2024-03-01"}}}});
    app.ok("delete_category", {{"id", app.category["id"]}});
    EXPECT_EQ(app.ok("get_skill_plans"), json::array());
    EXPECT_EQ(count_rows(app.file(), "practice_skips"), 0);
    app.ok("restore_deleted", {{"id", app.category["id"]}});
    EXPECT_EQ(app.ok("get_skill_plans"), json::array({plan}));
    EXPECT_EQ(count_rows(app.file(), "practice_skips"), 1);

    app.ok("create_backup");
    const json backup = app.ok("list_backups").at(0);
    app.ok("delete_skill", {{"id", app.skill["id"]}});
    app.ok("restore_backup", {{"id", backup["id"]}});
    EXPECT_EQ(app.ok("get_skill_plans"), json::array({plan}));
    EXPECT_EQ(count_rows(app.file(), "practice_skips"), 1);
}

// Local days at the page's offset: a session late in the UTC evening falls on the next day east
// of Greenwich; weeks start on Monday; rest days bridge a skill's streak and the overall one.
TEST(PracticeOverview, DaysWeeksStreaksAndDueAtTheGivenOffset) {
    PracticeApp app;
    const json other_category = app.ok("create_category", {{"req", {{"name", "语言"}}}});
    const json other = app.ok("create_skill",
                              {{"req", {{"category_id", other_category["id"]}, {"name", "日语"}}}});
    const json unpractised = app.ok(
        "create_skill", {{"req", {{"category_id", other_category["id"]}, {"name", "法语"}}}});
    app.log(30, "2024-03-05T23:30:00Z");
    app.log(20, "2024-03-04T10:00:00Z");
    app.ok(
        "log_practice",
        {{"req",
          {{"skill_id", other["id"]}, {"minutes", 15}, {"practiced_at", "2024-02-26T10:00:00Z"}}}});
    app.ok("save_skill_plan", {{"req",
                                {{"skill_id", app.skill["id"]},
                                 {"weekly_minutes", 60},
                                 {"due_date", nullptr},
                                 {"rhythm_days", 1}}}});
    app.ok("save_skill_plan", {{"req",
                                {{"skill_id", unpractised["id"]},
                                 {"weekly_minutes", 0},
                                 {"due_date", nullptr},
                                 {"rhythm_days", 3}}}});
    // Noon UTC, so each offset of ±60 minutes stays on the 6th.
    const TimePoint now{std::chrono::sys_days{std::chrono::year{2024} / 3 / 6} +
                        12h};  // a Wednesday

    struct Case {
        int offset;
        std::string late_day;  // the local day of the late session
        std::int64_t current;  // of the first skill, and overall
    };
    // At +60 the 23:30 UTC session is 00:30 on the 6th; the 4th and 6th are practised but the 5th
    // is not, so the streak is 1. At -60 it is 22:30 on the 5th, giving the run 4th–5th, so the
    // streak is 2.
    for (const Case& c : std::vector<Case>{{60, "2024-03-06", 1}, {-60, "2024-03-05", 2}}) {
        SCOPED_TRACE(c.offset);
        const auto figures =
            app.state().db.get_practice_overview(std::chrono::minutes(c.offset), now);
        ASSERT_TRUE(figures) << figures.error().debug();
        // 2023-03-02 to 2024-03-06 inclusive, across 2024-02-29, is 371 days, or 53 weeks.
        ASSERT_EQ(figures->days.size(), 371U);
        EXPECT_EQ(figures->days.front().date, "2023-03-02");
        EXPECT_EQ(figures->days.back().date, "2024-03-06");
        std::int64_t total = 0;
        for (const PracticeDay& day : figures->days) {
            total += day.minutes;
            if (day.date == c.late_day) {
                EXPECT_EQ(day.minutes, 30);
            }
        }
        // 30 + 20 + 15 minutes. At either offset the late session stays in the week starting
        // Monday 2024-03-04.
        EXPECT_EQ(total, 65);
        EXPECT_EQ(figures->weeks,
                  (std::vector<PracticeWeek>{{"2024-02-26", other_category["id"], 15},
                                             {"2024-03-04", app.category["id"], 50}}));
        ASSERT_EQ(figures->skills.size(), 3U);
        for (const SkillPracticeFigures& skill : figures->skills) {
            if (skill.skill_id == app.skill["id"]) {
                EXPECT_EQ(skill.total_minutes, 50);
                EXPECT_EQ(skill.week_minutes, 50);
                EXPECT_EQ(skill.last_practiced_at, "2024-03-05T23:30:00+00:00");
                EXPECT_EQ(skill.current_streak, c.current);
                EXPECT_FALSE(skill.due);
            } else if (skill.skill_id == other["id"]) {
                EXPECT_EQ(skill.week_minutes, 0);
                EXPECT_EQ(skill.current_streak, 0);
                EXPECT_EQ(skill.longest_streak, 1);
                EXPECT_FALSE(skill.due);  // no rhythm
            } else {
                EXPECT_EQ(skill.last_practiced_at, std::nullopt);
                EXPECT_TRUE(skill.due);  // a rhythm and never practised
            }
        }
        // Current and longest are equal, and the overall streak matches the first skill's.
        EXPECT_EQ(figures->streak, (PracticeStreak{c.current, c.current}));
    }

    // A rest day on the 5th bridges the 4th and the 6th.
    app.ok("skip_practice_day", {{"req", {{"skill_id", app.skill["id"]}, {"date", "2024-03-05"}}}});
    // With the 5th as a rest day, the 4th and 6th join to make 2, in the overall streak as well.
    const auto bridged = app.state().db.get_practice_overview(std::chrono::minutes(60), now);
    ASSERT_TRUE(bridged);
    EXPECT_EQ(bridged->streak, (PracticeStreak{2, 2}));
    // The command form uses the real clock, so only the shape of its answer is checked.
    const json answered = app.ok("get_practice_overview", {{"utc_offset_minutes", 60}});
    EXPECT_EQ(answered["days"].size(), 371U);
    EXPECT_EQ(answered["skills"].size(), 3U);
    EXPECT_TRUE(answered["streak"].contains("current"));
}

}  // namespace
}  // namespace lumenvine
