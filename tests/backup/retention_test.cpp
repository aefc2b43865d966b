#include "backup/retention.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace lumenvine {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

constexpr minutes utc_offset = 8h;  // the user's clock: China Standard Time

// Calendar terms of a local day, worked out here on their own.
sys_days local_day(sys_seconds t) {
    return floor<days>(t + utc_offset);
}
sys_days monday_of(sys_days d) {
    return d - (weekday(d) - Monday);
}
year_month month_of(sys_days d) {
    const year_month_day date(d);
    return date.year() / date.month();
}

// The app's folder over 400 days: backups made at its hours, pruned after each one as the app
// prunes after writing, so that the rule is applied to its own earlier results.
class Folder {
public:
    void make(sys_seconds t) {
        made_.push_back(t);
        present_.push_back(t);
        const auto keep = backups_to_keep(present_, t, utc_offset);
        std::vector<sys_seconds> kept;
        for (std::size_t i = 0; i < present_.size(); ++i) {
            if (keep[i]) {
                kept.push_back(present_[i]);
            }
        }
        present_ = std::move(kept);
    }

    [[nodiscard]] bool has(sys_seconds t) const { return std::ranges::count(present_, t) == 1; }
    [[nodiscard]] std::size_t size() const { return present_.size(); }

    // The newest backup ever made in each period, by the period's key.
    template <class Key>
    [[nodiscard]] std::map<Key, sys_seconds> newest_made_by(Key (*key_of)(sys_days)) const {
        std::map<Key, sys_seconds> newest;
        for (const sys_seconds t : made_) {
            auto& slot = newest[key_of(local_day(t))];
            slot = std::max(slot, t);
        }
        return newest;
    }
    [[nodiscard]] const std::vector<sys_seconds>& made() const { return made_; }
    [[nodiscard]] const std::vector<sys_seconds>& present() const { return present_; }

private:
    std::vector<sys_seconds> made_;
    std::vector<sys_seconds> present_;
};

sys_days same_day(sys_days d) {
    return d;
}

// The hours (local) at which backups are made on a given day: some days several, some one,
// some none, and a three-week absence.
std::vector<hours> hours_on(int day_number) {
    if (day_number >= 200 && day_number < 221) {
        return {};
    }
    switch (day_number % 5) {
        case 0:
            return {};
        case 1:
            return {8h};
        default:
            return {8h, 13h, 22h};
    }
}

TEST(Retention, FourHundredDaysOfUseKeepWhatTheRulePromises) {
    const sys_days first_day = 2026y / January / 1;
    Folder folder;
    for (int n = 0; n < 400; ++n) {
        const sys_days day = first_day + days(n);
        const auto hours = hours_on(n);
        for (const auto h : hours) {
            folder.make(sys_seconds(day) + h - utc_offset);
        }
        if (hours.empty()) {
            continue;  // the app did not run: nothing was pruned
        }
        const sys_days today = day;
        SCOPED_TRACE(testing::Message() << "day " << n);

        // Today and yesterday: every backup.
        for (const sys_seconds t : folder.made()) {
            if (local_day(t) >= today - days(1)) {
                ASSERT_TRUE(folder.has(t));
            }
        }
        // The 12 days before: the last backup of each day, and only that one.
        const auto newest_by_day = folder.newest_made_by<sys_days>(&same_day);
        for (const sys_seconds t : folder.made()) {
            const sys_days d = local_day(t);
            if (d < today - days(1) && d >= today - days(13)) {
                ASSERT_EQ(folder.has(t), t == newest_by_day.at(d));
            }
        }
        // The 10 weeks before those: the last backup of each week is there.
        const sys_days daily_start_week = monday_of(today - days(13));
        for (const auto& [monday, t] : folder.newest_made_by<sys_days>(&monday_of)) {
            if (monday < daily_start_week && monday >= daily_start_week - weeks(10)) {
                ASSERT_TRUE(folder.has(t));
            }
        }
        // The 9 months before those: the last backup of each month is there.
        const year_month weekly_start_month = month_of(daily_start_week - weeks(10));
        for (const auto& [month, t] : folder.newest_made_by<year_month>(&month_of)) {
            if (month < weekly_start_month && month >= weekly_start_month - months(9)) {
                ASSERT_TRUE(folder.has(t));
            }
        }
        // And nothing else: older than all of that is gone.
        for (const sys_seconds t : folder.present()) {
            ASSERT_GE(month_of(local_day(t)), weekly_start_month - months(9));
        }
        // Today's and yesterday's (at most 6), 12 days, 11 weeks, 10 months at most.
        ASSERT_LE(folder.size(), 6U + 12U + 11U + 10U);
    }
    // A year on, the oldest backup kept is about a year old, not all of the 400 days.
    EXPECT_GE(folder.size(), 25U);
    EXPECT_GT(local_day(folder.present().front()), first_day + days(30));
}

TEST(Retention, DaysAreTheUsersCalendarDays) {
    // 23:30 and 00:30 in the user's zone: two days there, one day in UTC.
    const sys_seconds late = sys_days(2026y / March / 10) + 15h + 30min;
    const sys_seconds early = late + 1h;
    const std::vector<sys_seconds> made{late, early};
    const sys_seconds now = early + days(5);
    EXPECT_EQ(backups_to_keep(made, now, 8h), (std::vector<bool>{true, true}));
    EXPECT_EQ(backups_to_keep(made, now, 0min), (std::vector<bool>{false, true}));
}

TEST(Retention, TheNewestBackupSurvivesALongAbsenceOrAClockSetBack) {
    const sys_seconds made_at = sys_days(2024y / May / 1) + 12h;
    const std::vector<sys_seconds> made{made_at - days(1), made_at};
    EXPECT_EQ(backups_to_keep(made, made_at + years(3), 0min), (std::vector<bool>{false, true}));
    // A clock two days behind the backups: they count as today's.
    EXPECT_EQ(backups_to_keep(made, made_at - days(2), 0min), (std::vector<bool>{true, true}));
}

TEST(Retention, NoBackupsNothingToDecide) {
    EXPECT_TRUE(backups_to_keep({}, sys_seconds(), 0min).empty());
}

}  // namespace
}  // namespace lumenvine
