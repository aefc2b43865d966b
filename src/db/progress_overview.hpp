#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/records.hpp"

namespace lumenvine {

// Builds the progress overview from the history of the current skills, fed in the order
// (recorded_at, row id): the level total at the end of each of the last `day_count` days, and the
// steps of the last `level_up_day_count` days in which a skill's level rose.
//
// Days are calendar days at the given offset from UTC, the last one the day `now` falls on.
// A skill counts with the last level recorded before a day ends, and 0 before its first row.
// Timestamps are compared as texts, which for the backend's own form is their time order.
class ProgressSweep {
public:
    static constexpr std::size_t day_count = 90;
    static constexpr std::size_t level_up_day_count = 30;

    ProgressSweep(std::chrono::minutes utc_offset, std::chrono::system_clock::time_point now);

    void add(const std::string& skill_id, std::int32_t level, const std::string& recorded_at,
             const std::string& skill_name);
    [[nodiscard]] ProgressOverview finish() &&;

private:
    void close_days_before(const std::string& recorded_at);

    std::vector<std::string> dates_;     // YYYY-MM-DD, oldest first
    std::vector<std::string> day_ends_;  // each day's end as a UTC timestamp
    std::size_t next_day_ = 0;           // the first day whose total is still open
    std::unordered_map<std::string, std::int32_t> levels_;  // last level per skill so far
    std::int64_t total_ = 0;
    ProgressOverview overview_;
};

}  // namespace lumenvine
