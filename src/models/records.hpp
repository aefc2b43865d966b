#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumenvine {

// Field order of every record is the order of its JSON keys.

struct SkillCategory {
    std::string id;
    std::string name;
    std::string icon;
    std::string color;
    std::int32_t sort_order = 0;
    std::string created_at;

    friend bool operator==(const SkillCategory&, const SkillCategory&) = default;
};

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

struct CreateCategoryRequest {
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> color;

    friend bool operator==(const CreateCategoryRequest&, const CreateCategoryRequest&) = default;
};

struct UpdateCategoryRequest {
    std::string id;
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> color;

    friend bool operator==(const UpdateCategoryRequest&, const UpdateCategoryRequest&) = default;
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

struct CategoryStat {
    std::string category_name;
    std::int64_t skill_count = 0;
    double avg_level = 0.0;

    friend bool operator==(const CategoryStat&, const CategoryStat&) = default;
};

struct DashboardStats {
    std::int64_t total_skills = 0;
    std::int64_t total_categories = 0;
    double avg_level = 0.0;
    std::int64_t mastered_count = 0;
    std::vector<CategoryStat> category_stats;

    friend bool operator==(const DashboardStats&, const DashboardStats&) = default;
};

// Defaults are what an unsaved database reports.
struct AppSettings {
    std::int32_t auto_lock_minutes = 5;
    std::int32_t max_level = 5;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// One recorded state of a skill: written when it is created or imported and whenever its level,
// progress or target level changes.
struct SkillHistoryEntry {
    std::int32_t level = 1;
    std::int32_t progress = 0;
    std::int32_t target_level = 5;
    std::string recorded_at;

    friend bool operator==(const SkillHistoryEntry&, const SkillHistoryEntry&) = default;
};

// The sum of the current skills' levels as they stood at the end of one day.
struct DailyLevelTotal {
    std::string date;  // YYYY-MM-DD in the caller's time zone
    std::int64_t total_level = 0;

    friend bool operator==(const DailyLevelTotal&, const DailyLevelTotal&) = default;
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

struct ProgressOverview {
    std::vector<DailyLevelTotal> daily;  // oldest first
    std::vector<LevelUp> level_ups;      // newest first

    friend bool operator==(const ProgressOverview&, const ProgressOverview&) = default;
};

// How many records an import wrote.
struct ImportCounts {
    std::int64_t categories = 0;
    std::int64_t skills = 0;

    friend bool operator==(const ImportCounts&, const ImportCounts&) = default;
};

}  // namespace lumenvine
