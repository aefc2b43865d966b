#pragma once

// Internal to the db module: practice sessions and the practice timer. The caller holds the
// connection's mutex; each function that writes runs in one transaction of its own. Every
// refusal (RequestRefused with the table's text, NotFound for an unknown session) leaves the
// file as it was.

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/field_envelope.hpp"
#include "errors/app_error.hpp"
#include "models/records.hpp"
#include "models/timestamp.hpp"

namespace lumenvine::practice {

// A stretch of practice is at most a day.
inline constexpr std::int32_t longest_minutes = 1440;

// Stored with a new id, dated `now` when the request gives no time.
[[nodiscard]] Result<PracticeSession> log(sqlite3* db, const FieldCipher& cipher,
                                          const LogPracticeRequest& req, TimePoint now);
// The whole session replaced, checked as a new one is.
[[nodiscard]] Result<PracticeSession> update(sqlite3* db, const FieldCipher& cipher,
                                             const PracticeSession& session, TimePoint now);
// A skill's sessions, newest first.
[[nodiscard]] Result<std::vector<PracticeSession>> of_skill(sqlite3* db, const FieldCipher& cipher,
                                                            std::string_view skill_id);

[[nodiscard]] Result<RunningPractice> start(sqlite3* db, std::string_view skill_id, TimePoint now);
// Logs the running practice dated at its start, in whole minutes from 1 to a day, and ends it.
[[nodiscard]] Result<PracticeSession> stop(sqlite3* db, const FieldCipher& cipher,
                                           const std::optional<std::string>& note, TimePoint now);
// Ends the running practice without logging it; none running is not an error.
[[nodiscard]] Status cancel(sqlite3* db);
[[nodiscard]] Result<std::optional<RunningPractice>> running(sqlite3* db);

// The skill's plan replaced; RequestRefused for a goal, rhythm or date out of its range.
[[nodiscard]] Result<SkillPlan> save_plan(sqlite3* db, const SkillPlan& plan);
// Every plan, in skill id order.
[[nodiscard]] Result<std::vector<SkillPlan>> plans(sqlite3* db);
// A planned rest day marked, or no longer; marking one twice or removing a missing one is not
// an error.
[[nodiscard]] Status skip_day(sqlite3* db, const PracticeSkip& skip);
[[nodiscard]] Status unskip_day(sqlite3* db, const PracticeSkip& skip);

// Whether `text` is a real date written YYYY-MM-DD.
[[nodiscard]] bool is_calendar_date(std::string_view text) noexcept;

// Sessions, kept deleted sessions, plans, rest days and the timer, all gone.
[[nodiscard]] Status wipe(sqlite3* db);

}  // namespace lumenvine::practice
