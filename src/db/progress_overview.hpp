#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.hpp"

namespace lumenvine {

// Builds the progress overview from the history of the current skills in one pass: the level
// total at the end of each of the last `day_count` days, and the steps of the last
// `level_up_day_count` days in which a skill's level rose. Each skill's rows come together, in
// the order (recorded_at, row id), as the history's index holds them; skills in any order.
//
// Days are calendar days at the given offset from UTC, the last one the day `now` falls on.
// A skill counts with the last level recorded before a day ends, and 0 before its first row.
// Timestamps are compared as texts, which for the backend's own form is their time order.
class ProgressSweep {
public:
    static constexpr std::size_t day_count = 90;
    static constexpr std::size_t level_up_day_count = 30;

    ProgressSweep(std::chrono::minutes utc_offset, std::chrono::system_clock::time_point now);

    void add(std::string_view skill_id, std::int32_t level, std::string_view recorded_at,
             std::int64_t row_id, std::string_view skill_name);
    [[nodiscard]] ProgressOverview finish() &&;

private:
    struct Rise {
        LevelUp step;
        std::int64_t row_id;
    };

    [[nodiscard]] std::size_t first_day_ending_after(std::string_view recorded_at) const;

    std::vector<std::string> dates_;     // YYYY-MM-DD, oldest first
    std::vector<std::string> day_ends_;  // each day's end as a UTC timestamp
    // change_[d]: how the total at the end of day d differs from the day before's.
    std::vector<std::int64_t> change_;
    std::string skill_;       // the skill whose rows are coming in
    std::int32_t level_ = 0;  // its level so far
    bool any_ = false;
    std::vector<Rise> rises_;
};

}  // namespace lumenvine
