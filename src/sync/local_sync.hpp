#pragma once

// Between a device's own records and its replica of the set: what changed here goes out as
// pending changes, what the merge changed comes in as local changes.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "errors/app_error.hpp"
#include "sync/local_records.hpp"
#include "sync/replica.hpp"
#include "sync/sync_round.hpp"

namespace lumenvine::sync {

// Records what was written here in the replica: each record put whose fields differ from it
// gets fresh stamps for those fields, each record deleted that it shows live a tombstone, and
// the history rows `changes` carries and those of the skills that changed (read from `local`)
// are added; all of it joins `state.pending`. Answers the number of entries added. Fails only
// when the history cannot be read.
[[nodiscard]] Result<std::size_t> record_local_changes(const LocalChanges& changes,
                                                       LocalRecords& local, DeviceSyncState& state,
                                                       std::int64_t wall_ms);

// The same from a whole read of the local records: every record the replica shows that is gone
// here is deleted. Fails only when the records cannot be read.
[[nodiscard]] Result<std::size_t> capture_local_changes(LocalRecords& local, DeviceSyncState& state,
                                                        std::int64_t wall_ms);

// What the local records need after a merge changed `changed` and brought `new_history`: each
// affected record put or deleted as the replica now shows it. A record whose category's
// visibility changed is affected too.
[[nodiscard]] LocalChanges changes_to_apply(const Replica& replica,
                                            const std::set<RecordKey>& changed,
                                            const std::vector<HistoryRow>& new_history);

// What a checked apply needs to merge a text written here with one the round brought: the
// language of the line above the other version, and the other devices' names.
struct TextMergeContext {
    std::string language;
    std::map<DeviceId, std::string> names;
};

// The records a checked apply of `changes` must read first.
// Skills the round did not read are asked only whether they are there since (`read` as below).
[[nodiscard]] LocalScope scope_of(const LocalChanges& changes, const Replica& read);

// The merged `changes` held against the records as they stand now (`stored`, read under the
// write lock): a record that moved since the round read it (`read`, the replica as captured)
// keeps, field by field, what the user wrote; a record made or written since is never deleted,
// nor its category. What the user wrote goes out with the next capture. `merged` is the
// replica after the round, for a category a new skill needs back. A skill's notes written on
// both sides are merged (text_merge.hpp, the user's edit the later one); a name written on both
// keeps the user's, the other going into the notes below a line naming its device. Adds a
// notice for each such merge and each skill whose delete was refused.
[[nodiscard]] LocalChanges keep_local_writes(const LocalChanges& changes, const Replica& read,
                                             const Replica& merged, const LocalContents& stored,
                                             std::vector<SyncNotice>& notices,
                                             const TextMergeContext& texts = {});

// Every record of the replica, for making the local records whole again after an apply that did
// not finish.
[[nodiscard]] LocalChanges whole_replica(const Replica& replica);

}  // namespace lumenvine::sync
