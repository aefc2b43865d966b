#pragma once

// Internal to the db module: the practice figures, and the streak and due rules they follow.

#include <sqlite3.h>

#include <chrono>
#include <span>

#include "errors/app_error.hpp"
#include "models/records.hpp"
#include "models/timestamp.hpp"

namespace lumenvine::practice {

using Day = std::chrono::sys_days;

// Practice days (ascending, each once) and rest days (ascending) of one skill, or of all.
struct DayLists {
    std::span<const Day> practiced;
    std::span<const Day> skipped;
};

// For a rhythm of `rhythm` days (at least 1): the run ending at the last practice day in which
// each practice day follows the previous one by at most `rhythm` days, rest days not counted;
// current while no more than `rhythm` days (rest days not counted) have passed since then.
[[nodiscard]] PracticeStreak streak_of(const DayLists& days, int rhythm, Day today);
// Whether a skill with this rhythm (0: none, never due) is due today.
[[nodiscard]] bool is_due(const DayLists& days, int rhythm, Day today);

// The overview for a clock at `utc_offset` reading `now`.
[[nodiscard]] Result<PracticeOverview> overview(sqlite3* db, std::chrono::minutes utc_offset,
                                                TimePoint now);

}  // namespace lumenvine::practice
