#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/fields.hpp"

namespace lumenvine {

// Each record's field table follows it: the JSON keys in order and all that is known of each
// field, the one place they are written. A stored record's table is also its row: its columns
// in this order are the column lists of its SQL texts, and its id comes first.

struct SkillCategory {
    std::string id;
    std::string name;
    std::string icon;
    std::string color;
    std::int32_t sort_order = 0;
    std::string created_at;

    friend bool operator==(const SkillCategory&, const SkillCategory&) = default;
};
template <>
inline constexpr auto fields_of<SkillCategory> = std::tuple{
    field("id", &SkillCategory::id).stored().as(TextForm::record_id),
    field("name", &SkillCategory::name).stored().seal().sync().at_most(200),
    field("icon", &SkillCategory::icon).stored().seal().sync().or_default("📚").at_most(16),
    field("color", &SkillCategory::color).stored().seal().sync().or_default("#30b0c7").at_most(32),
    field("sort_order", &SkillCategory::sort_order).stored().sync(),
    field("created_at", &SkillCategory::created_at).stored().sync().as(TextForm::timestamp),
};
template <>
inline constexpr std::string_view table_of<SkillCategory> = "skill_categories";

struct Skill {
    std::string id;
    std::string category_id;
    std::string name;
    std::int32_t level = 1;
    std::int32_t progress = 0;
    std::int32_t target_level = 5;
    std::string notes;
    std::string started_at;
    std::string updated_at;

    friend bool operator==(const Skill&, const Skill&) = default;
};
template <>
inline constexpr auto fields_of<Skill> = std::tuple{
    field("id", &Skill::id).stored().as(TextForm::record_id),
    field("category_id", &Skill::category_id).stored().sync().as(TextForm::record_id),
    field("name", &Skill::name).stored().seal().sync().at_most(200),
    field("level", &Skill::level).stored().sync().or_default(1).within(1, 5),
    field("progress", &Skill::progress).stored().sync().or_default(0).within(0, 100),
    field("target_level", &Skill::target_level).stored().sync().or_default(5).within(1, 5),
    field("notes", &Skill::notes).stored().seal().sync().or_default("").at_most(100'000),
    field("started_at", &Skill::started_at).stored().sync().as(TextForm::timestamp),
    field("updated_at", &Skill::updated_at).stored().sync().as(TextForm::timestamp),
};
template <>
inline constexpr std::string_view table_of<Skill> = "skills";

struct CreateCategoryRequest {
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> color;

    friend bool operator==(const CreateCategoryRequest&, const CreateCategoryRequest&) = default;
};
template <>
inline constexpr auto fields_of<CreateCategoryRequest> = std::tuple{
    like<SkillCategory>("name", &CreateCategoryRequest::name),
    like<SkillCategory>("icon", &CreateCategoryRequest::icon),
    like<SkillCategory>("color", &CreateCategoryRequest::color),
};

struct UpdateCategoryRequest {
    std::string id;
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> color;

    friend bool operator==(const UpdateCategoryRequest&, const UpdateCategoryRequest&) = default;
};
template <>
inline constexpr auto fields_of<UpdateCategoryRequest> = std::tuple{
    like<SkillCategory>("id", &UpdateCategoryRequest::id),
    like<SkillCategory>("name", &UpdateCategoryRequest::name),
    like<SkillCategory>("icon", &UpdateCategoryRequest::icon),
    like<SkillCategory>("color", &UpdateCategoryRequest::color),
};

struct CreateSkillRequest {
    std::string category_id;
    std::string name;
    std::optional<std::int32_t> level;
    std::optional<std::int32_t> progress;
    std::optional<std::int32_t> target_level;
    std::optional<std::string> notes;

    friend bool operator==(const CreateSkillRequest&, const CreateSkillRequest&) = default;
};
template <>
inline constexpr auto fields_of<CreateSkillRequest> = std::tuple{
    like<Skill>("category_id", &CreateSkillRequest::category_id),
    like<Skill>("name", &CreateSkillRequest::name),
    like<Skill>("level", &CreateSkillRequest::level),
    like<Skill>("progress", &CreateSkillRequest::progress),
    like<Skill>("target_level", &CreateSkillRequest::target_level),
    like<Skill>("notes", &CreateSkillRequest::notes),
};

struct UpdateSkillRequest {
    std::string id;
    std::string category_id;
    std::string name;
    std::optional<std::int32_t> level;
    std::optional<std::int32_t> progress;
    std::optional<std::int32_t> target_level;
    std::optional<std::string> notes;

    friend bool operator==(const UpdateSkillRequest&, const UpdateSkillRequest&) = default;
};
template <>
inline constexpr auto fields_of<UpdateSkillRequest> = std::tuple{
    like<Skill>("id", &UpdateSkillRequest::id),
    like<Skill>("category_id", &UpdateSkillRequest::category_id),
    like<Skill>("name", &UpdateSkillRequest::name),
    like<Skill>("level", &UpdateSkillRequest::level),
    like<Skill>("progress", &UpdateSkillRequest::progress),
    like<Skill>("target_level", &UpdateSkillRequest::target_level),
    like<Skill>("notes", &UpdateSkillRequest::notes),
};

struct CategoryStat {
    std::string category_name;
    std::int64_t skill_count = 0;
    double avg_level = 0.0;

    friend bool operator==(const CategoryStat&, const CategoryStat&) = default;
};
template <>
inline constexpr auto fields_of<CategoryStat> = std::tuple{
    field("category_name", &CategoryStat::category_name),
    field("skill_count", &CategoryStat::skill_count),
    field("avg_level", &CategoryStat::avg_level),
};

struct DashboardStats {
    std::int64_t total_skills = 0;
    std::int64_t total_categories = 0;
    double avg_level = 0.0;
    std::int64_t mastered_count = 0;
    std::vector<CategoryStat> category_stats;

    friend bool operator==(const DashboardStats&, const DashboardStats&) = default;
};
template <>
inline constexpr auto fields_of<DashboardStats> = std::tuple{
    field("total_skills", &DashboardStats::total_skills),
    field("total_categories", &DashboardStats::total_categories),
    field("avg_level", &DashboardStats::avg_level),
    field("mastered_count", &DashboardStats::mastered_count),
    field("category_stats", &DashboardStats::category_stats),
};

// Defaults are what an unsaved database reports.
struct AppSettings {
    std::int32_t auto_lock_minutes = 5;
    std::int32_t max_level = 5;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};
template <>
inline constexpr auto fields_of<AppSettings> = std::tuple{
    field("auto_lock_minutes", &AppSettings::auto_lock_minutes)
        .stored()
        .or_default(5)
        .within(1, 60),
    field("max_level", &AppSettings::max_level).stored().or_default(5).within(3, 10),
};
template <>
inline constexpr std::string_view table_of<AppSettings> = "settings";

// The page's own choices, kept beside the settings record and read before unlock.
struct Preferences {
    std::string language = "zh-CN";
    // "system" follows the system's contrast setting; "more" and "standard" override it. The
    // backend always answers one of them; a save may leave it out ("system").
    std::optional<std::string> contrast;

    friend bool operator==(const Preferences&, const Preferences&) = default;
};
template <>
inline constexpr auto fields_of<Preferences> = std::tuple{
    field("language", &Preferences::language).stored().or_default("zh-CN"),
    field("contrast", &Preferences::contrast).stored().or_default("system"),
};

// The interface languages the page has catalogues for.
inline constexpr std::array<std::string_view, 2> interface_languages{"zh-CN", "en"};
// The page's contrast choices; the first is the default.
inline constexpr std::array<std::string_view, 3> contrast_choices{"system", "more", "standard"};
static_assert(std::get<1>(fields_of<Preferences>).fallback == contrast_choices[0]);

// One recorded state of a skill: written when it is created or imported and whenever its level,
// progress or target level changes.
struct SkillHistoryEntry {
    std::int32_t level = 1;
    std::int32_t progress = 0;
    std::int32_t target_level = 5;
    std::string recorded_at;

    friend bool operator==(const SkillHistoryEntry&, const SkillHistoryEntry&) = default;
};
template <>
inline constexpr auto fields_of<SkillHistoryEntry> = std::tuple{
    field("level", &SkillHistoryEntry::level),
    field("progress", &SkillHistoryEntry::progress),
    field("target_level", &SkillHistoryEntry::target_level),
    field("recorded_at", &SkillHistoryEntry::recorded_at),
};

// The sum of the current skills' levels as they stood at the end of one day.
struct DailyLevelTotal {
    std::string date;  // YYYY-MM-DD in the caller's time zone
    std::int64_t total_level = 0;

    friend bool operator==(const DailyLevelTotal&, const DailyLevelTotal&) = default;
};
template <>
inline constexpr auto fields_of<DailyLevelTotal> = std::tuple{
    field("date", &DailyLevelTotal::date),
    field("total_level", &DailyLevelTotal::total_level),
};

// A history step in which a skill's level rose.
struct LevelUp {
    std::string skill_id;
    std::string skill_name;
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::string recorded_at;

    friend bool operator==(const LevelUp&, const LevelUp&) = default;
};
template <>
inline constexpr auto fields_of<LevelUp> = std::tuple{
    field("skill_id", &LevelUp::skill_id),
    field("skill_name", &LevelUp::skill_name),
    field("from", &LevelUp::from),
    field("to", &LevelUp::to),
    field("recorded_at", &LevelUp::recorded_at),
};

struct ProgressOverview {
    std::vector<DailyLevelTotal> daily;  // oldest first
    std::vector<LevelUp> level_ups;      // newest first

    friend bool operator==(const ProgressOverview&, const ProgressOverview&) = default;
};
template <>
inline constexpr auto fields_of<ProgressOverview> = std::tuple{
    field("daily", &ProgressOverview::daily),
    field("level_ups", &ProgressOverview::level_ups),
};

// How many records an import wrote.
struct ImportCounts {
    std::int64_t categories = 0;
    std::int64_t skills = 0;

    friend bool operator==(const ImportCounts&, const ImportCounts&) = default;
};
template <>
inline constexpr auto fields_of<ImportCounts> = std::tuple{
    field("categories", &ImportCounts::categories),
    field("skills", &ImportCounts::skills),
};

// One edge of the tree: `skill_id` asks for `required_skill_id` at `min_level` or above. The pair
// is the key; the minimum's range is the settings' max_level, checked by the writer.
struct Requirement {
    std::string skill_id;
    std::string required_skill_id;
    std::int32_t min_level = 1;

    friend bool operator==(const Requirement&, const Requirement&) = default;
};
template <>
inline constexpr auto fields_of<Requirement> = std::tuple{
    field("skill_id", &Requirement::skill_id).stored().as(TextForm::record_id),
    field("required_skill_id", &Requirement::required_skill_id).stored().as(TextForm::record_id),
    field("min_level", &Requirement::min_level).stored().or_default(1).within(1, 10),
};
template <>
inline constexpr std::string_view table_of<Requirement> = "skill_requirements";

// One entry of a set_requirements list: the skill required and at what level.
struct RequiredSkill {
    std::string skill_id;
    std::int32_t min_level = 1;

    friend bool operator==(const RequiredSkill&, const RequiredSkill&) = default;
};
template <>
inline constexpr auto fields_of<RequiredSkill> = std::tuple{
    field("skill_id", &RequiredSkill::skill_id),
    field("min_level", &RequiredSkill::min_level),
};

// Replaces a skill's whole list of requirements.
struct SetRequirementsRequest {
    std::string skill_id;
    std::vector<RequiredSkill> requirements;

    friend bool operator==(const SetRequirementsRequest&, const SetRequirementsRequest&) = default;
};
template <>
inline constexpr auto fields_of<SetRequirementsRequest> = std::tuple{
    field("skill_id", &SetRequirementsRequest::skill_id),
    field("requirements", &SetRequirementsRequest::requirements),
};

// One stretch of practice of a skill. Only the note is typed text; the rest drives the figures
// and stays plain.
struct PracticeSession {
    std::string id;
    std::string skill_id;
    std::string practiced_at;
    std::int32_t minutes = 1;
    std::string note;

    friend bool operator==(const PracticeSession&, const PracticeSession&) = default;
};
template <>
inline constexpr auto fields_of<PracticeSession> = std::tuple{
    field("id", &PracticeSession::id).stored().as(TextForm::record_id),
    field("skill_id", &PracticeSession::skill_id).stored().sync().as(TextForm::record_id),
    field("practiced_at", &PracticeSession::practiced_at).stored().sync().as(TextForm::timestamp),
    field("minutes", &PracticeSession::minutes).stored().sync().within(1, 1440),
    field("note", &PracticeSession::note).stored().seal().sync().or_default("").at_most(100'000),
};
template <>
inline constexpr std::string_view table_of<PracticeSession> = "practice_sessions";

struct LogPracticeRequest {
    std::string skill_id;
    std::int32_t minutes = 1;
    std::optional<std::string> practiced_at;  // now when absent
    std::optional<std::string> note;

    friend bool operator==(const LogPracticeRequest&, const LogPracticeRequest&) = default;
};
template <>
inline constexpr auto fields_of<LogPracticeRequest> = std::tuple{
    like<PracticeSession>("skill_id", &LogPracticeRequest::skill_id),
    like<PracticeSession>("minutes", &LogPracticeRequest::minutes),
    like<PracticeSession>("practiced_at", &LogPracticeRequest::practiced_at),
    like<PracticeSession>("note", &LogPracticeRequest::note),
};

// The timer: at most one runs, and it is stored, so a lock or a restart does not stop it.
struct RunningPractice {
    std::string skill_id;
    std::string started_at;

    friend bool operator==(const RunningPractice&, const RunningPractice&) = default;
};
template <>
inline constexpr auto fields_of<RunningPractice> = std::tuple{
    field("skill_id", &RunningPractice::skill_id).as(TextForm::record_id),
    field("started_at", &RunningPractice::started_at).as(TextForm::timestamp),
};

// A skill's practice plan: a weekly goal in minutes (0: none), a date by which to reach the
// target level (none: null) and a rhythm in days (0: none).
struct SkillPlan {
    std::string skill_id;
    std::int32_t weekly_minutes = 0;
    std::optional<std::string> due_date;  // YYYY-MM-DD
    std::int32_t rhythm_days = 0;

    friend bool operator==(const SkillPlan&, const SkillPlan&) = default;
};
template <>
inline constexpr auto fields_of<SkillPlan> = std::tuple{
    field("skill_id", &SkillPlan::skill_id).stored().as(TextForm::record_id),
    field("weekly_minutes", &SkillPlan::weekly_minutes).stored().sync().within(0, 10'080),
    field("due_date", &SkillPlan::due_date).stored().sync(),
    field("rhythm_days", &SkillPlan::rhythm_days).stored().sync().within(0, 365),
};
template <>
inline constexpr std::string_view table_of<SkillPlan> = "skill_plans";

// A planned rest day of a skill: it counts neither for nor against a streak.
struct PracticeSkip {
    std::string skill_id;
    std::string date;  // YYYY-MM-DD

    friend bool operator==(const PracticeSkip&, const PracticeSkip&) = default;
};
template <>
inline constexpr auto fields_of<PracticeSkip> = std::tuple{
    field("skill_id", &PracticeSkip::skill_id).stored().as(TextForm::record_id),
    field("date", &PracticeSkip::date).stored().sync(),
};
template <>
inline constexpr std::string_view table_of<PracticeSkip> = "practice_skips";

// The practice figures (get_practice_overview). Days are local days at the page's offset from
// UTC, written YYYY-MM-DD; weeks start on Monday.
struct PracticeDay {
    std::string date;
    std::int64_t minutes = 0;

    friend bool operator==(const PracticeDay&, const PracticeDay&) = default;
};
template <>
inline constexpr auto fields_of<PracticeDay> = std::tuple{
    field("date", &PracticeDay::date),
    field("minutes", &PracticeDay::minutes),
};

struct PracticeWeek {
    std::string week_start;
    std::string category_id;
    std::int64_t minutes = 0;

    friend bool operator==(const PracticeWeek&, const PracticeWeek&) = default;
};
template <>
inline constexpr auto fields_of<PracticeWeek> = std::tuple{
    field("week_start", &PracticeWeek::week_start),
    field("category_id", &PracticeWeek::category_id),
    field("minutes", &PracticeWeek::minutes),
};

struct PracticeStreak {
    std::int64_t current = 0;
    std::int64_t longest = 0;

    friend bool operator==(const PracticeStreak&, const PracticeStreak&) = default;
};
template <>
inline constexpr auto fields_of<PracticeStreak> = std::tuple{
    field("current", &PracticeStreak::current),
    field("longest", &PracticeStreak::longest),
};

struct SkillPracticeFigures {
    std::string skill_id;
    std::int64_t total_minutes = 0;
    std::int64_t week_minutes = 0;
    std::optional<std::string> last_practiced_at;
    std::int64_t current_streak = 0;
    std::int64_t longest_streak = 0;
    bool due = false;

    friend bool operator==(const SkillPracticeFigures&, const SkillPracticeFigures&) = default;
};
template <>
inline constexpr auto fields_of<SkillPracticeFigures> = std::tuple{
    field("skill_id", &SkillPracticeFigures::skill_id),
    field("total_minutes", &SkillPracticeFigures::total_minutes),
    field("week_minutes", &SkillPracticeFigures::week_minutes),
    field("last_practiced_at", &SkillPracticeFigures::last_practiced_at),
    field("current_streak", &SkillPracticeFigures::current_streak),
    field("longest_streak", &SkillPracticeFigures::longest_streak),
    field("due", &SkillPracticeFigures::due),
};

struct PracticeOverview {
    std::vector<PracticeDay> days;    // the last 371 days, oldest first
    std::vector<PracticeWeek> weeks;  // the last 12 weeks, oldest first, categories by id
    PracticeStreak streak;
    std::vector<SkillPracticeFigures> skills;  // every skill, by id

    friend bool operator==(const PracticeOverview&, const PracticeOverview&) = default;
};
template <>
inline constexpr auto fields_of<PracticeOverview> = std::tuple{
    field("days", &PracticeOverview::days),
    field("weeks", &PracticeOverview::weeks),
    field("streak", &PracticeOverview::streak),
    field("skills", &PracticeOverview::skills),
};

}  // namespace lumenvine
