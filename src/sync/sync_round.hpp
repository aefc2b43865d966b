#pragma once

// One device's part in a sync set, and one round of syncing: write what this device changed as
// its next change file, then read and merge what the other devices wrote.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "sync/change_batch.hpp"
#include "sync/hybrid_clock.hpp"
#include "sync/replica.hpp"
#include "sync/set_header.hpp"
#include "sync/sync_folder.hpp"

namespace lumenvine::sync {

// Everything a device keeps between rounds (sync_state_file.hpp stores it sealed).
struct DeviceSyncState {
    SyncSet set;
    std::vector<std::uint8_t> header;  // the set's header file as joined, to put back if lost
    DeviceId device;
    Stamp clock;                 // the clock's last stamp
    std::uint64_t sent = 0;      // our last change file
    std::uint64_t snapshot = 0;  // the sequence our newest snapshot covers
    ReadProgress progress;
    Replica replica;
    ChangeBatch pending;  // local changes not yet in a change file
    // Ours, as the other devices show it; theirs, as last read.
    std::string name;
    std::map<DeviceId, std::string> names;
};

// A merge the user is told of, naming the skill.
struct SyncNotice {
    enum class Kind : std::uint8_t { merged, kept_against_delete };
    Kind kind = Kind::merged;
    std::string skill_id;
    std::string name;

    friend bool operator==(const SyncNotice&, const SyncNotice&) = default;
};

struct SyncRound {
    std::size_t sent = 0;      // entries written (records, tombstones, history rows)
    std::size_t received = 0;  // entries read from the other devices' files
    std::size_t skipped = 0;   // files not taken this round
    std::size_t devices = 0;   // device folders in the set, ours included
    MergeOutcome merged;       // what changed here
    // What the user is told of (sync_device).
    std::vector<SyncNotice> notices;
};

// How many of our own change files between snapshots.
inline constexpr std::uint64_t snapshot_interval = 64;

// The round. Fails, changing nothing, with SyncFailure "同步文件夹中的同步集已更换" when the folder
// holds another set, or with a write failure of the folder; a folder emptied or deleted gets the
// header back and a snapshot of everything, and deletes nothing. Files that do not open are
// counted in `skipped`, never fatal.
[[nodiscard]] Result<SyncRound> run_sync_round(const FolderPaths& paths, DeviceSyncState& state,
                                               std::int64_t wall_ms);

}  // namespace lumenvine::sync
