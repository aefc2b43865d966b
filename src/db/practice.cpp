/*
 * Stores practice sessions, the single running timer, skill plans and rest days in SQLite, and
 * reads them back. Each session write runs check_session first and then write_session. The note is
 * sealed under an address built from the session id and the note column, and of_skill opens it
 * under the same address. start writes the timer row. stop reads that row, turns the elapsed time
 * into a session dated at the start, inserts it and deletes the timer, all in one transaction.
 * Every function that writes begins its transaction before its database checks and returns before
 * commit() on any failure.
 */
#include "db/practice.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <tuple>

#include "base/wipe.hpp"
#include "db/identity.hpp"
#include "db/practice_sql.hpp"
#include "db/sealed_address.hpp"
#include "db/sqlite.hpp"
#include "errors/error_texts.hpp"
#include "models/text_limits.hpp"

namespace lumenvine::practice {
namespace {

using sqlite::Statement;

// The address component of the note, the only sealed column of a session.
constexpr FieldColumn note_column = sealed_column<PracticeSession>("note");
// Compilation stops if PracticeSession gains a second sealed column, because write_session and
// of_skill seal and open only the note.
static_assert(sealed_columns<PracticeSession>.size() == 1);

// Upper bound for a plan's weekly goal: seven days of 1440 minutes, which is 10080.
constexpr std::int32_t longest_week = 7 * 1440;
// Upper bound for a plan's rhythm in days. save_plan accepts 0 through 365.
constexpr std::int32_t longest_rhythm = 365;

AppError refused(ErrorText text) {
    return AppError::request_refused(error_text(text));
}

std::string stored_time(TimePoint time) {
    return format_timestamp(std::chrono::floor<std::chrono::microseconds>(time));
}

// Runs a query with one text parameter and returns its first column. Used with COUNT(*)
// statements, and a query that yields no row reads as 0.
Result<std::int64_t> count(sqlite3* db, std::string_view sql, std::string_view id) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, id));
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    if (!*row) {
        return 0;
    }
    return stmt->int64(0);
}

// Refuses with skill_missing when no skills row has this id.
Status require_skill(sqlite3* db, std::string_view skill_id) {
    auto present = count(db, sql::practice::skill_exists, skill_id);
    LUMENVINE_TRY(present);
    if (*present == 0) {
        return fail(refused(ErrorText::skill_missing));
    }
    return {};
}

// The time a session names, in the one stored form; not after `now`.
Result<std::string> practice_time(std::string_view text, TimePoint now) {
    const auto instant = parse_timestamp(text);
    if (!instant) {
        return fail(refused(ErrorText::practice_time));
    }
    // Splits `now` into whole seconds and a remainder, the same shape as UtcInstant, so the tie
    // below compares seconds first and then the fraction. A time equal to `now` is accepted.
    const auto now_seconds = std::chrono::floor<std::chrono::seconds>(now);
    const UtcInstant latest{now_seconds, now - now_seconds};
    if (std::tie(instant->seconds, instant->fraction) > std::tie(latest.seconds, latest.fraction)) {
        return fail(refused(ErrorText::practice_future));
    }
    // Returns the reformatted instant rather than the input, so every accepted spelling is stored
    // in one form.
    return format_timestamp(*instant);
}

// What every write of a session checks first: nothing is stored when one fails.
Status check_session(sqlite3* db, PracticeSession& session, TimePoint now) {
    // Minutes must lie in 1 through 1440, both ends included.
    if (session.minutes < 1 || session.minutes > longest_minutes) {
        return fail(refused(ErrorText::practice_minutes));
    }
    auto time = practice_time(session.practiced_at, now);
    LUMENVINE_TRY(time);
    // Writes the normalised time back into the caller's session. This is why `session` is taken by
    // non-const reference, and the stored row then carries the normalised text.
    session.practiced_at = std::move(*time);
    LUMENVINE_TRY(check_text_size("notes", session.note));
    // The skill lookup runs last, so it is reached only after the field checks pass.
    return require_skill(db, session.skill_id);
}

// Binds the session's columns to ?1.. in field order, the note sealed for its row.
Status write_session(sqlite3* db, const FieldCipher& cipher, std::string_view sql,
                     const PracticeSession& session) {
    // The note is sealed before the statement is prepared. Its address depends on session.id, so
    // the id must already be final; insert_new assigns it before calling here.
    auto note = cipher.seal(sealed_address<PracticeSession>(session.id, note_column), session.note);
    LUMENVINE_TRY(note);
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, session.id));
    LUMENVINE_TRY(stmt->bind_text(2, session.skill_id));
    LUMENVINE_TRY(stmt->bind_text(3, session.practiced_at));
    LUMENVINE_TRY(stmt->bind_int(4, session.minutes));
    LUMENVINE_TRY(stmt->bind_blob(5, *note));
    return stmt->run();
}
// Positions ?1..?5 above follow this column order. insert_session is generated from the same list,
// and update_session puts id at ?1 to match.
static_assert(column_list<PracticeSession> == "id,skill_id,practiced_at,minutes,note");

// Any id the caller supplied is replaced by a fresh UUID v4, and the stored session is returned
// with that id.
Result<PracticeSession> insert_new(sqlite3* db, const FieldCipher& cipher,
                                   PracticeSession session) {
    auto id = new_uuid_v4();
    LUMENVINE_TRY(id);
    session.id = std::move(*id);
    LUMENVINE_TRY(write_session(db, cipher, sql::practice::insert_session, session));
    return session;
}

// Returns an empty optional when the timer row is absent. A type mismatch in either column is
// reported against column 0.
Result<std::optional<RunningPractice>> read_running(sqlite3* db) {
    auto stmt = Statement::prepare(db, sql::practice::get_running);
    LUMENVINE_TRY(stmt);
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    if (!*row) {
        return std::optional<RunningPractice>();
    }
    RunningPractice timer;
    if (!stmt->read_text(0, timer.skill_id) || !stmt->read_text(1, timer.started_at)) {
        return fail(stmt->mismatch_error(0, "text"));
    }
    return std::optional<RunningPractice>(std::move(timer));
}

// Whole minutes since the start, at least 1 and at most a day (a timer left running overnight
// logs a day rather than nothing).
Result<std::int32_t> minutes_since(std::string_view started_at, TimePoint now) {
    const auto start = parse_timestamp(started_at);
    if (!start) {
        return fail(refused(ErrorText::practice_time));
    }
    // Flooring drops partial minutes. A start at 10:00:00 and a now of 10:02:59 give 2. Thirty
    // seconds gives 0, which the clamp raises to 1. Twenty-five hours gives 1500, which the clamp
    // lowers to 1440. A start later than now also clamps to 1.
    const auto elapsed = std::chrono::floor<std::chrono::minutes>(
        now - (TimePoint(start->seconds) + start->fraction));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(elapsed.count(), 1, longest_minutes));
}

}  // namespace

Result<PracticeSession> log(sqlite3* db, const FieldCipher& cipher, const LogPracticeRequest& req,
                            TimePoint now) {
    // With no practiced_at the session is dated at now, in the stored form. With no note, the note
    // is an empty string.
    PracticeSession session{{},
                            req.skill_id,
                            req.practiced_at.value_or(stored_time(now)),
                            req.minutes,
                            req.note.value_or("")};
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    LUMENVINE_TRY(check_session(db, session, now));
    auto stored = insert_new(db, cipher, std::move(session));
    LUMENVINE_TRY(stored);
    LUMENVINE_TRY(transaction->commit());
    return stored;
}

Result<PracticeSession> update(sqlite3* db, const FieldCipher& cipher,
                               const PracticeSession& session, TimePoint now) {
    // Works on a copy, so check_session can normalise practiced_at without touching the caller's
    // object.
    PracticeSession updated = session;
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    // An unknown id yields NotFound before any field is checked.
    auto present = count(db, sql::practice::session_exists, updated.id);
    LUMENVINE_TRY(present);
    if (*present == 0) {
        return fail(AppError::not_found(updated.id));
    }
    LUMENVINE_TRY(check_session(db, updated, now));
    LUMENVINE_TRY(write_session(db, cipher, sql::practice::update_session, updated));
    LUMENVINE_TRY(transaction->commit());
    return updated;
}

Result<std::vector<PracticeSession>> of_skill(sqlite3* db, const FieldCipher& cipher,
                                              std::string_view skill_id) {
    // An unknown skill is refused here instead of producing an empty list.
    LUMENVINE_TRY(require_skill(db, skill_id));
    auto stmt = Statement::prepare(db, sql::practice::sessions_of_skill);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, skill_id));
    std::vector<PracticeSession> sessions;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return sessions;
        }
        // The row is appended before its columns are read. Any read failure fails the whole call,
        // so a partial list is never returned.
        PracticeSession& session = sessions.emplace_back();
        std::span<const std::uint8_t> note;
        if (!stmt->read_text(0, session.id) || !stmt->read_text(1, session.skill_id) ||
            !stmt->read_text(2, session.practiced_at) || !stmt->read_int32(3, session.minutes)) {
            return fail(stmt->mismatch_error(0, "a practice session"));
        }
        const FieldAddress address = sealed_address<PracticeSession>(session.id, note_column);
        // The note is opened under the row's own id. A missing blob or a failed open is reported
        // as an integrity error for that address.
        if (!stmt->read_blob(4, note) || !cipher.open_into(address, note, session.note)) {
            return fail(integrity_error(address));
        }
    }
}

Result<RunningPractice> start(sqlite3* db, std::string_view skill_id, TimePoint now) {
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    LUMENVINE_TRY(require_skill(db, skill_id));
    auto running = read_running(db);
    LUMENVINE_TRY(running);
    // running_practice allows only row id 1. Checking first turns a second start into the
    // timer_running refusal instead of a constraint error.
    if (*running) {
        return fail(refused(ErrorText::timer_running));
    }
    RunningPractice timer{std::string(skill_id), stored_time(now)};
    auto stmt = Statement::prepare(db, sql::practice::start_running);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, timer.skill_id));
    LUMENVINE_TRY(stmt->bind_text(2, timer.started_at));
    LUMENVINE_TRY(stmt->run());
    LUMENVINE_TRY(transaction->commit());
    return timer;
}

Result<PracticeSession> stop(sqlite3* db, const FieldCipher& cipher,
                             const std::optional<std::string>& note, TimePoint now) {
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    auto running = read_running(db);
    LUMENVINE_TRY(running);
    if (!*running) {
        return fail(refused(ErrorText::timer_none));
    }
    auto minutes = minutes_since((*running)->started_at, now);
    LUMENVINE_TRY(minutes);
    PracticeSession session{
        {}, (*running)->skill_id, (*running)->started_at, *minutes, note.value_or("")};
    // check_session re-validates the skill and the start time against `now`.
    LUMENVINE_TRY(check_session(db, session, now));
    // The session is inserted before the timer is dropped, and both commit together. Any failure
    // leaves the timer running and nothing logged.
    auto stored = insert_new(db, cipher, std::move(session));
    LUMENVINE_TRY(stored);
    LUMENVINE_TRY(sqlite::execute_batch(db, sql::practice::drop_running));
    LUMENVINE_TRY(transaction->commit());
    return stored;
}

Status cancel(sqlite3* db) {
    // A single DELETE outside any explicit transaction. It removes at most one row and succeeds
    // when there is none.
    return sqlite::execute_batch(db, sql::practice::drop_running);
}

Result<std::optional<RunningPractice>> running(sqlite3* db) {
    return read_running(db);
}

bool is_calendar_date(std::string_view text) noexcept {
    // Requires exactly 10 characters with dashes at positions 4 and 7.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    int parts[3] = {0, 0, 0};
    int part = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7) {
            ++part;
            continue;
        }
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        parts[part] = parts[part] * 10 + (text[i] - '0');
    }
    const std::chrono::year_month_day date{std::chrono::year{parts[0]},
                                           std::chrono::month{static_cast<unsigned>(parts[1])},
                                           std::chrono::day{static_cast<unsigned>(parts[2])}};
    // year_month_day::ok rejects values such as month 13 or 2023-02-29, since 2023 is not a leap
    // year.
    return date.ok();
}

Result<SkillPlan> save_plan(sqlite3* db, const SkillPlan& plan) {
    // All range checks run before the transaction begins. Zero is allowed for both the weekly goal
    // and the rhythm.
    if (plan.weekly_minutes < 0 || plan.weekly_minutes > longest_week) {
        return fail(refused(ErrorText::plan_weekly));
    }
    if (plan.rhythm_days < 0 || plan.rhythm_days > longest_rhythm) {
        return fail(refused(ErrorText::plan_rhythm));
    }
    if (plan.due_date && !is_calendar_date(*plan.due_date)) {
        return fail(refused(ErrorText::bad_date));
    }
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    LUMENVINE_TRY(require_skill(db, plan.skill_id));
    auto stmt = Statement::prepare(db, sql::practice::save_plan);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, plan.skill_id));
    LUMENVINE_TRY(stmt->bind_int(2, plan.weekly_minutes));
    // When no due date is given, parameter 3 stays unbound, and SQLite binds an unbound parameter
    // as NULL.
    if (plan.due_date) {
        LUMENVINE_TRY(stmt->bind_text(3, *plan.due_date));
    }
    LUMENVINE_TRY(stmt->bind_int(4, plan.rhythm_days));
    LUMENVINE_TRY(stmt->run());
    LUMENVINE_TRY(transaction->commit());
    // Returns the plan exactly as it was given; the upsert has replaced any earlier plan for the
    // skill.
    return plan;
}
// Binding positions 1..4 in save_plan and the column indexes read in plans follow this order.
static_assert(column_list<SkillPlan> == "skill_id,weekly_minutes,due_date,rhythm_days");

Result<std::vector<SkillPlan>> plans(sqlite3* db) {
    auto stmt = Statement::prepare(db, sql::practice::get_plans);
    LUMENVINE_TRY(stmt);
    std::vector<SkillPlan> all;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return all;
        }
        SkillPlan& plan = all.emplace_back();
        std::string due;
        if (!stmt->read_text(0, plan.skill_id) || !stmt->read_int32(1, plan.weekly_minutes) ||
            !stmt->read_int32(3, plan.rhythm_days)) {
            return fail(stmt->mismatch_error(0, "a plan"));
        }
        // A due_date column that does not read as text leaves the plan with no due date.
        if (stmt->read_text(2, due)) {
            plan.due_date = std::move(due);
        }
    }
}

Status skip_day(sqlite3* db, const PracticeSkip& skip) {
    // The date is checked before the transaction begins. INSERT OR IGNORE makes marking an
    // already-marked day a no-op.
    if (!is_calendar_date(skip.date)) {
        return fail(refused(ErrorText::bad_date));
    }
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    LUMENVINE_TRY(require_skill(db, skip.skill_id));
    auto stmt = Statement::prepare(db, sql::practice::add_skip);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, skip.skill_id));
    LUMENVINE_TRY(stmt->bind_text(2, skip.date));
    LUMENVINE_TRY(stmt->run());
    return transaction->commit();
}

Status unskip_day(sqlite3* db, const PracticeSkip& skip) {
    // Neither the date nor the skill is checked. Deleting a row that does not exist changes
    // nothing and succeeds.
    auto stmt = Statement::prepare(db, sql::practice::remove_skip);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, skip.skill_id));
    LUMENVINE_TRY(stmt->bind_text(2, skip.date));
    return stmt->run();
}

Status wipe(sqlite3* db) {
    auto stmt = Statement::prepare(db, sql::practice::tables_present);
    LUMENVINE_TRY(stmt);
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    std::int64_t present = 0;
    // On a file without the practice tables, the delete batch is not run and wipe succeeds.
    if (!*row || !stmt->read_int64(0, present) || present == 0) {
        return {};
    }
    return sqlite::execute_batch(db, sql::practice::wipe);
}

}  // namespace lumenvine::practice

#undef LUMENVINE_TRY
