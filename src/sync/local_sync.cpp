#include "sync/local_sync.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "sync/record_values.hpp"

namespace lumenvine::sync {

namespace {

void capture_record(const RecordKey& key, const FieldValues& values, DeviceSyncState& state,
                    HybridClock& clock, std::int64_t wall_ms, bool& changed) {
    if (auto edit = state.replica.record_local(key, values, clock, wall_ms)) {
        state.pending.records.push_back(std::move(*edit));
        changed = true;
    }
}

const std::string* category_id_of(const Replica& replica, const std::string& skill_id) {
    const RecordState* skill = replica.find(RecordKey{RecordKind::skill, skill_id});
    if (skill == nullptr) {
        return nullptr;
    }
    const auto found = skill->fields.find("category_id");
    return found == skill->fields.end() ? nullptr : std::get_if<std::string>(&found->second.value);
}

bool live_on_its_own(const Replica& replica, const std::string& category_id) {
    const RecordState* category = replica.find(RecordKey{RecordKind::category, category_id});
    return category != nullptr && category->live();
}

// The affected records, put or deleted as the replica shows them.
LocalChanges resolve(const Replica& replica, const std::set<std::string>& categories,
                     const std::set<std::string>& skills,
                     const std::vector<HistoryRow>& new_history) {
    LocalChanges changes;
    for (const std::string& id : categories) {
        const RecordKey key{RecordKind::category, id};
        auto category =
            replica.visible(key) ? category_from(id, replica.values(key)) : std::nullopt;
        if (category) {
            changes.put_categories.push_back(std::move(*category));
        } else {
            changes.delete_categories.push_back(id);
        }
    }
    std::set<std::string> put;
    for (const std::string& id : skills) {
        const RecordKey key{RecordKind::skill, id};
        auto skill = replica.visible(key) ? skill_from(id, replica.values(key)) : std::nullopt;
        if (skill) {
            // A skill that comes back brings its whole history; rows are added once each.
            std::ranges::move(replica.history_of(id), std::back_inserter(changes.history));
            changes.put_skills.push_back(std::move(*skill));
            put.insert(id);
        } else {
            changes.delete_skills.push_back(id);
        }
    }
    for (const HistoryRow& row : new_history) {
        if (!put.contains(row.skill_id) &&
            replica.visible(RecordKey{RecordKind::skill, row.skill_id})) {
            changes.history.push_back(row);
        }
    }
    // The records hold 32-bit numbers; a row beyond them was never one of theirs.
    std::erase_if(changes.history, [](const HistoryRow& row) {
        return std::ranges::any_of(std::array{row.level, row.progress, row.target_level},
                                   [](std::int64_t n) {
                                       return n < std::numeric_limits<std::int32_t>::min() ||
                                              n > std::numeric_limits<std::int32_t>::max();
                                   });
    });
    return changes;
}

}  // namespace

Result<std::size_t> capture_local_changes(LocalRecords& local, DeviceSyncState& state,
                                          std::int64_t wall_ms) {
    auto contents = local.read_records();
    if (!contents) {
        return fail(contents.error());
    }
    const std::size_t before = state.pending.records.size() + state.pending.tombstones.size() +
                               state.pending.history.size();
    HybridClock clock(state.device, state.clock);
    std::set<RecordKey> here;
    for (const SkillCategory& category : contents->categories) {
        RecordKey key{RecordKind::category, category.id};
        bool changed = false;
        capture_record(key, values_of(category), state, clock, wall_ms, changed);
        here.insert(std::move(key));
    }
    std::vector<std::string> changed_skills;
    for (const Skill& skill : contents->skills) {
        RecordKey key{RecordKind::skill, skill.id};
        bool changed = false;
        capture_record(key, values_of(skill), state, clock, wall_ms, changed);
        if (changed) {
            changed_skills.push_back(skill.id);
        }
        here.insert(std::move(key));
    }
    here.insert(contents->unreadable.begin(), contents->unreadable.end());
    std::vector<RecordKey> gone;
    for (const auto& [key, record] : state.replica.records()) {
        if (!here.contains(key) && record.live()) {
            gone.push_back(key);
        }
    }
    for (const RecordKey& key : gone) {
        if (auto tombstone = state.replica.delete_local(key, clock, wall_ms)) {
            state.pending.tombstones.push_back(*tombstone);
        }
    }
    state.clock = clock.last();
    if (!changed_skills.empty()) {
        auto rows = local.read_history(changed_skills);
        if (!rows) {
            return fail(rows.error());
        }
        for (const HistoryRow& row : *rows) {
            if (state.replica.add_history(row)) {
                state.pending.history.push_back(row);
            }
        }
    }
    return state.pending.records.size() + state.pending.tombstones.size() +
           state.pending.history.size() - before;
}

LocalChanges changes_to_apply(const Replica& replica, const std::set<RecordKey>& changed,
                              const std::vector<HistoryRow>& new_history) {
    std::set<std::string> categories;
    std::set<std::string> skills;
    for (const RecordKey& key : changed) {
        if (key.kind == RecordKind::category) {
            categories.insert(key.id);
            for (std::string& id : replica.live_skills_in(key.id)) {
                skills.insert(std::move(id));
            }
        } else {
            skills.insert(key.id);
            if (const std::string* category = category_id_of(replica, key.id)) {
                categories.insert(*category);
                // A category whose delete won shows only while a live skill points at it, so
                // this skill may take it, and its other skills, away or back. A live category's
                // other skills do not hang on this one.
                if (!live_on_its_own(replica, *category)) {
                    for (std::string& id : replica.live_skills_in(*category)) {
                        skills.insert(std::move(id));
                    }
                }
            }
        }
    }
    return resolve(replica, categories, skills, new_history);
}

LocalChanges whole_replica(const Replica& replica) {
    std::set<RecordKey> all;
    for (const auto& [key, record] : replica.records()) {
        all.insert(key);
    }
    return changes_to_apply(replica, all, {});
}

}  // namespace lumenvine::sync
