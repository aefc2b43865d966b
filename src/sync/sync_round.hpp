#pragma once

// One device's part in a sync set, and one round of syncing: write what this device changed as
// its next change file, then read and merge what the other devices wrote.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "errors/error_texts.hpp"
#include "models/sync_records.hpp"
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
    Stamp clock;                          // the clock's last stamp
    std::uint64_t last_sequence = 0;      // our last change file
    std::uint64_t snapshot_sequence = 0;  // the sequence our newest snapshot covers
    ReadProgress progress;
    Replica replica;
    ChangeBatch pending;  // local changes not yet in a change file
    // The tag (last bytes) of our change file `last_sequence`, to tell it from one another copy
    // of this device wrote under the same number; empty when not known.
    std::vector<std::uint8_t> last_sequence_tag;
    std::int64_t snapshot_ms = -1;          // when our newest snapshot was written
    std::uint64_t read_since_snapshot = 0;  // other devices' files applied since then
    FailedFiles failed;                     // files that did not open, as they were then
    // Ours, as the other devices show it; theirs, as last read.
    std::string name;
    std::map<DeviceId, std::string> names;
};

struct SyncRound {
    std::size_t sent = 0;      // entries written (records, tombstones, history rows)
    std::size_t received = 0;  // entries read from the other devices' files
    std::size_t skipped = 0;   // files not taken this round, and records refused for a size
    std::size_t devices = 0;   // device folders in the set, ours included
    MergeOutcome merged;       // what changed here
    // Our folder held files this copy of the device did not write (a restored or copied data
    // directory): the round went on under a new device id.
    bool became_new_device = false;
    // What the user is told of (sync_device).
    std::vector<SyncNotice> notices;
};

// What a round answers once another device changed the set's password.
inline constexpr std::string_view set_password_changed =
    error_text_row(ErrorText::sync_password_changed).text;

// How many of our own change files between snapshots, and how many of the other devices' files
// read before we write one (their pruning waits on our snapshot); and at least daily while we
// change anything.
inline constexpr std::uint64_t snapshot_interval = 16;
inline constexpr std::uint64_t snapshot_after_reading = 16;
inline constexpr std::int64_t snapshot_every_ms = 24LL * 60 * 60 * 1000;

// The round. Fails, changing nothing, with SyncFailure "同步文件夹中的同步集已更换" when the folder
// holds another set, "同步密码已更换，请输入新的同步密码" when another device changed the set's
// password (its note opens under our key), or with a write failure of the folder; a folder
// emptied or deleted gets the header back and a snapshot of everything, and deletes nothing; a
// damaged header is written again from our copy. Files that do not open are counted in
// `skipped`, never fatal.
[[nodiscard]] Result<SyncRound> run_sync_round(const FolderPaths& paths, DeviceSyncState& state,
                                               std::int64_t wall_ms);

// Moves our own folder to `set`'s key (the set's password changed, here or on another device):
// a note under the old key first when `announce` (the other devices learn of the change by it),
// then an empty change file and a snapshot of everything under the new key, and our older files
// go. `state` then holds the new key and `header`.
[[nodiscard]] Status move_to_set_key(const FolderPaths& paths, DeviceSyncState& state, SyncSet set,
                                     std::vector<std::uint8_t> header, bool announce,
                                     std::int64_t wall_ms);

}  // namespace lumenvine::sync
