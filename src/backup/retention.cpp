/*
 * Decides which backups survive pruning by turning each backup time into a local calendar day, and
 * from that day a week or month number. backups_to_keep counts back from today to the first day,
 * week and month each tier covers. It then marks every recent backup and the newest backup of each
 * period. The tiers only add marks.
 */
#include "backup/retention.hpp"

#include <algorithm>
#include <map>

namespace lumenvine {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::sys_days;

// A calendar period's number; later periods have larger numbers.
using Period = long long;

Period day_of(std::chrono::sys_seconds time, std::chrono::minutes utc_offset) {
    return floor<days>(time + utc_offset).time_since_epoch().count();
}

// 1970-01-01 was a Thursday: shifted by 3, weeks start on Mondays.
Period week_of_day(Period day) {
    const Period shifted = day + 3;
    // Division truncates toward zero, so negative values are floored by hand: day -4, a Sunday,
    // gives (-1-6)/7 = -1, and day 4, a Monday, gives 7/7 = 1.
    return shifted >= 0 ? shifted / 7 : (shifted - 6) / 7;
}

Period month_of_day(Period day) {
    const std::chrono::year_month_day date{sys_days{days{day}}};
    return static_cast<Period>(static_cast<int>(date.year())) * 12 +
           static_cast<Period>(static_cast<unsigned>(date.month())) - 1;
}

// Marks the newest backup of each period at or after `first` as kept.
template <class PeriodOf>
void keep_newest_per_period(std::span<const std::chrono::sys_seconds> made,
                            const std::vector<Period>& day, Period first, PeriodOf period_of,
                            std::vector<bool>& keep) {
    std::map<Period, std::size_t> newest;
    for (std::size_t i = 0; i < made.size(); ++i) {
        const Period period = period_of(day[i]);
        if (period < first) {
            continue;
        }
        auto [it, inserted] = newest.try_emplace(period, i);
        // On equal times the lower index stays, since only a strictly later time replaces it.
        if (!inserted && made[i] > made[it->second]) {
            it->second = i;
        }
    }
    for (const auto& [period, index] : newest) {
        keep[index] = true;
    }
}

}  // namespace

std::vector<bool> backups_to_keep(std::span<const std::chrono::sys_seconds> made,
                                  std::chrono::sys_seconds now, std::chrono::minutes utc_offset,
                                  const RetentionRule& rule) {
    std::vector<bool> keep(made.size(), false);
    // Returning here keeps max_element below from yielding end() on an empty span.
    if (made.empty()) {
        return keep;
    }
    std::vector<Period> day(made.size());
    std::ranges::transform(made, day.begin(),
                           [&](std::chrono::sys_seconds t) { return day_of(t, utc_offset); });

    const Period today = day_of(now, utc_offset);
    const Period first_every = today - (rule.every_backup_days - 1);
    const Period first_daily = first_every - rule.daily_days;
    // With the default rule and today = day 100, first_every is 99 and first_daily is 87.
    // week_of_day(87) = 12, so first_weekly is 2, whose Monday is day 11. The monthly tier then
    // starts 9 months before January 1970.
    const Period first_weekly = week_of_day(first_daily) - rule.weekly_weeks;
    // The first day of that week, whose month starts the count of months.
    const Period first_weekly_day = first_weekly * 7 - 3;
    const Period first_monthly = month_of_day(first_weekly_day) - rule.monthly_months;

    for (std::size_t i = 0; i < made.size(); ++i) {
        if (day[i] >= first_every) {
            keep[i] = true;
        }
    }
    keep_newest_per_period(
        made, day, first_daily, [](Period d) { return d; }, keep);
    keep_newest_per_period(made, day, first_weekly, week_of_day, keep);
    keep_newest_per_period(made, day, first_monthly, month_of_day, keep);
    keep[static_cast<std::size_t>(std::ranges::max_element(made) - made.begin())] = true;
    return keep;
}

}  // namespace lumenvine
