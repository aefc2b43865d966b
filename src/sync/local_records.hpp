#pragma once

// This device's own records as a sync sees them: read them all to find what changed here, and
// apply what arrived from the other devices in one transaction. The database implements it; the
// tests keep records in memory.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "errors/app_error.hpp"
#include "models/records.hpp"
#include "sync/change_batch.hpp"

namespace lumenvine::sync {

struct LocalContents {
    std::vector<SkillCategory> categories;
    std::vector<Skill> skills;
    // Records stored here whose values cannot be read: neither sent nor taken for deleted.
    std::vector<RecordKey> unreadable = {};
    // Skills a checked apply asked only whether they are there (LocalScope::skill_ids_present).
    std::vector<std::string> present_skill_ids = {};
};

// Applied in this order: categories put (inserted or replaced by id), skills put, history rows
// added (each once), skills deleted, categories deleted (with their skills and history).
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

// The records a checked apply reads before it writes: every category, the skills by id, and
// the skills of these categories.
struct LocalScope {
    std::vector<std::string> skill_ids;
    std::vector<std::string> category_ids;
    std::vector<std::string> skill_ids_present = {};  // whether they are there, nothing more
};

using DecideChanges = std::function<LocalChanges(const LocalContents& stored)>;

class LocalRecords {
public:
    LocalRecords() = default;
    virtual ~LocalRecords() = default;

    [[nodiscard]] virtual Result<LocalContents> read_records() = 0;
    // The history rows of these skills.
    [[nodiscard]] virtual Result<std::vector<HistoryRow>> read_history(
        std::span<const std::string> skill_ids) = 0;
    // All of it or nothing.
    [[nodiscard]] virtual Status apply(const LocalChanges& changes) = 0;
    // Reads what `scope` names as it stands and applies what `decide` makes of it, all in one
    // step: no other write lands between the read and the write. Records kept in memory by one
    // thread have nothing in between, so by default it is a whole read and an apply.
    [[nodiscard]] virtual Status apply_checked(const LocalScope& scope,
                                               const DecideChanges& decide) {
        static_cast<void>(scope);
        auto stored = read_records();
        if (!stored) {
            return fail(stored.error());
        }
        return apply(decide(*stored));
    }

protected:
    // Copied only as the whole derived type.
    LocalRecords(const LocalRecords&) = default;
    LocalRecords& operator=(const LocalRecords&) = default;
};

}  // namespace lumenvine::sync
