// The progress overview: daily level totals at the caller's offset and the level rises.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/progress_overview.hpp"
#include "fixture.hpp"

namespace lumenvine {
namespace {

using namespace std::chrono;
using test::DatabaseTest;
using test::RawConnection;

constexpr sys_days march_10 = 2024y / March / 10;

struct Row {
    std::string skill;
    std::int32_t level;
    std::string at;
};

// Fed as the database feeds it: each skill's rows together, in their order.
ProgressOverview sweep(const std::vector<Row>& rows, minutes offset, system_clock::time_point now) {
    std::vector<std::pair<Row, std::int64_t>> numbered;
    for (const Row& row : rows) {
        numbered.emplace_back(row, static_cast<std::int64_t>(numbered.size()) + 1);
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first.skill < b.first.skill; });
    ProgressSweep progress(offset, now);
    for (const auto& [row, id] : numbered) {
        progress.add(row.skill, row.level, row.at, id, "name of " + row.skill);
    }
    return std::move(progress).finish();
}

std::int64_t total_on(const ProgressOverview& overview, const std::string& date) {
    for (const auto& day : overview.daily) {
        if (day.date == date) {
            return day.total_level;
        }
    }
    return -1;
}

TEST(ProgressSweep, NinetyDaysEndingTodayAtTheOffset) {
    struct Case {
        minutes offset;
        system_clock::time_point now;
        std::string first;
        std::string last;
    };
    const std::vector<Case> cases{
        {minutes(0), march_10 + hours(12), "2023-12-12", "2024-03-10"},
        {minutes(480), march_10 + hours(20), "2023-12-13", "2024-03-11"},   // 04:00 next day
        {minutes(-840), march_10 + hours(13), "2023-12-11", "2024-03-09"},  // 23:00 the day before
        {minutes(840), march_10 + hours(9) + minutes(59), "2023-12-12", "2024-03-10"},
    };
    for (const Case& c : cases) {
        const auto overview = sweep({}, c.offset, c.now);
        ASSERT_EQ(overview.daily.size(), 90U);
        EXPECT_EQ(overview.daily.front().date, c.first) << c.offset.count();
        EXPECT_EQ(overview.daily.back().date, c.last) << c.offset.count();
        EXPECT_TRUE(overview.level_ups.empty());
    }
}

TEST(ProgressSweep, EachDayCountsTheLastLevelBeforeItsEndAtTheOffset) {
    // At UTC+8: 15:59:59 UTC is still 9 March there, 16:00:00 UTC is already 10 March.
    const std::vector<Row> rows{
        {"a", 1, "2023-01-01T00:00:00+00:00"},
        {"b", 3, "2024-03-09T15:59:59.999999+00:00"},
        {"a", 2, "2024-03-09T16:00:00+00:00"},
        {"c", 7, "2024-03-11T00:00:00+00:00"},  // after today ends: not counted yet
    };
    const auto overview = sweep(rows, minutes(480), march_10 + hours(12));
    EXPECT_EQ(total_on(overview, "2023-12-12"), 1);
    EXPECT_EQ(total_on(overview, "2024-03-08"), 1);
    EXPECT_EQ(total_on(overview, "2024-03-09"), 4);
    EXPECT_EQ(total_on(overview, "2024-03-10"), 5);
    // Skills created within the window count 0 before their first row.
    const auto late = sweep({{"x", 4, "2024-02-01T10:00:00+00:00"}}, minutes(0), march_10);
    EXPECT_EQ(total_on(late, "2024-01-31"), 0);
    EXPECT_EQ(total_on(late, "2024-02-01"), 4);
    EXPECT_EQ(late.daily.back().total_level, 4);
    // Totals do not overflow 32 bits.
    const auto big = sweep({{"x", 2147483647, "2024-01-01T00:00:00+00:00"},
                            {"y", 2147483647, "2024-01-01T00:00:00+00:00"}},
                           minutes(0), march_10);
    EXPECT_EQ(big.daily.back().total_level, 4294967294LL);
}

TEST(ProgressSweep, LevelUpsAreRisesOfTheLastThirtyDaysNewestFirst) {
    const std::vector<Row> rows{
        {"a", 1, "2024-01-01T00:00:00+00:00"},
        {"a", 2, "2024-02-09T23:59:59+00:00"},  // the day before the window
        {"a", 3, "2024-02-10T00:00:00+00:00"},  // the window's first moment
        {"b", 5, "2024-02-20T00:00:00+00:00"},  // a first row is no rise
        {"b", 4, "2024-02-21T00:00:00+00:00"},  // a fall
        {"b", 4, "2024-02-22T00:00:00+00:00"},  // progress only
        {"b", 6, "2024-03-10T23:59:59.500+00:00"},
        {"a", 9, "2024-03-11T00:00:00+00:00"},  // tomorrow
    };
    const auto overview = sweep(rows, minutes(0), march_10 + hours(8));
    EXPECT_EQ(overview.level_ups,
              (std::vector<LevelUp>{{"b", "name of b", 4, 6, "2024-03-10T23:59:59.500+00:00"},
                                    {"a", "name of a", 2, 3, "2024-02-10T00:00:00+00:00"}}));
}

TEST_F(DatabaseTest, OverviewCoversTheCurrentSkillsWithTheirNames) {
    const auto category = make_category("c");
    const auto kept = make_skill(category.id, "保留", 1);
    const auto gone = make_skill(category.id, "删除", 5);
    RawConnection raw(file());
    ASSERT_EQ(raw.exec("UPDATE skill_history SET recorded_at = '2024-03-01T00:00:00+00:00'"), "");
    ASSERT_EQ(raw.exec("INSERT INTO skill_history (skill_id, level, progress, target_level, "
                       "recorded_at) VALUES ('" +
                       kept.id + "', 3, 0, 5, '2024-03-05T00:00:00+00:00')"),
              "");
    ASSERT_TRUE(db().delete_skill(gone.id).has_value());

    const auto overview =
        db().get_progress_overview(test::test_cipher(), minutes(0), march_10).value();
    ASSERT_EQ(overview.daily.size(), 90U);
    EXPECT_EQ(total_on(overview, "2024-02-29"), 0);
    EXPECT_EQ(total_on(overview, "2024-03-01"), 1);
    EXPECT_EQ(total_on(overview, "2024-03-05"), 3);
    EXPECT_EQ(overview.level_ups,
              (std::vector<LevelUp>{{kept.id, "保留", 1, 3, "2024-03-05T00:00:00+00:00"}}));
}

// Rows written out of their time order (an import of older history), two rows at one moment,
// and a row whose skill is gone, as the file holds them before and after the step that gives
// the history its index in order: the same overview either way.
TEST_F(DatabaseTest, OverviewTakesEachSkillsRowsInTheirOrderWithOrWithoutTheOrderedIndex) {
    const auto category = make_category("c");
    const auto a = make_skill(category.id, "甲", 1);
    const auto b = make_skill(category.id, "乙", 1);
    RawConnection raw(file());
    const auto plant = [&](const std::string& skill, int level, const std::string& at) {
        return raw.exec(
            "INSERT INTO skill_history (skill_id, level, progress, target_level, recorded_at) "
            "VALUES ('" +
            skill + "', " + std::to_string(level) + ", 0, 5, '" + at + "')");
    };
    ASSERT_EQ(raw.exec("UPDATE skill_history SET recorded_at = '2024-01-01T00:00:00+00:00'"), "");
    ASSERT_EQ(plant(a.id, 4, "2024-03-08T00:00:00+00:00"), "");
    ASSERT_EQ(plant(a.id, 2, "2024-03-02T00:00:00+00:00"), "");  // written later, happened earlier
    // Two rows at one moment count in the order they were written: 5, then 3.
    ASSERT_EQ(plant(b.id, 5, "2024-03-05T00:00:00+00:00"), "");
    ASSERT_EQ(plant(b.id, 3, "2024-03-05T00:00:00+00:00"), "");
    ASSERT_EQ(raw.exec("PRAGMA foreign_keys = OFF"), "");
    ASSERT_EQ(plant("no-such-skill", 9, "2024-03-03T00:00:00+00:00"), "");

    const auto expect_overview = [&](const std::string& when) {
        const auto overview =
            db().get_progress_overview(test::test_cipher(), minutes(0), march_10).value();
        EXPECT_EQ(total_on(overview, "2024-03-01"), 2) << when;
        EXPECT_EQ(total_on(overview, "2024-03-02"), 3) << when;
        EXPECT_EQ(total_on(overview, "2024-03-05"), 5) << when;
        EXPECT_EQ(total_on(overview, "2024-03-08"), 7) << when;
        EXPECT_EQ(overview.level_ups,
                  (std::vector<LevelUp>{{a.id, "甲", 2, 4, "2024-03-08T00:00:00+00:00"},
                                        {b.id, "乙", 1, 5, "2024-03-05T00:00:00+00:00"},
                                        {a.id, "甲", 1, 2, "2024-03-02T00:00:00+00:00"}}))
            << when;
        return overview;
    };
    const auto before = expect_overview("before the step");
    ASSERT_TRUE(db().finish_migrations(test::test_cipher()).has_value());
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                         "tbl_name = 'skill_history'"),
              std::vector<std::string>{"skill_history_in_order"});
    EXPECT_EQ(expect_overview("after the step"), before);
}

}  // namespace
}  // namespace lumenvine
