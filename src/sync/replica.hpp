#pragma once

// The merged state of a sync set, in memory, and the merge rule:
//   - per field, the edit with the newest stamp wins (stamps order by wall time, counter, device);
//   - a record's tombstone is its newest delete; the record is live while some field of it was
//     edited after that delete, so a delete beats older edits and loses to newer ones;
//   - history rows are a set: union, never duplicated;
//   - nothing is ever removed by absence: only a tombstone deletes.
// Every step takes the maximum of what it holds and what arrives, so the result does not depend on
// the order batches arrive in, and a batch applied twice changes nothing.
//
// A category whose own delete wins stays visible while a live skill still points at it (a skill
// added on one device while the category was deleted on another is not lost); a skill is visible
// only while its category is.
//
// Not thread-safe: one owner at a time.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sync/change_batch.hpp"
#include "sync/hybrid_clock.hpp"

namespace lumenvine::sync {

// What a text field held here before this device's own edit replaced it: an edit of another
// device stamped after it was made without seeing ours.
struct FieldBase {
    FieldValue value;
    Stamp stamp;

    friend bool operator==(const FieldBase&, const FieldBase&) = default;
};

struct FieldState {
    FieldValue value;
    Stamp stamp;
    std::optional<FieldBase> base;  // only while the value is this device's own text edit

    // The merged state alone: a base is this device's own bookkeeping.
    friend bool operator==(const FieldState& a, const FieldState& b) {
        return a.value == b.value && a.stamp == b.stamp;
    }
};

struct RecordState {
    std::map<std::string, FieldState, std::less<>> fields;
    std::optional<Stamp> tombstone;

    // Some field edited after the newest delete (or never deleted, and has fields).
    [[nodiscard]] bool live() const;
    friend bool operator==(const RecordState&, const RecordState&) = default;
};

// The field values of one record, by field name.
using FieldValues = std::map<std::string, FieldValue, std::less<>>;

// An edit of a text that lost to this device's own later edit, though made without seeing it:
// both are kept (text_merge.hpp) when the records are written.
struct ConcurrentText {
    RecordKey key;
    std::string field;
    std::string base;     // what both edits replaced, as this device held it
    std::string later;    // ours, which the replica keeps
    std::string earlier;  // theirs
    DeviceId earlier_device;

    friend bool operator==(const ConcurrentText&, const ConcurrentText&) = default;
};

// What one merge changed.
struct MergeOutcome {
    std::set<RecordKey> changed_records;
    std::vector<HistoryRow> new_history;
    std::optional<Stamp> newest_stamp;  // of everything the batch carried, for the clock
    bool deletes = false;               // some tombstone moved forward
    std::vector<ConcurrentText> concurrent;

    [[nodiscard]] bool changed() const noexcept {
        return !changed_records.empty() || !new_history.empty();
    }
};

class Replica {
public:
    MergeOutcome apply(const ChangeBatch& batch);

    // The device's own current values of a record: each field that differs from what is held
    // gets a fresh stamp. Answers the whole record as it now stands (what a change file carries),
    // or nullopt when nothing differed.
    std::optional<RecordEdit> record_local(const RecordKey& key, const FieldValues& values,
                                           HybridClock& clock, std::int64_t wall_ms);
    // A local delete of a record held live; nullopt when it is not.
    std::optional<Tombstone> delete_local(const RecordKey& key, HybridClock& clock,
                                          std::int64_t wall_ms);
    // True when the row is new.
    bool add_history(const HistoryRow& row);

    // Whether the record shows on this device, by the rule above.
    [[nodiscard]] bool visible(const RecordKey& key) const;
    [[nodiscard]] const RecordState* find(const RecordKey& key) const;
    // Current values of a record's fields.
    [[nodiscard]] FieldValues values(const RecordKey& key) const;
    // Ids of the live skills that point at a category.
    [[nodiscard]] std::vector<std::string> live_skills_in(std::string_view category_id) const;
    // One skill's history rows.
    [[nodiscard]] std::vector<HistoryRow> history_of(std::string_view skill_id) const;

    [[nodiscard]] const std::map<RecordKey, RecordState>& records() const noexcept {
        return records_;
    }
    [[nodiscard]] const std::set<HistoryRow>& history() const noexcept { return history_; }
    // Everything held, as one batch (a snapshot's body).
    [[nodiscard]] ChangeBatch as_batch() const;
    // The bases held (kept in the state file beside as_batch), and putting one back.
    struct HeldBase {
        RecordKey key;
        std::string field;
        FieldBase base;
    };
    [[nodiscard]] std::vector<HeldBase> bases() const;
    void restore_base(const HeldBase& held);
    // The whole record as a change carries it.
    [[nodiscard]] RecordEdit record_edit(const RecordKey& key) const;

    friend bool operator==(const Replica&, const Replica&) = default;

private:
    bool merge_field(const RecordKey& key, RecordState& record, const FieldEdit& edit,
                     MergeOutcome& outcome);

    std::map<RecordKey, RecordState> records_;
    std::set<HistoryRow> history_;
    // Live skills per category id, so a category's visibility is one lookup.
    std::map<std::string, std::set<std::string>, std::less<>> live_skills_by_category_;

    // Around every change of a skill: out of the index before, back in after.
    void unindex_skill(const RecordKey& key);
    void index_skill(const RecordKey& key);
};

}  // namespace lumenvine::sync
