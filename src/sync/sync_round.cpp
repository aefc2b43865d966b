#include "sync/sync_round.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "sync/change_file.hpp"
#include "sync/device_name_file.hpp"
#include "sync/snapshot_file.hpp"

namespace lumenvine::sync {

namespace {

namespace fs = std::filesystem;

std::size_t entries(const ChangeBatch& batch) {
    return batch.records.size() + batch.tombstones.size() + batch.history.size();
}

// The folder must hold our set; a missing header (an emptied or new folder) is put back.
Status check_or_restore_header(const FolderPaths& paths, const DeviceSyncState& state) {
    const auto header = read_header_file(paths);
    if (!header) {
        return fail(header.error());
    }
    if (!*header) {
        return write_file_durably(paths.root, paths.header().filename().string(), state.header);
    }
    const auto id = read_set_id(**header);
    if (!id || *id != state.set.id) {
        return fail(AppError::sync_failure("同步文件夹中的同步集已更换"));
    }
    return {};
}

Coverage coverage_of(const DeviceSyncState& state) {
    Coverage covers;
    for (const auto& [device, applied] : state.progress) {
        if (applied.contiguous > 0) {
            covers[device] = applied.contiguous;
        }
    }
    covers[state.device] = state.sent;
    return covers;
}

// A snapshot of everything held, replacing our older ones.
Status write_snapshot(const FolderPaths& paths, const Key32& files_key, DeviceSyncState& state) {
    const ChangeFileOrigin origin{state.set.id, state.device, state.sent};
    const auto file = write_snapshot_file(files_key, origin,
                                          Snapshot{coverage_of(state), state.replica.as_batch()});
    if (!file) {
        return fail(file.error());
    }
    const fs::path dir = paths.device(state.device);
    const std::string name = snapshot_file_name(state.sent);
    std::error_code error;
    fs::remove(dir / name, error);
    if (auto status = write_file_durably(dir, name, *file); !status) {
        return status;
    }
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const auto sequence = parse_snapshot_file_name(entry.path().filename().string());
        if (sequence && *sequence < state.sent) {
            fs::remove(entry.path(), error);
        }
    }
    state.snapshot = state.sent;
    return {};
}

// Our change files that no device can need any more: our newest snapshot covers them, and every
// other device we know of has applied them (as its own newest snapshot says). A device we do not
// know of yet (joined elsewhere, its folder not here) finds them gone and reads our snapshot
// instead, as does one that joins later. The newest file is always kept, so the folder still
// shows how far our numbers went. Works from the scan's listing of our folder.
void prune_own_changes(const FolderPaths& paths, const DeviceSyncState& state,
                       const FolderScan& scan) {
    std::uint64_t through = std::min(state.snapshot, state.sent - 1);
    std::set<DeviceId> others = scan.devices;
    for (const auto& [device, applied] : state.progress) {
        others.insert(device);  // known, though its folder may be away from our copy just now
    }
    others.erase(state.device);
    for (const DeviceId& other : others) {
        const auto applied = scan.ours_applied_by.find(other);
        through = std::min(through, applied == scan.ours_applied_by.end() ? 0 : applied->second);
    }
    const fs::path dir = paths.device(state.device);
    for (const std::uint64_t sequence : scan.own_changes) {
        if (sequence > through) {
            break;
        }
        // A file left behind is tried again next time.
        std::error_code ignored;
        fs::remove(dir / change_file_name(sequence), ignored);
    }
}

Status send_pending(const FolderPaths& paths, const Key32& files_key, DeviceSyncState& state,
                    std::uint64_t own_highest, SyncRound& round) {
    if (state.pending.empty()) {
        return {};
    }
    // Never reuse a number, even one written before this device's state was last saved.
    const std::uint64_t sequence = std::max(state.sent, own_highest) + 1;
    const auto file = write_change_file(
        files_key, ChangeFileOrigin{state.set.id, state.device, sequence}, state.pending);
    if (!file) {
        return fail(file.error());
    }
    if (auto status =
            write_file_durably(paths.device(state.device), change_file_name(sequence), *file);
        !status) {
        return status;
    }
    round.sent = entries(state.pending);
    state.pending = {};
    state.sent = sequence;
    return {};
}

void merge_received(FolderScan& scan, DeviceSyncState& state, std::int64_t wall_ms,
                    SyncRound& round) {
    HybridClock clock(state.device, state.clock);
    for (ReceivedBatch& received : scan.batches) {
        round.received += entries(received.batch);
        MergeOutcome outcome = state.replica.apply(received.batch);
        if (outcome.newest_stamp) {
            clock.observe(*outcome.newest_stamp, wall_ms);
        }
        round.merged.changed_records.merge(outcome.changed_records);
        std::ranges::move(outcome.new_history, std::back_inserter(round.merged.new_history));
        round.merged.deletes = round.merged.deletes || outcome.deletes;
        for (ConcurrentText& text : outcome.concurrent) {
            std::erase_if(round.merged.concurrent, [&](const ConcurrentText& held) {
                return held.key == text.key && held.field == text.field;
            });
            round.merged.concurrent.push_back(std::move(text));
        }
        if (received.covers) {
            for (const auto& [device, through] : *received.covers) {
                state.progress[device].add_through(through);
            }
        }
        for (const auto& [device, sequence] : received.files) {
            state.progress[device].add(sequence);
        }
    }
    state.clock = clock.last();
}

// A name file's bytes; nullopt when it is missing, unreadable or far too big to be one.
std::optional<std::vector<std::uint8_t>> read_name_file(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || size > 4 * max_device_name_size) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        return std::nullopt;
    }
    return bytes;
}

// Our name where the others read it, rewritten when it is missing or says something else; and
// theirs as they last wrote them. A file that does not open (still arriving, say) keeps the
// name we had. A name is no part of the records: a failure here never fails the round.
void exchange_names(const FolderPaths& paths, const Key32& files_key, DeviceSyncState& state) {
    const fs::path dir = device_names_dir(paths.root);
    if (!state.name.empty()) {
        const fs::path ours = dir / device_name_file_name(state.device);
        const auto bytes = read_name_file(ours);
        const bool current =
            bytes && read_device_name_file(files_key, state.set.id, state.device, *bytes) ==
                         Result<std::string>(state.name);
        if (!current) {
            const auto file =
                write_device_name_file(files_key, state.set.id, state.device, state.name);
            if (file && make_folder(dir)) {
                static_cast<void>(replace_file_durably(ours, *file));
            }
        }
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const fs::path& file = entry.path();
        if (file.extension() != ".lvname") {
            continue;
        }
        const auto device = DeviceId::from_hex(file.stem().string());
        if (!device || *device == state.device) {
            continue;
        }
        const auto bytes = read_name_file(file);
        if (!bytes) {
            continue;
        }
        if (auto name = read_device_name_file(files_key, state.set.id, *device, *bytes)) {
            state.names[*device] = std::move(*name);
        }
    }
}

}  // namespace

Result<SyncRound> run_sync_round(const FolderPaths& paths, DeviceSyncState& state,
                                 std::int64_t wall_ms) {
    if (auto status = check_or_restore_header(paths, state); !status) {
        return fail(status.error());
    }
    // Our folder, even before our first file: the other devices count the set's devices by them.
    if (auto status = make_folder(paths.device(state.device)); !status) {
        return fail(status.error());
    }
    const auto files_key = sync_files_key(state.set.key);
    if (!files_key) {
        return fail(files_key.error());
    }
    SyncRound round;
    FolderScan scan =
        scan_folder(paths, *files_key, ScanRequest{state.set.id, state.device}, state.progress);
    // Our snapshot stands for the change files we pruned: it must be there whenever they are not.
    const bool own_files_lost =
        scan.own_highest() < state.sent ||
        (state.snapshot > 0 && !scan.own_snapshots.contains(state.snapshot));
    if (auto status = send_pending(paths, *files_key, state, scan.own_highest(), round); !status) {
        return fail(status.error());
    }
    merge_received(scan, state, wall_ms, round);
    exchange_names(paths, *files_key, state);
    // Our files went missing (an emptied folder), or enough have gathered since the last
    // snapshot: one file then brings a new device up to date.
    if (own_files_lost || state.sent >= state.snapshot + snapshot_interval) {
        if (auto status = write_snapshot(paths, *files_key, state); !status) {
            return fail(status.error());
        }
    }
    if (state.sent > 0) {
        prune_own_changes(paths, state, scan);
    }
    round.skipped = scan.skipped;
    scan.devices.insert(state.device);
    round.devices = scan.devices.size();
    return round;
}

}  // namespace lumenvine::sync
