#pragma once

// The records a sync reads from this device's database and the changes it writes there: one
// set of types on both sides, so nothing is copied from one shape into another on the way.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "models/records.hpp"

namespace lumenvine {

// One recorded state of a skill, as the sync files carry it; rows are a set, equal rows are one
// row. The numbers are as wide as the files hold them: a row beyond the records' 32 bits is
// never put into a database.
struct HistoryRow {
    std::string skill_id;
    std::int64_t level = 0;
    std::int64_t progress = 0;
    std::int64_t target_level = 0;
    std::string recorded_at;

    friend auto operator<=>(const HistoryRow&, const HistoryRow&) = default;
};

// Changes to the records, written all of them or nothing, in this order: categories put
// (inserted or replaced by id), skills put, history rows added (each once), skills deleted,
// categories deleted (with their skills and history). The same shape serves for what changed
// in the database since a point, read as puts and deletes.
struct LocalChanges {
    std::vector<SkillCategory> put_categories;
    std::vector<Skill> put_skills;
    std::vector<HistoryRow> history;
    std::vector<std::string> delete_skills;
    std::vector<std::string> delete_categories;

    [[nodiscard]] bool empty() const noexcept {
        return put_categories.empty() && put_skills.empty() && history.empty() &&
               delete_skills.empty() && delete_categories.empty();
    }
    [[nodiscard]] bool deletes() const noexcept {
        return !delete_skills.empty() || !delete_categories.empty();
    }
};

// Records as they stand in the database, read whole or as a scope names them.
struct LocalContents {
    std::vector<SkillCategory> categories;
    std::vector<Skill> skills;
    // Rows stored here whose values cannot be read: neither sent nor taken for deleted.
    std::vector<std::string> unreadable_category_ids = {};
    std::vector<std::string> unreadable_skill_ids = {};
    // Skills a checked apply asked only whether they are there (LocalScope::skill_ids_present).
    std::vector<std::string> present_skill_ids = {};
};

// The records a checked apply reads before it writes: every category, the skills by id, and
// the skills of these categories.
struct LocalScope {
    std::vector<std::string> skill_ids;
    std::vector<std::string> category_ids;
    std::vector<std::string> skill_ids_present = {};  // whether they are there, nothing more
};

// What a checked apply writes, made from what it read.
using DecideChanges = std::function<LocalChanges(const LocalContents& stored)>;

}  // namespace lumenvine
