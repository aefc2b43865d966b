#include "db/progress_overview.hpp"

#include <algorithm>
#include <cstdio>

#include "db/identity.hpp"

namespace lumenvine {

ProgressSweep::ProgressSweep(std::chrono::minutes utc_offset,
                             std::chrono::system_clock::time_point now)
    : change_(day_count + 1, 0) {
    using namespace std::chrono;
    const sys_days today = floor<std::chrono::days>(now + utc_offset);
    dates_.reserve(day_count);
    day_ends_.reserve(day_count);
    for (std::size_t i = 0; i < day_count; ++i) {
        const sys_days day = today - std::chrono::days(day_count - 1 - i);
        const year_month_day date{day};
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
        dates_.emplace_back(text);
        day_ends_.push_back(format_timestamp(day + std::chrono::days(1) - utc_offset));
    }
}

// The first day a row of this time counts in: day_count when it is after today.
std::size_t ProgressSweep::first_day_ending_after(std::string_view recorded_at) const {
    // Most of a long history lies before the first day.
    if (recorded_at < day_ends_.front()) {
        return 0;
    }
    const auto day =
        std::upper_bound(day_ends_.begin(), day_ends_.end(), recorded_at,
                         [](std::string_view a, const std::string& b) { return a < b; });
    return static_cast<std::size_t>(day - day_ends_.begin());
}

void ProgressSweep::add(std::string_view skill_id, std::int32_t level, std::string_view recorded_at,
                        std::int64_t row_id, std::string_view skill_name) {
    const bool first = !any_ || skill_id != skill_;
    if (first) {
        skill_.assign(skill_id);
        any_ = true;
    }
    const std::int32_t before = first ? 0 : level_;
    level_ = level;
    // The row counts from the first day that ends after it until the skill's next row.
    change_[first_day_ending_after(recorded_at)] += static_cast<std::int64_t>(level) - before;
    // The window starts where the day before its first day ends, and stops with today.
    const std::string& window_start = day_ends_[day_count - level_up_day_count - 1];
    if (!first && level > before && recorded_at >= window_start && recorded_at < day_ends_.back()) {
        rises_.push_back({{std::string(skill_id), std::string(skill_name), before, level,
                           std::string(recorded_at)},
                          row_id});
    }
}

ProgressOverview ProgressSweep::finish() && {
    ProgressOverview overview;
    overview.daily.reserve(day_count);
    std::int64_t total = 0;
    for (std::size_t d = 0; d < day_count; ++d) {
        total += change_[d];
        overview.daily.push_back({dates_[d], total});
    }
    // Newest first, in the history's own order.
    std::sort(rises_.begin(), rises_.end(), [](const Rise& a, const Rise& b) {
        return a.step.recorded_at != b.step.recorded_at ? a.step.recorded_at > b.step.recorded_at
                                                        : a.row_id > b.row_id;
    });
    overview.level_ups.reserve(rises_.size());
    for (Rise& rise : rises_) {
        overview.level_ups.push_back(std::move(rise.step));
    }
    return overview;
}

}  // namespace lumenvine
