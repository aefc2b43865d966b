/*
 * Stands in for the app's local database in the sync tests. Maps keyed by id hold the categories
 * and skills, a set holds the history rows, and the LocalRecords overrides let the sync code read
 * and apply changes against them. apply writes parents before children and uses gtest to check
 * that each skill's category and each history row's skill already exist by then. It cascades
 * deletes from a category to its skills and from a skill to its history. The put_ and delete_
 * helpers play the app's own edits, and equality looks only at the stored records.
 */
#pragma once

// Local records in memory for the sync suites, with the database's cascades.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "sync/local_records.hpp"

namespace lumenvine::sync::test {

// Records in memory, with the database's cascades: a category takes its skills along, a skill
// its history.
class MemoryRecords final : public LocalRecords {
public:
    std::map<std::string, SkillCategory> categories;
    std::map<std::string, Skill> skills;
    std::set<HistoryRow> history;
    int applies = 0;

    Result<LocalContents> read_records() override {
        LocalContents contents;
        for (const auto& [id, category] : categories) {
            contents.categories.push_back(category);
        }
        for (const auto& [id, skill] : skills) {
            contents.skills.push_back(skill);
        }
        return contents;
    }
    Result<std::vector<HistoryRow>> read_history(std::span<const std::string> ids) override {
        std::vector<HistoryRow> rows;
        for (const HistoryRow& row : history) {
            if (std::ranges::find(ids, row.skill_id) != ids.end()) {
                rows.push_back(row);
            }
        }
        return rows;
    }
    // Puts run before deletes, so a record that is both put and deleted in one call ends up
    // deleted. The EXPECT checks only report an orphan; the write still happens.
    Status apply(const LocalChanges& changes) override {
        ++applies;
        for (const SkillCategory& category : changes.put_categories) {
            categories[category.id] = category;
        }
        for (const Skill& skill : changes.put_skills) {
            EXPECT_TRUE(categories.contains(skill.category_id))
                << "a skill put before its category";
            skills[skill.id] = skill;
        }
        for (const HistoryRow& row : changes.history) {
            EXPECT_TRUE(skills.contains(row.skill_id)) << "history of a missing skill";
            history.insert(row);
        }
        for (const std::string& id : changes.delete_skills) {
            delete_skill(id);
        }
        for (const std::string& id : changes.delete_categories) {
            std::erase_if(skills, [&](const auto& entry) {
                if (entry.second.category_id != id) {
                    return false;
                }
                std::erase_if(history,
                              [&](const HistoryRow& row) { return row.skill_id == entry.first; });
                return true;
            });
            categories.erase(id);
        }
        return {};
    }

    // The app's own writes.
    void put_category(const std::string& id, const std::string& name) {
        categories[id] = SkillCategory{id, name, "📚", "#30b0c7", 0, "2026-12-01T00:00:00Z"};
    }
    void put_skill(const std::string& id, const std::string& category_id, std::int32_t level,
                   const std::string& at) {
        // operator[] makes an empty skill when the id is new. A new skill is therefore named
        // "skill <id>" with empty notes, while an existing one keeps its name and notes.
        Skill& skill = skills[id];
        skill = Skill{id,
                      category_id,
                      skill.name.empty() ? "skill " + id : skill.name,
                      level,
                      0,
                      5,
                      skill.notes,
                      "2026-12-01T00:00:00Z",
                      at};
        // The set drops an identical row, so repeating a put with the same level and time adds no
        // history.
        history.insert(HistoryRow{id, level, 0, 5, at});
    }
    void delete_skill(const std::string& id) {
        skills.erase(id);
        std::erase_if(history, [&](const HistoryRow& row) { return row.skill_id == id; });
    }

    friend bool operator==(const MemoryRecords& a, const MemoryRecords& b) {
        // applies is left out, so two stores that saw different numbers of apply calls can still
        // compare equal.
        return a.categories == b.categories && a.skills == b.skills && a.history == b.history;
    }
};

}  // namespace lumenvine::sync::test
