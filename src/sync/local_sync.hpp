#pragma once

// Between a device's own records and its replica of the set: what changed here goes out as
// pending changes, what the merge changed comes in as local changes.

#include <cstdint>
#include <set>
#include <vector>

#include "errors/app_error.hpp"
#include "sync/local_records.hpp"
#include "sync/replica.hpp"
#include "sync/sync_round.hpp"

namespace lumenvine::sync {

// Compares the local records with the replica: every record whose fields differ gets fresh
// stamps for those fields, every record the replica shows that is gone here a tombstone, and
// the history rows of the skills that changed are added; all of it joins `state.pending`.
// Answers the number of entries added. Fails only when the records cannot be read.
[[nodiscard]] Result<std::size_t> capture_local_changes(LocalRecords& local, DeviceSyncState& state,
                                                        std::int64_t wall_ms);

// What the local records need after a merge changed `changed` and brought `new_history`: each
// affected record put or deleted as the replica now shows it. A record whose category's
// visibility changed is affected too.
[[nodiscard]] LocalChanges changes_to_apply(const Replica& replica,
                                            const std::set<RecordKey>& changed,
                                            const std::vector<HistoryRow>& new_history);

// Every record of the replica, for making the local records whole again after an apply that did
// not finish.
[[nodiscard]] LocalChanges whole_replica(const Replica& replica);

}  // namespace lumenvine::sync
