#pragma once

// Which backups to keep: every backup of today and yesterday, then the newest of each day for
// 12 more days, the newest of each week (Monday to Sunday) for the 10 weeks before those, and
// the newest of each calendar month for the 9 months before those. A backup is kept when any of
// these keeps it; the newest backup of all is always kept, so pruning never empties the folder
// (after a long absence, or a clock set back). Days are calendar days at `utc_offset` from UTC.
// Pure: the clock is the caller's.

#include <chrono>
#include <cstddef>
#include <span>
#include <vector>

namespace lumenvine {

struct RetentionRule {
    int every_backup_days = 2;  // today and yesterday
    int daily_days = 12;
    int weekly_weeks = 10;
    int monthly_months = 9;
};

// For each backup's time, in the order given, whether it stays.
[[nodiscard]] std::vector<bool> backups_to_keep(std::span<const std::chrono::sys_seconds> made,
                                                std::chrono::sys_seconds now,
                                                std::chrono::minutes utc_offset,
                                                const RetentionRule& rule = {});

}  // namespace lumenvine
