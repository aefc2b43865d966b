#include "sync/local_sync.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>

#include "sync/record_values.hpp"
#include "sync/text_merge.hpp"

namespace lumenvine::sync {

namespace {

// True when the record differed from the replica.
bool capture_record(const RecordKey& key, const FieldValues& values, DeviceSyncState& state,
                    HybridClock& clock, std::int64_t wall_ms) {
    auto edit = state.replica.record_local(key, values, clock, wall_ms);
    if (edit) {
        state.pending.records.push_back(std::move(*edit));
    }
    return edit.has_value();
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

// The record as the round read it, or nullopt when the read did not hold it: after the capture
// the replica shows exactly the records read, with their values.
std::optional<FieldValues> as_read(const Replica& read, const RecordKey& key) {
    if (!read.visible(key)) {
        return std::nullopt;
    }
    return read.values(key);
}

// Per field: the user's value where it moved since the read, the merge's everywhere else.
FieldValues overlay(FieldValues merged, const FieldValues& read, const FieldValues& now) {
    for (const auto& [name, value] : now) {
        const auto before = read.find(name);
        if (before == read.end() || before->second != value) {
            merged.insert_or_assign(name, value);
        }
    }
    return merged;
}

const std::string* text_in(const FieldValues& values, std::string_view field) {
    const auto found = values.find(field);
    return found == values.end() ? nullptr : std::get_if<std::string>(&found->second);
}

// The name of the device whose edit of `field` the merge holds.
std::string device_of(const Replica& merged, const RecordKey& key, std::string_view field,
                      const TextMergeContext& texts) {
    const RecordState* record = merged.find(key);
    if (record == nullptr) {
        return "?";
    }
    const auto found = record->fields.find(field);
    if (found == record->fields.end()) {
        return "?";
    }
    const auto name = texts.names.find(found->second.stamp.device);
    return name != texts.names.end() ? name->second : found->second.stamp.device.hex().substr(0, 8);
}

// A skill's texts written here since the read and brought by the round as well: the notes
// merged, the user's name kept with the other in the notes. True when anything was merged.
bool merge_skill_texts(FieldValues& out, const FieldValues& merged, const FieldValues& read,
                       const FieldValues& now, const Replica& merged_replica, const RecordKey& key,
                       const TextMergeContext& texts) {
    const auto written_on_both = [&](std::string_view field) {
        const std::string* a = text_in(merged, field);
        const std::string* r = text_in(read, field);
        const std::string* n = text_in(now, field);
        return a != nullptr && r != nullptr && n != nullptr && *a != *r && *n != *r && *a != *n;
    };
    const bool notes = written_on_both("notes");
    const bool name = written_on_both("name");
    if (!notes && !name) {
        return false;
    }
    std::string text = *text_in(now, "notes");
    if (notes) {
        text = merge_text(
            *text_in(read, "notes"), text, *text_in(merged, "notes"),
            other_version_line(texts.language, device_of(merged_replica, key, "notes", texts)));
    }
    if (name) {
        text = keep_both(
            text, *text_in(merged, "name"),
            other_version_line(texts.language, device_of(merged_replica, key, "name", texts)));
    }
    out.insert_or_assign("notes", std::move(text));
    return true;
}

// What to write of one merged record: nullopt keeps the stored one as it is.
template <class Record, class Parse, class Adjust>
std::optional<Record> checked_put(const Record& merged, const Replica& read, RecordKind kind,
                                  const Record* now, Parse parse, Adjust adjust) {
    const auto before = as_read(read, RecordKey{kind, merged.id});
    if (now == nullptr) {
        // Gone since the read: the user's delete stands. New on both counts: the merge's.
        return before ? std::nullopt : std::optional<Record>(merged);
    }
    if (!before) {
        return std::nullopt;  // made or brought back here since the read
    }
    const FieldValues theirs = values_of(merged);
    const FieldValues ours = values_of(*now);
    FieldValues out = overlay(theirs, *before, ours);
    adjust(out, theirs, *before, ours);
    return parse(merged.id, out);
}

template <class Record>
std::map<std::string, const Record*, std::less<>> by_id(const std::vector<Record>& records) {
    std::map<std::string, const Record*, std::less<>> index;
    for (const Record& record : records) {
        index.emplace(record.id, &record);
    }
    return index;
}

template <class Record>
const Record* find_in(const std::map<std::string, const Record*, std::less<>>& index,
                      const std::string& id) {
    const auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
}

// Unchanged since the read, so the merge may delete it.
template <class Record>
bool as_it_was_read(const Replica& read, RecordKind kind, const Record& now) {
    const auto before = as_read(read, RecordKey{kind, now.id});
    return before && *before == values_of(now);
}

// A whole read as changes: every record read is put (the replica tells which differ), and
// every record the replica shows live that the read lacks, readable or not, is deleted.
LocalChanges whole_read_changes(LocalContents contents, const Replica& replica) {
    std::set<RecordKey> here;
    for (const SkillCategory& category : contents.categories) {
        here.insert(RecordKey{RecordKind::category, category.id});
    }
    for (const Skill& skill : contents.skills) {
        here.insert(RecordKey{RecordKind::skill, skill.id});
    }
    for (std::string& id : contents.unreadable_category_ids) {
        here.insert(RecordKey{RecordKind::category, std::move(id)});
    }
    for (std::string& id : contents.unreadable_skill_ids) {
        here.insert(RecordKey{RecordKind::skill, std::move(id)});
    }
    LocalChanges changes{std::move(contents.categories), std::move(contents.skills), {}, {}, {}};
    for (const auto& [key, record] : replica.records()) {
        if (!here.contains(key) && record.live()) {
            (key.kind == RecordKind::category ? changes.delete_categories : changes.delete_skills)
                .push_back(key.id);
        }
    }
    return changes;
}

}  // namespace

Result<std::size_t> record_local_changes(const LocalChanges& changes, LocalRecords& local,
                                         DeviceSyncState& state, std::int64_t wall_ms) {
    const std::size_t before = state.pending.records.size() + state.pending.tombstones.size() +
                               state.pending.history.size();
    HybridClock clock(state.device, state.clock);
    for (const SkillCategory& category : changes.put_categories) {
        capture_record(RecordKey{RecordKind::category, category.id}, values_of(category), state,
                       clock, wall_ms);
    }
    std::vector<std::string> changed_skills;
    for (const Skill& skill : changes.put_skills) {
        if (capture_record(RecordKey{RecordKind::skill, skill.id}, values_of(skill), state, clock,
                           wall_ms)) {
            changed_skills.push_back(skill.id);
        }
    }
    const auto delete_all = [&](RecordKind kind, const std::vector<std::string>& ids) {
        for (const std::string& id : ids) {
            if (auto tombstone = state.replica.delete_local(RecordKey{kind, id}, clock, wall_ms)) {
                state.pending.tombstones.push_back(*tombstone);
            }
        }
    };
    delete_all(RecordKind::category, changes.delete_categories);
    delete_all(RecordKind::skill, changes.delete_skills);
    state.clock = clock.last();
    std::vector<HistoryRow> rows = changes.history;
    if (!changed_skills.empty()) {
        auto read = local.read_history(changed_skills);
        if (!read) {
            return fail(read.error());
        }
        std::ranges::move(*read, std::back_inserter(rows));
    }
    for (const HistoryRow& row : rows) {
        if (state.replica.add_history(row)) {
            state.pending.history.push_back(row);
        }
    }
    return state.pending.records.size() + state.pending.tombstones.size() +
           state.pending.history.size() - before;
}

Result<std::size_t> capture_local_changes(LocalRecords& local, DeviceSyncState& state,
                                          std::int64_t wall_ms) {
    auto contents = local.read_records();
    if (!contents) {
        return fail(contents.error());
    }
    return record_local_changes(whole_read_changes(std::move(*contents), state.replica), local,
                                state, wall_ms);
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

LocalScope scope_of(const LocalChanges& changes, const Replica& read) {
    LocalScope scope;
    for (const Skill& skill : changes.put_skills) {
        // One the round read may have been written since; one it did not can only be there.
        (read.visible({RecordKind::skill, skill.id}) ? scope.skill_ids : scope.skill_ids_present)
            .push_back(skill.id);
    }
    std::ranges::copy(changes.delete_skills, std::back_inserter(scope.skill_ids));
    for (const HistoryRow& row : changes.history) {
        if (scope.skill_ids_present.empty() || scope.skill_ids_present.back() != row.skill_id) {
            scope.skill_ids_present.push_back(row.skill_id);  // rows come grouped by skill
        }
    }
    scope.category_ids = changes.delete_categories;
    return scope;
}

LocalChanges keep_local_writes(const LocalChanges& changes, const Replica& read,
                               const Replica& merged, const LocalContents& stored,
                               std::vector<SyncNotice>& notices, const TextMergeContext& texts) {
    const auto categories_now = by_id(stored.categories);
    const auto skills_now = by_id(stored.skills);
    // A row that cannot be read here has no value to hold against: what arrives takes it, as
    // an unchecked apply would.
    const std::set<std::string, std::less<>> unreadable_categories(
        stored.unreadable_category_ids.begin(), stored.unreadable_category_ids.end());
    const std::set<std::string, std::less<>> unreadable_skills(stored.unreadable_skill_ids.begin(),
                                                               stored.unreadable_skill_ids.end());
    const auto damaged = [&](RecordKind kind, const std::string& id) {
        return (kind == RecordKind::category ? unreadable_categories : unreadable_skills)
            .contains(id);
    };
    LocalChanges out;
    std::set<std::string, std::less<>> categories_after = unreadable_categories;
    for (const SkillCategory& category : stored.categories) {
        categories_after.insert(category.id);
    }
    for (const SkillCategory& category : changes.put_categories) {
        if (damaged(RecordKind::category, category.id)) {
            out.put_categories.push_back(category);
            continue;
        }
        if (auto put = checked_put(category, read, RecordKind::category,
                                   find_in(categories_now, category.id), category_from,
                                   [](auto&&...) {})) {
            categories_after.insert(put->id);
            out.put_categories.push_back(std::move(*put));
        }
    }
    // Each skill's category once the apply is done.
    std::map<std::string, std::string, std::less<>> skills_after;
    for (const Skill& skill : stored.skills) {
        skills_after.emplace(skill.id, skill.category_id);
    }
    const std::set<std::string, std::less<>> present(stored.present_skill_ids.begin(),
                                                     stored.present_skill_ids.end());
    for (const std::string& id : present) {
        skills_after.emplace(id, "");  // its category matters only for a delete, read whole
    }
    for (const Skill& skill : changes.put_skills) {
        if (present.contains(skill.id) && !read.visible({RecordKind::skill, skill.id})) {
            continue;  // made or brought back here since the read
        }
        if (damaged(RecordKind::skill, skill.id)) {
            skills_after.insert_or_assign(skill.id, skill.category_id);
            out.put_skills.push_back(skill);
            continue;
        }
        bool texts_merged = false;
        const RecordKey key{RecordKind::skill, skill.id};
        auto put = checked_put(
            skill, read, RecordKind::skill, find_in(skills_now, skill.id), skill_from,
            [&](FieldValues& values, const FieldValues& theirs, const FieldValues& before,
                const FieldValues& ours) {
                texts_merged = merge_skill_texts(values, theirs, before, ours, merged, key, texts);
            });
        if (put && texts_merged) {
            notices.push_back({SyncNotice::Kind::merged, put->id, put->name});
        }
        if (!put) {
            continue;
        }
        if (!categories_after.contains(put->category_id)) {
            // Its category was deleted here since the read: a new skill keeps it alive, as the
            // merge rule has it.
            auto category = category_from(put->category_id,
                                          merged.values({RecordKind::category, put->category_id}));
            if (!category) {
                continue;
            }
            categories_after.insert(category->id);
            out.put_categories.push_back(std::move(*category));
        }
        skills_after.insert_or_assign(put->id, put->category_id);
        out.put_skills.push_back(std::move(*put));
    }
    for (const std::string& id : changes.delete_skills) {
        if (damaged(RecordKind::skill, id)) {
            skills_after.erase(id);
            out.delete_skills.push_back(id);
            continue;
        }
        const Skill* now = find_in(skills_now, id);
        if (now == nullptr) {
            continue;
        }
        if (as_it_was_read(read, RecordKind::skill, *now)) {
            skills_after.erase(id);
            out.delete_skills.push_back(id);
        } else {
            // Written here since the read: it stays, and the user hears why.
            notices.push_back({SyncNotice::Kind::kept_against_delete, id, now->name});
        }
    }
    for (const HistoryRow& row : changes.history) {
        if (skills_after.contains(row.skill_id)) {
            out.history.push_back(row);
        }
    }
    std::map<std::string, std::size_t, std::less<>> skills_in;
    for (const auto& [skill, category] : skills_after) {
        ++skills_in[category];
    }
    for (const std::string& id : changes.delete_categories) {
        const SkillCategory* now = find_in(categories_now, id);
        if (!damaged(RecordKind::category, id) &&
            (now == nullptr || !as_it_was_read(read, RecordKind::category, *now))) {
            continue;
        }
        // The delete takes the category's skills along: only when none stays.
        if (!skills_in.contains(id)) {
            out.delete_categories.push_back(id);
        }
    }
    return out;
}

LocalChanges whole_replica(const Replica& replica) {
    std::set<RecordKey> all;
    for (const auto& [key, record] : replica.records()) {
        all.insert(key);
    }
    return changes_to_apply(replica, all, {});
}

}  // namespace lumenvine::sync
