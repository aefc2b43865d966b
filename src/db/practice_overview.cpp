/*
 * Builds the practice overview: a 371-day heatmap of daily minutes, weekly minutes per category
 * for 12 weeks, per-skill totals, streaks and due flags. overview runs four reads in turn into a
 * map keyed by skill id. Skills are read first, and any session, rhythm or rest day whose skill is
 * missing from the map is dropped. Session times become local days through the UTC offset.
 * streak_of and is_due need ascending, duplicate-free practice days and ascending rest days, which
 * overview ensures with sort_unique before calling them.
 */
#include "db/practice_overview.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/practice.hpp"
#include "db/practice_sql.hpp"
#include "db/sqlite.hpp"

namespace lumenvine::practice {
namespace {

using sqlite::Statement;
using std::chrono::days;

// 371 days is 53 weeks of heatmap, ending today.
constexpr int heatmap_days = 371;
// Includes the current week, counted from its Monday.
constexpr int chart_weeks = 12;

// Days from `from` to `to`, neither counted, rest days left out.
std::int64_t days_between(Day from, Day to, std::span<const Day> skipped) {
    if (to <= from) {
        return 0;
    }
    // `skipped` must be ascending. upper_bound leaves out a rest day equal to `from`, and
    // lower_bound leaves out one equal to `to`. From the 1st to the 4th gives 2 days (the 2nd and
    // 3rd), or 1 if the 3rd is a rest day.
    const auto first = std::upper_bound(skipped.begin(), skipped.end(), from);
    const auto last = std::lower_bound(first, skipped.end(), to);
    return (to - from).count() - 1 - (last - first);
}

std::string date_text(Day day) {
    const std::chrono::year_month_day date{day};
    // Writes the day as zero-padded YYYY-MM-DD.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Does not check its digits; callers pass only text that passed is_calendar_date.
Day parse_day(std::string_view text) {
    const auto number = [&](std::size_t at, std::size_t size) {
        int value = 0;
        for (std::size_t i = at; i < at + size; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    return std::chrono::year{number(0, 4)} /
           std::chrono::month{static_cast<unsigned>(number(5, 2))} /
           std::chrono::day{static_cast<unsigned>(number(8, 2))};
}

Day local_day(const UtcInstant& instant, std::chrono::minutes offset) {
    // The fraction is ignored, and the offset is applied before flooring. 23:30 UTC at +60 minutes
    // falls on the next day.
    return std::chrono::floor<days>(instant.seconds + offset);
}

Day monday_of(Day day) {
    const auto weekday = std::chrono::weekday{day}.iso_encoding();  // Monday 1 .. Sunday 7
    // Sunday encodes as 7, so it steps back 6 days to Monday; Monday steps back 0.
    return day - days{weekday - 1};
}

// Per-skill accumulation. The day lists may hold duplicates until sort_unique. rhythm stays 0 when
// the skill has no plan with a positive rhythm.
struct SkillDays {
    std::string category_id;
    std::vector<Day> practiced;
    std::vector<Day> skipped;
    std::int64_t total_minutes = 0;
    std::int64_t week_minutes = 0;
    std::optional<std::string> last_practiced_at;
    int rhythm = 0;
};

void sort_unique(std::vector<Day>& list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

template <class Each>
Status each_row(sqlite3* db, std::string_view sql, Each&& each) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return {};
        }
        LUMENVINE_TRY(each(*stmt));
    }
}

}  // namespace

// A day follows the previous practice day when the non-rest days strictly between them, plus one,
// are at most `rhythm`. With rhythm 1, the 1st then the 2nd follow. The 1st then the 3rd break the
// run, unless the 2nd is a rest day. The current streak counts non-rest days after the last
// practice through today: practising today gives 0 and yesterday gives 1.
PracticeStreak streak_of(const DayLists& lists, int rhythm, Day today) {
    PracticeStreak streak;
    std::int64_t run = 0;
    for (std::size_t i = 0; i < lists.practiced.size(); ++i) {
        const bool follows =
            i > 0 &&
            days_between(lists.practiced[i - 1], lists.practiced[i], lists.skipped) + 1 <= rhythm;
        run = follows ? run + 1 : 1;
        streak.longest = std::max(streak.longest, run);
    }
    if (!lists.practiced.empty() &&
        days_between(lists.practiced.back(), today + days{1}, lists.skipped) <= rhythm) {
        streak.current = run;
    }
    return streak;
}

// Rhythm 0 is never due. No practice at all is due. With rhythm 2 and a last practice on the 1st,
// the skill is not due on the 3rd (2 days) and is due on the 4th (3 days).
bool is_due(const DayLists& lists, int rhythm, Day today) {
    if (rhythm <= 0) {
        return false;
    }
    return lists.practiced.empty() ||
           days_between(lists.practiced.back(), today + days{1}, lists.skipped) > rhythm;
}

Result<PracticeOverview> overview(sqlite3* db, std::chrono::minutes utc_offset, TimePoint now) {
    const Day today =
        std::chrono::floor<days>(std::chrono::floor<std::chrono::seconds>(now) + utc_offset);
    const Day first_day = today - days{heatmap_days - 1};
    const Day this_week = monday_of(today);
    // Eleven Mondays before this week's Monday, so the chart spans 12 weeks.
    const Day first_week = this_week - days{7 * (chart_weeks - 1)};

    // std::less<> lets find take the string_view read from each row without building a string.
    std::map<std::string, SkillDays, std::less<>> skills;
    LUMENVINE_TRY(
        each_row(db, sql::practice::overview_skills, [&](const Statement& stmt) -> Status {
            std::string id;
            std::string category;
            if (!stmt.read_text(0, id) || !stmt.read_text(1, category)) {
                return fail(stmt.mismatch_error(0, "text"));
            }
            skills[std::move(id)].category_id = std::move(category);
            return {};
        }));

    std::vector<std::int64_t> day_minutes(heatmap_days, 0);
    // Keyed by (Monday, category), so iterating the map gives weeks in ascending order and, within
    // a week, categories in id order.
    std::map<std::pair<Day, std::string>, std::int64_t> week_minutes;
    std::vector<Day> all_practiced;
    std::vector<Day> all_skipped;
    LUMENVINE_TRY(
        each_row(db, sql::practice::overview_sessions, [&](const Statement& stmt) -> Status {
            std::string_view skill_id;
            std::string_view at;
            std::int64_t minutes = 0;
            if (!stmt.read_text(0, skill_id) || !stmt.read_text(1, at) ||
                !stmt.read_int64(2, minutes)) {
                return fail(stmt.mismatch_error(0, "a practice session"));
            }
            const auto instant = parse_timestamp(at);
            const auto found = skills.find(skill_id);
            if (!instant || found == skills.end()) {
                return {};  // every stored time was checked on the way in
            }
            SkillDays& skill = found->second;
            const Day day = local_day(*instant, utc_offset);
            skill.practiced.push_back(day);
            all_practiced.push_back(day);
            skill.total_minutes += minutes;
            // Text comparison serves as time comparison because every stored time has one UTC
            // form. The latest time is kept.
            if (!skill.last_practiced_at || *skill.last_practiced_at < at) {
                skill.last_practiced_at = std::string(at);
            }
            // Counts only days from this Monday through today.
            if (day >= this_week && day <= today) {
                skill.week_minutes += minutes;
            }
            // Index 0 is first_day and index 370 is today.
            if (day >= first_day && day <= today) {
                day_minutes[static_cast<std::size_t>((day - first_day).count())] += minutes;
            }
            if (day >= first_week && day <= today) {
                week_minutes[{monday_of(day), skill.category_id}] += minutes;
            }
            return {};
        }));
    LUMENVINE_TRY(
        each_row(db, sql::practice::overview_rhythms, [&](const Statement& stmt) -> Status {
            std::string_view skill_id;
            std::int32_t rhythm = 0;
            if (!stmt.read_text(0, skill_id) || !stmt.read_int32(1, rhythm)) {
                return fail(stmt.mismatch_error(0, "a plan"));
            }
            if (const auto found = skills.find(skill_id); found != skills.end()) {
                found->second.rhythm = rhythm;
            }
            return {};
        }));
    LUMENVINE_TRY(each_row(db, sql::practice::overview_skips, [&](const Statement& stmt) -> Status {
        std::string_view skill_id;
        std::string_view date;
        if (!stmt.read_text(0, skill_id) || !stmt.read_text(1, date)) {
            return fail(stmt.mismatch_error(0, "a rest day"));
        }
        const auto found = skills.find(skill_id);
        // An invalid date is dropped here, so parse_day only ever sees valid text.
        if (found != skills.end() && is_calendar_date(date)) {
            found->second.skipped.push_back(parse_day(date));
            all_skipped.push_back(parse_day(date));
        }
        return {};
    }));

    PracticeOverview figures;
    // Every day is emitted, oldest first, even with zero minutes.
    for (int i = 0; i < heatmap_days; ++i) {
        figures.days.push_back(
            {date_text(first_day + days{i}), day_minutes[static_cast<std::size_t>(i)]});
    }
    for (const auto& [key, minutes] : week_minutes) {
        figures.weeks.push_back({date_text(key.first), key.second, minutes});
    }
    // Required by streak_of and is_due: practice days ascending and unique, rest days ascending
    // for the binary searches.
    sort_unique(all_practiced);
    sort_unique(all_skipped);
    // The overall streak uses rhythm 1 across all skills, so a rest day of any single skill is
    // left out of the count.
    figures.streak = streak_of({all_practiced, all_skipped}, 1, today);
    for (auto& [id, skill] : skills) {
        sort_unique(skill.practiced);
        sort_unique(skill.skipped);
        const DayLists lists{skill.practiced, skill.skipped};
        // Skills without a rhythm get a daily streak through max(…, 1), while is_due receives the
        // raw 0 and reports them never due.
        const PracticeStreak streak = streak_of(lists, std::max(skill.rhythm, 1), today);
        figures.skills.push_back({id, skill.total_minutes, skill.week_minutes,
                                  skill.last_practiced_at, streak.current, streak.longest,
                                  is_due(lists, skill.rhythm, today)});
    }
    return figures;
}

}  // namespace lumenvine::practice

#undef LUMENVINE_TRY
