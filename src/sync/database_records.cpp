#include "sync/database_records.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace lumenvine::sync {

namespace {

// Skills read per step. A write between steps is no harm: ids never change, so every skill
// that stays is read once, and the write itself is captured by the next sync.
constexpr std::int64_t skills_per_step = 1000;

}  // namespace

Result<LocalContents> DatabaseRecords::read_records() {
    std::vector<DamagedRecord> unreadable;
    auto categories = db_.get_readable_categories(cipher_, unreadable);
    if (!categories) {
        return fail(categories.error());
    }
    LocalContents contents{std::move(*categories), {}};
    for (DamagedRecord& record : unreadable) {
        contents.unreadable_category_ids.push_back(std::move(record.id));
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
            contents.unreadable_skill_ids.push_back(std::move(record.id));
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
    return db_.apply_synced(cipher_, changes);
}

Status DatabaseRecords::apply_checked(const LocalScope& scope, const DecideChanges& decide) {
    return db_.apply_synced_checked(cipher_, scope, decide);
}

}  // namespace lumenvine::sync
