#include "db/progress_overview.hpp"

#include <algorithm>
#include <cstdio>

#include "db/identity.hpp"

namespace lumenvine {

ProgressSweep::ProgressSweep(std::chrono::minutes utc_offset,
                             std::chrono::system_clock::time_point now) {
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
    overview_.daily.reserve(day_count);
}

void ProgressSweep::close_days_before(const std::string& recorded_at) {
    while (next_day_ < day_count && recorded_at >= day_ends_[next_day_]) {
        overview_.daily.push_back({dates_[next_day_], total_});
        ++next_day_;
    }
}

void ProgressSweep::add(const std::string& skill_id, std::int32_t level,
                        const std::string& recorded_at, const std::string& skill_name) {
    close_days_before(recorded_at);
    const auto [slot, first] = levels_.try_emplace(skill_id, level);
    if (first) {
        total_ += level;
        return;
    }
    const std::int32_t before = slot->second;
    slot->second = level;
    total_ += static_cast<std::int64_t>(level) - before;
    // The window starts where the day before its first day ends, and stops with today.
    const std::string& window_start = day_ends_[day_count - level_up_day_count - 1];
    if (level > before && recorded_at >= window_start && recorded_at < day_ends_.back()) {
        overview_.level_ups.push_back({skill_id, skill_name, before, level, recorded_at});
    }
}

ProgressOverview ProgressSweep::finish() && {
    while (next_day_ < day_count) {
        overview_.daily.push_back({dates_[next_day_], total_});
        ++next_day_;
    }
    std::reverse(overview_.level_ups.begin(), overview_.level_ups.end());
    return std::move(overview_);
}

}  // namespace lumenvine
