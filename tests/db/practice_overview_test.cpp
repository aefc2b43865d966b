// The streak and due rules as tables of cases: rhythms, rest days, the gap since the last
// practice, and days across a month, a leap day and a year.

#include "db/practice_overview.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace lumenvine::practice {
namespace {

using std::chrono::days;

// One row of the rule table. Days are counted back from today; skipped days are rest days; rhythm
// is the allowed number of days between practices; current, longest and due are the expected
// results.
struct StreakCase {
    std::string what;
    std::vector<int> practiced;  // days before today (0 today), ascending
    std::vector<int> skipped;
    int rhythm;
    std::int64_t current;
    std::int64_t longest;
    bool due;
};

// Turns offsets into dates in input order; offsets listed in descending order give ascending
// dates.
std::vector<Day> days_from(Day today, const std::vector<int>& offsets) {
    std::vector<Day> out;
    for (const int offset : offsets) {
        out.push_back(today - days{offset});
    }
    return out;
}

TEST(PracticeStreak, TheRuleCountsRunsByRhythmAndLeavesRestDaysOut) {
    const std::vector<StreakCase> cases = {
        {"never practised", {}, {}, 1, 0, 0, true},
        {"daily up to today", {2, 1, 0}, {}, 1, 3, 3, false},
        {"today not yet practised breaks nothing", {2, 1}, {}, 1, 2, 2, false},
        {"two days without practice end it", {3, 2}, {}, 1, 0, 2, true},
        {"a missed day starts a new run", {5, 4, 3, 1, 0}, {}, 1, 2, 3, false},
        {"a rest day bridges the gap", {2, 0}, {1}, 1, 2, 2, false},
        {"several rest days bridge it", {4, 0}, {3, 2, 1}, 1, 2, 2, false},
        {"a rest day since the last practice", {2}, {1}, 1, 1, 1, false},
        {"rest days up to today", {3}, {2, 1, 0}, 1, 1, 1, false},
        {"a rest day elsewhere bridges nothing", {3, 1}, {5}, 1, 1, 1, false},
        {"every other day", {4, 2, 0}, {}, 2, 3, 3, false},
        {"weekly", {20, 14, 7}, {}, 7, 3, 3, false},
        {"a week and a day is overdue", {8}, {}, 7, 0, 1, true},
        {"two weeks apart break a weekly run", {21, 7}, {}, 7, 1, 1, false},
        {"without a rhythm nothing is due", {30}, {}, 0, 0, 1, false},
    };
    // Today is 1 March 2024, so offsets of 1 and 2 land on 29 and 28 February.
    const Day today = std::chrono::year{2024} / 3 / 1;  // the day after a leap day
    for (const StreakCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto practiced = days_from(today, c.practiced);
        // Rest days are sorted into ascending dates to match the practiced list.
        const auto skipped = [&] {
            auto list = days_from(today, c.skipped);
            std::sort(list.begin(), list.end());
            return list;
        }();
        const DayLists lists{practiced, skipped};
        // streak_of gets max(rhythm, 1), so a rhythm of 0 counts runs as daily, while is_due gets
        // the 0 and reports nothing due. Trace: practice 30 days ago gives a longest run of 1, a
        // current run of 0, and not due.
        EXPECT_EQ(streak_of(lists, std::max(c.rhythm, 1), today),
                  (PracticeStreak{c.current, c.longest}));
        // Trace: with a weekly rhythm, practice 8 days ago is a gap of 8 > 7, so the current run
        // is 0 and the skill is due.
        EXPECT_EQ(is_due(lists, c.rhythm, today), c.due);
    }
}

TEST(PracticeStreak, RunsCrossMonthsLeapDaysAndYears) {
    using std::chrono::year;
    const std::vector<Day> across_leap_day{year{2024} / 2 / 28, year{2024} / 2 / 29,
                                           year{2024} / 3 / 1};
    // 28 February to 1 March is three consecutive days across the leap day.
    EXPECT_EQ(streak_of({across_leap_day, {}}, 1, year{2024} / 3 / 1), (PracticeStreak{3, 3}));
    const std::vector<Day> across_year{year{2023} / 12 / 31, year{2024} / 1 / 1};
    EXPECT_EQ(streak_of({across_year, {}}, 1, year{2024} / 1 / 2), (PracticeStreak{2, 2}));
    // On 3 January the last practice is two days back, which ends a daily run; the longest run
    // stays 2.
    EXPECT_EQ(streak_of({across_year, {}}, 1, year{2024} / 1 / 3), (PracticeStreak{0, 2}));
}

}  // namespace
}  // namespace lumenvine::practice
