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

}  // namespace lumenvine
