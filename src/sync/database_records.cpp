#include "sync/database_records.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace lumenvine::sync {

namespace {

// Skills read per step. A write between steps is no harm: ids never change, so every skill
// that stays is read once, and the write itself is captured by the next sync.
constexpr std::int64_t skills_per_step = 1000;

SyncedRecords synced_records(const LocalChanges& changes) {
    SyncedRecords records;
    records.put_categories = changes.put_categories;
    records.put_skills = changes.put_skills;
    for (const HistoryRow& row : changes.history) {
        records.history.push_back(
            {row.skill_id,
             SkillHistoryEntry{static_cast<std::int32_t>(row.level),
                               static_cast<std::int32_t>(row.progress),
                               static_cast<std::int32_t>(row.target_level), row.recorded_at}});
    }
    records.delete_skills = changes.delete_skills;
    records.delete_categories = changes.delete_categories;
    return records;
}

}  // namespace

Result<LocalContents> DatabaseRecords::read_records() {
    auto categories = db_.get_categories(cipher_);
    if (!categories) {
        return fail(categories.error());
    }
    LocalContents contents{std::move(*categories), {}};
    for (;;) {
        const std::string after = contents.skills.empty() ? "" : contents.skills.back().id;
        auto step = db_.get_skills_after(cipher_, after, skills_per_step);
        if (!step) {
            return fail(step.error());
        }
        std::ranges::move(*step, std::back_inserter(contents.skills));
        if (std::cmp_less(step->size(), skills_per_step)) {
            return contents;
        }
    }
}

// One skill at a time, so no read holds the database long while commands wait.
Result<std::vector<HistoryRow>> DatabaseRecords::read_history(
    std::span<const std::string> skill_ids) {
    std::vector<HistoryRow> rows;
    for (const std::string& id : skill_ids) {
        auto history = db_.get_skill_history(id);
        if (!history) {
            if (history.error().is<error::NotFound>()) {
                continue;  // deleted since the records were read
            }
            return fail(history.error());
        }
        for (const SkillHistoryEntry& entry : *history) {
            rows.push_back(
                HistoryRow{id, entry.level, entry.progress, entry.target_level, entry.recorded_at});
        }
    }
    return rows;
}

Status DatabaseRecords::apply(const LocalChanges& changes) {
    return db_.apply_synced(cipher_, synced_records(changes));
}

Status DatabaseRecords::apply_checked(const LocalScope& scope, const DecideChanges& decide) {
    return db_.apply_synced_checked(
        cipher_, SyncedScope{scope.skill_ids, scope.category_ids, scope.skill_ids_present},
        [&](const StoredForSync& stored) {
            return synced_records(
                decide(LocalContents{stored.categories, stored.skills, stored.present_skill_ids}));
        });
}

}  // namespace lumenvine::sync
