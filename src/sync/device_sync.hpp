#pragma once

// One whole sync of this device: finish an apply a crash cut short, capture what changed here,
// run the round over the folder, apply what it brought to the local records in one transaction.

#include <cstdint>
#include <functional>
#include <string>

#include "errors/app_error.hpp"
#include "sync/local_records.hpp"
#include "sync/sync_state_file.hpp"

namespace lumenvine::sync {

struct DeviceSyncHooks {
    // Persists the state; called after the capture, and before and after an apply, so a crash
    // anywhere leaves a state that the next sync completes.
    std::function<Status(const StoredSync&)> save;
    // Runs before an apply that deletes records (a backup); its failure stops the apply.
    std::function<Status()> before_deletes;
    // Runs after the round merged and before its apply; empty but in the tests, which write
    // there as a user would while a round runs.
    std::function<void()> before_apply = {};
    // The interface language, for the line a text merge writes; "zh-CN" when empty.
    std::function<std::string()> language = {};
};

// `stored` changes only as far as the sync got. A folder that fails leaves the captured changes
// pending for the next sync; the error is the round's.
[[nodiscard]] Result<SyncRound> sync_device(StoredSync& stored, LocalRecords& local,
                                            std::int64_t wall_ms, const DeviceSyncHooks& hooks);

}  // namespace lumenvine::sync
