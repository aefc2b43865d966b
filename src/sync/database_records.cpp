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
    std::vector<DamagedRecord> unreadable;
    auto categories = db_.get_readable_categories(cipher_, unreadable);
    if (!categories) {
        return fail(categories.error());
    }
    LocalContents contents{std::move(*categories), {}, {}};
    for (const DamagedRecord& record : unreadable) {
        contents.unreadable.push_back({RecordKind::category, record.id});
    }
    std::string after;
    for (;;) {
        unreadable.clear();
        auto step = db_.get_skills_after(cipher_, after, skills_per_step, unreadable);
        if (!step) {
            return fail(step.error());
        }
        // Ids come in order, readable or not: the step's last row is the larger of the two.
        const std::size_t rows = step->size() + unreadable.size();
        if (!step->empty()) {
            after = std::max(after, step->back().id);
        }
        for (DamagedRecord& record : unreadable) {
            after = std::max(after, record.id);
            contents.unreadable.push_back({RecordKind::skill, std::move(record.id)});
        }
        std::ranges::move(*step, std::back_inserter(contents.skills));
        if (std::cmp_less(rows, skills_per_step)) {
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
            LocalContents contents{stored.categories, stored.skills, {}, stored.present_skill_ids};
            for (const std::string& id : stored.unreadable_category_ids) {
                contents.unreadable.push_back({RecordKind::category, id});
            }
            for (const std::string& id : stored.unreadable_skill_ids) {
                contents.unreadable.push_back({RecordKind::skill, id});
            }
            return synced_records(decide(contents));
        });
}

}  // namespace lumenvine::sync
