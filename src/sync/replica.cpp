/*
 * Holds the merged records and history of a sync set and applies batches to them field by field,
 * newest stamp first. apply is the one path every change takes, local ones included: record_local
 * and delete_local build a one-record batch, stamp it from the clock and feed it to apply. Around
 * each skill change, apply takes the skill out of the category index and puts it back, so the
 * index lists only live skills that have a text category id. Text bases are this device's side
 * bookkeeping: record_local sets them after apply, merge_field clears them whenever a newer edit
 * wins, and bases and restore_base carry them through the state file.
 */
#include "sync/replica.hpp"

#include <algorithm>
#include <limits>

namespace lumenvine::sync {

namespace {

// Equal stamps mean one edit seen twice; a damaged set could still pair one stamp with two
// values, so the greater value wins and every device still agrees.
bool wins(const FieldEdit& edit, const FieldState& held) {
    // Different stamps decide on their own; the value only breaks a tie.
    if (edit.stamp != held.stamp) {
        return edit.stamp > held.stamp;
    }
    return edit.value > held.value;
}

const std::string* category_of(const RecordState& skill) {
    // An absent or non-text category_id gives nullptr, so such a skill is neither indexed nor
    // visible.
    const auto found = skill.fields.find("category_id");
    if (found == skill.fields.end()) {
        return nullptr;
    }
    return std::get_if<std::string>(&found->second.value);
}

// The texts whose edits made apart are both kept: a skill's notes and its name.
bool kept_both_ways(const RecordKey& key, std::string_view field) {
    return key.kind == RecordKind::skill && (field == "notes" || field == "name");
}

// Every stamp a batch carries counts, losing ones too, so the clock can move past anything it has
// seen.
void note_stamp(MergeOutcome& outcome, const Stamp& stamp) {
    if (!outcome.newest_stamp || stamp > *outcome.newest_stamp) {
        outcome.newest_stamp = stamp;
    }
}

}  // namespace

bool RecordState::live() const {
    // A record known only from a tombstone has no fields and is never live.
    if (fields.empty()) {
        return false;
    }
    if (!tombstone) {
        return true;
    }
    // Example: with a tombstone at stamp 10, a field stamped 12 keeps the record live, while
    // fields all at or before 10 leave it dead.
    return std::ranges::any_of(fields,
                               [&](const auto& entry) { return entry.second.stamp > *tombstone; });
}

void Replica::unindex_skill(const RecordKey& key) {
    const RecordState* skill = find(key);
    // Only a live skill can be in the index, so a dead or unknown one has nothing to remove.
    if (skill == nullptr || !skill->live()) {
        return;
    }
    if (const std::string* category = category_of(*skill)) {
        const auto found = live_skills_by_category_.find(*category);
        if (found != live_skills_by_category_.end()) {
            found->second.erase(key.id);
            // Empty sets are dropped so that contains() in visible() means at least one live
            // skill.
            if (found->second.empty()) {
                live_skills_by_category_.erase(found);
            }
        }
    }
}

void Replica::index_skill(const RecordKey& key) {
    const RecordState* skill = find(key);
    if (skill == nullptr || !skill->live()) {
        return;
    }
    if (const std::string* category = category_of(*skill)) {
        live_skills_by_category_[*category].insert(key.id);
    }
}

bool Replica::merge_field(const RecordKey& key, RecordState& record, const FieldEdit& edit,
                          MergeOutcome& outcome) {
    const auto held = record.fields.find(edit.field);
    if (held == record.fields.end()) {
        // A field not held before is taken as it is, with no base.
        record.fields.emplace(edit.field, FieldState{edit.value, edit.stamp, std::nullopt});
        return true;
    }
    FieldState& state = held->second;
    if (!wins(edit, state)) {
        // Stamped after what our own edit replaced: made without seeing ours.
        const auto* earlier = std::get_if<std::string>(&edit.value);
        const auto* later = std::get_if<std::string>(&state.value);
        // Example: our edit replaced a value stamped 5 and carries stamp 9. Theirs at 7 loses to 9
        // but comes after 5, so it was concurrent and is recorded. Theirs at 4 is older than what
        // we replaced and is simply dropped. Equal texts need nothing kept.
        if (state.base && kept_both_ways(key, edit.field) && edit.stamp > state.base->stamp &&
            earlier != nullptr && later != nullptr && *earlier != *later) {
            const auto* base = std::get_if<std::string>(&state.base->value);
            // Only the latest losing edit per record and field stays in the outcome.
            std::erase_if(outcome.concurrent, [&](const ConcurrentText& c) {
                return c.key == key && c.field == edit.field;
            });
            outcome.concurrent.push_back({key, edit.field, base != nullptr ? *base : std::string(),
                                          *later, *earlier, edit.stamp.device});
            // The record counts as changed even though its held value did not move, so both texts
            // are merged when the records are written.
            outcome.changed_records.insert(key);
        }
        return false;
    }
    // A winning edit drops any base, since the value is no longer this device's own edit.
    state = FieldState{edit.value, edit.stamp, std::nullopt};
    return true;
}

MergeOutcome Replica::apply(const ChangeBatch& batch) {
    MergeOutcome outcome;
    for (const RecordEdit& edit : batch.records) {
        const bool skill = edit.key.kind == RecordKind::skill;
        if (skill) {
            // Unindexing before the merge uses the old category and liveness; index_skill
            // afterwards uses the new ones.
            unindex_skill(edit.key);
        }
        // operator[] creates an empty record for a key first seen here.
        RecordState& record = records_[edit.key];
        bool changed = false;
        for (const FieldEdit& field : edit.fields) {
            note_stamp(outcome, field.stamp);
            // merge_field is called first so that it runs for every field, even once changed is
            // true.
            changed = merge_field(edit.key, record, field, outcome) || changed;
        }
        if (changed) {
            outcome.changed_records.insert(edit.key);
        }
        if (skill) {
            index_skill(edit.key);
        }
    }
    for (const Tombstone& tombstone : batch.tombstones) {
        note_stamp(outcome, tombstone.stamp);
        const bool skill = tombstone.key.kind == RecordKind::skill;
        if (skill) {
            unindex_skill(tombstone.key);
        }
        RecordState& record = records_[tombstone.key];
        // Only a newer tombstone moves the stored one; an equal or older one changes nothing, so
        // replays are harmless.
        if (!record.tombstone || tombstone.stamp > *record.tombstone) {
            record.tombstone = tombstone.stamp;
            outcome.changed_records.insert(tombstone.key);
            outcome.deletes = true;
        }
        if (skill) {
            index_skill(tombstone.key);
        }
    }
    for (const HistoryRow& row : batch.history) {
        // insert reports whether the row was new, so a row already held is not reported again.
        if (history_.insert(row).second) {
            outcome.new_history.push_back(row);
        }
    }
    return outcome;
}

std::optional<RecordEdit> Replica::record_local(const RecordKey& key, const FieldValues& values,
                                                HybridClock& clock, std::int64_t wall_ms) {
    const RecordState* held = find(key);
    // Liveness is taken before apply, because apply below can change it.
    const bool was_live = held != nullptr && held->live();
    std::optional<Stamp> stamp;
    ChangeBatch edits;
    RecordEdit edit{key, {}};
    for (const auto& [name, value] : values) {
        const FieldState* field = nullptr;
        if (held != nullptr) {
            const auto found = held->fields.find(name);
            field = found == held->fields.end() ? nullptr : &found->second;
        }
        // A record held dead but present here was brought back: every field is news.
        if (field != nullptr && field->value == value && was_live) {
            continue;
        }
        if (!stamp) {
            // The clock ticks once per call, and only when some field differs, so all changed
            // fields share one stamp and an unchanged record leaves the clock alone.
            stamp = clock.tick(wall_ms);
        }
        edit.fields.push_back(FieldEdit{name, value, *stamp});
    }
    if (edit.fields.empty()) {
        return std::nullopt;
    }
    // What each text edit replaces, for telling later whether another device saw it.
    std::vector<std::pair<std::string, FieldBase>> replaced;
    // A new or revived record gets no bases, since no live text was held here for it to replace.
    if (held != nullptr && was_live) {
        for (const FieldEdit& field : edit.fields) {
            const auto found = held->fields.find(field.field);
            if (found != held->fields.end() && kept_both_ways(key, field.field)) {
                replaced.emplace_back(field.field,
                                      FieldBase{found->second.value, found->second.stamp});
            }
        }
    }
    edits.records.push_back(std::move(edit));
    apply(edits);
    for (auto& [name, base] : replaced) {
        // Bases are set after apply because merge_field clears the base of every field whose edit
        // wins.
        records_[key].fields[name].base = std::move(base);
    }
    // Returns every held field, not only the ones just stamped.
    return record_edit(key);
}

std::optional<Tombstone> Replica::delete_local(const RecordKey& key, HybridClock& clock,
                                               std::int64_t wall_ms) {
    const RecordState* held = find(key);
    // Deleting an unknown or already dead record yields no tombstone and does not tick the clock.
    if (held == nullptr || !held->live()) {
        return std::nullopt;
    }
    Tombstone tombstone{key, clock.tick(wall_ms)};
    ChangeBatch batch;
    batch.tombstones.push_back(tombstone);
    apply(batch);
    return tombstone;
}

bool Replica::add_history(const HistoryRow& row) {
    return history_.insert(row).second;
}

const RecordState* Replica::find(const RecordKey& key) const {
    const auto found = records_.find(key);
    return found == records_.end() ? nullptr : &found->second;
}

bool Replica::visible(const RecordKey& key) const {
    const RecordState* record = find(key);
    // A record that holds only a tombstone is never shown.
    if (record == nullptr || record->fields.empty()) {
        return false;
    }
    if (key.kind == RecordKind::category) {
        // A dead category stays visible while the index lists some live skill for it.
        return record->live() || live_skills_by_category_.contains(key.id);
    }
    const std::string* category = record->live() ? category_of(*record) : nullptr;
    // The recursion goes only one level, because the category branch above does not recurse.
    return category != nullptr && visible(RecordKey{RecordKind::category, *category});
}

FieldValues Replica::values(const RecordKey& key) const {
    FieldValues values;
    if (const RecordState* record = find(key)) {
        for (const auto& [name, field] : record->fields) {
            values.emplace(name, field.value);
        }
    }
    return values;
}

std::vector<std::string> Replica::live_skills_in(std::string_view category_id) const {
    const auto found = live_skills_by_category_.find(category_id);
    if (found == live_skills_by_category_.end()) {
        return {};
    }
    return {found->second.begin(), found->second.end()};
}

std::vector<HistoryRow> Replica::history_of(std::string_view skill_id) const {
    std::vector<HistoryRow> rows;
    // The scan starts at the first row not below this probe for the id and stops at the first row
    // whose skill_id differs.
    const HistoryRow first{std::string(skill_id), std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::min(), ""};
    for (auto it = history_.lower_bound(first); it != history_.end() && it->skill_id == skill_id;
         ++it) {
        rows.push_back(*it);
    }
    return rows;
}

RecordEdit Replica::record_edit(const RecordKey& key) const {
    RecordEdit edit{key, {}};
    if (const RecordState* record = find(key)) {
        // Each field keeps its own stamp; there is no single stamp for the whole record.
        for (const auto& [name, field] : record->fields) {
            edit.fields.push_back(FieldEdit{name, field.value, field.stamp});
        }
    }
    return edit;
}

std::vector<Replica::HeldBase> Replica::bases() const {
    std::vector<HeldBase> held;
    for (const auto& [key, record] : records_) {
        for (const auto& [name, field] : record.fields) {
            if (field.base) {
                // Only fields that currently carry a base are listed.
                held.push_back({key, name, *field.base});
            }
        }
    }
    return held;
}

void Replica::restore_base(const HeldBase& held) {
    const auto record = records_.find(held.key);
    // A base for a record or field no longer held is ignored.
    if (record == records_.end()) {
        return;
    }
    const auto field = record->second.fields.find(held.field);
    if (field != record->second.fields.end()) {
        field->second.base = held.base;
    }
}

ChangeBatch Replica::as_batch() const {
    ChangeBatch batch;
    for (const auto& [key, record] : records_) {
        // Records and tombstones go into separate lists, so a record with only a tombstone yields
        // just the tombstone.
        if (!record.fields.empty()) {
            batch.records.push_back(record_edit(key));
        }
        if (record.tombstone) {
            batch.tombstones.push_back(Tombstone{key, *record.tombstone});
        }
    }
    batch.history.assign(history_.begin(), history_.end());
    return batch;
}

}  // namespace lumenvine::sync
