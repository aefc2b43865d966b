#include "sync/sync_round.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "base/durable_file.hpp"
#include "crypto/aead.hpp"
#include "crypto/random.hpp"
#include "errors/error_texts.hpp"
#include "sync/change_file.hpp"
#include "sync/device_name_file.hpp"
#include "sync/key_change_note.hpp"
#include "sync/snapshot_file.hpp"

namespace lumenvine::sync {

namespace {

namespace fs = std::filesystem;

std::size_t entries(const ChangeBatch& batch) {
    return batch.records.size() + batch.tombstones.size() + batch.history.size();
}

// The folder must hold our set. A missing header (an emptied or new folder) is put back; one
// damaged, cut short or rolled back is written again from our copy, unless a device changed
// the set's password: then the header is the set's new one, and ours is out of date.
Status check_or_restore_header(const FolderPaths& paths, const DeviceSyncState& state,
                               const Key32& files_key) {
    const auto header = read_header_file(paths);
    if (!header) {
        return fail(header.error());
    }
    if (!*header) {
        return write_file_durably(paths.root, paths.header().filename().string(), state.header);
    }
    if (**header == state.header) {
        return {};
    }
    if (const auto id = read_set_id(**header); id && *id != state.set.id) {
        return fail(AppError::sync_failure(error_text(ErrorText::sync_set_replaced)));
    }
    if (set_key_replaced(paths, files_key, state.set.id)) {
        return fail(AppError::sync_failure(std::string(set_password_changed)));
    }
    return replace_file_durably(paths.header(), state.header);
}

std::vector<std::uint8_t> tag_of(std::span<const std::uint8_t> file) {
    const std::size_t size = std::min(file.size(), aead_tag_size);
    return {file.end() - static_cast<std::ptrdiff_t>(size), file.end()};
}

std::optional<std::vector<std::uint8_t>> tag_of_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() < static_cast<std::streamoff>(aead_tag_size)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> tag(aead_tag_size);
    in.seekg(-static_cast<std::streamoff>(aead_tag_size), std::ios::end);
    in.read(reinterpret_cast<char*>(tag.data()), static_cast<std::streamsize>(tag.size()));
    return in ? std::optional(std::move(tag)) : std::nullopt;
}

// Whether our folder holds files this copy of the device did not write: numbers beyond our
// last, or our last number under another file (a copy of this data directory wrote it too).
bool holds_files_of_another_copy(const DeviceSyncState& state, const FolderScan& scan) {
    if (scan.own_highest() > state.last_sequence ||
        (!scan.own_snapshots.empty() && *scan.own_snapshots.rbegin() > state.last_sequence)) {
        return true;
    }
    if (state.last_sequence == 0 || scan.own_highest() != state.last_sequence ||
        state.last_sequence_tag.empty()) {
        return false;
    }
    const auto tag = tag_of_file(scan.own_newest);
    return tag && *tag != state.last_sequence_tag;
}

template <class T>
bool starts_with(const std::vector<T>& whole, const std::vector<T>& start) {
    return start.size() <= whole.size() && std::equal(start.begin(), start.end(), whole.begin());
}

// A change file of ours one past the last we know of, holding the start of what we still hold
// as pending: a crash came between writing it and saving the state. It is taken as sent, so
// that it does not read as another copy's.
bool take_unsaved_own_file(const FolderScan& scan, const Key32& files_key, DeviceSyncState& state) {
    if (scan.own_highest() != state.last_sequence + 1 || state.pending.empty()) {
        return false;
    }
    std::error_code error;
    const auto size = fs::file_size(scan.own_newest, error);
    if (error || size > max_sync_file_size) {
        return false;
    }
    std::ifstream in(scan.own_newest, std::ios::binary);
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
        return false;
    }
    const auto batch = read_change_file(
        files_key, ChangeFileOrigin{state.set.id, state.device, state.last_sequence + 1}, bytes);
    if (!batch || !starts_with(state.pending.records, batch->records) ||
        !starts_with(state.pending.tombstones, batch->tombstones) ||
        !starts_with(state.pending.history, batch->history)) {
        return false;
    }
    const auto drop = [](auto& whole, std::size_t count) {
        whole.erase(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(count));
    };
    drop(state.pending.records, batch->records.size());
    drop(state.pending.tombstones, batch->tombstones.size());
    drop(state.pending.history, batch->history.size());
    state.last_sequence += 1;
    state.last_sequence_tag = tag_of(bytes);
    return true;
}

// Goes on under a new id; the old folder is read as another device's from its start (what is
// ours in it merges as nothing new), and everything we hold goes out under the new id, so that
// what only this copy wrote, perhaps under a number the other copy took, is not lost.
Status become_new_device(DeviceSyncState& state) {
    const DeviceId old = state.device;
    if (auto status = fill_random(state.device.bytes); !status) {
        return status;
    }
    state.progress[old] = AppliedFiles{};
    ChangeBatch everything = state.replica.as_batch();
    std::ranges::move(everything.records, std::back_inserter(state.pending.records));
    std::ranges::move(everything.tombstones, std::back_inserter(state.pending.tombstones));
    std::ranges::move(everything.history, std::back_inserter(state.pending.history));
    state.last_sequence = 0;
    state.snapshot_sequence = 0;
    state.last_sequence_tag.clear();
    state.snapshot_ms = -1;
    state.read_since_snapshot = 0;
    return {};
}

std::set<std::uint64_t> own_change_numbers(const fs::path& dir) {
    std::set<std::uint64_t> numbers;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (const auto sequence = parse_change_file_name(entry.path().filename().string())) {
            numbers.insert(*sequence);
        }
    }
    return numbers;
}

Coverage coverage_of(const DeviceSyncState& state) {
    Coverage covers;
    for (const auto& [device, applied] : state.progress) {
        if (applied.contiguous > 0) {
            covers[device] = applied.contiguous;
        }
    }
    covers[state.device] = state.last_sequence;
    return covers;
}

// A snapshot of everything held, replacing our older ones.
Status write_snapshot(const FolderPaths& paths, const Key32& files_key, DeviceSyncState& state,
                      std::int64_t wall_ms) {
    const ChangeFileOrigin origin{state.set.id, state.device, state.last_sequence};
    const auto file = write_snapshot_file(files_key, origin,
                                          Snapshot{coverage_of(state), state.replica.as_batch()});
    if (!file) {
        return fail(file.error());
    }
    const fs::path dir = paths.device(state.device);
    const std::string name = snapshot_file_name(state.last_sequence);
    std::error_code error;
    fs::remove(dir / name, error);
    if (auto status = write_file_durably(dir, name, *file); !status) {
        return status;
    }
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const auto sequence = parse_snapshot_file_name(entry.path().filename().string());
        if (sequence && *sequence < state.last_sequence) {
            fs::remove(entry.path(), error);
        }
    }
    state.snapshot_sequence = state.last_sequence;
    state.snapshot_ms = wall_ms;
    state.read_since_snapshot = 0;
    return {};
}

// Our change files that no device can need any more: our newest snapshot covers them, and every
// other device we know of has applied them (as its own newest snapshot says). A device we do not
// know of yet (joined elsewhere, its folder not here) finds them gone and reads our snapshot
// instead, as does one that joins later. The newest file is always kept, so the folder still
// shows how far our numbers went. Works from the scan's listing of our folder.
void prune_own_changes(const FolderPaths& paths, const DeviceSyncState& state,
                       const FolderScan& scan) {
    std::uint64_t through = std::min(state.snapshot_sequence, state.last_sequence - 1);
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
                    std::uint64_t own_highest, SyncRound& round, bool even_empty = false) {
    if (state.pending.empty() && !even_empty) {
        return {};
    }
    // Never reuse a number, even one written before this device's state was last saved.
    const std::uint64_t sequence = std::max(state.last_sequence, own_highest) + 1;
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
    state.last_sequence = sequence;
    state.last_sequence_tag = tag_of(*file);
    return {};
}

void merge_received(FolderScan& scan, DeviceSyncState& state, std::int64_t wall_ms,
                    SyncRound& round) {
    HybridClock clock(state.device, state.clock);
    for (ReceivedBatch& received : scan.batches) {
        round.received += entries(received.batch);
        ++state.read_since_snapshot;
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

bool snapshot_due(const DeviceSyncState& state, std::int64_t wall_ms) {
    return state.last_sequence >= state.snapshot_sequence + snapshot_interval ||
           state.read_since_snapshot >= snapshot_after_reading ||
           (state.last_sequence > state.snapshot_sequence &&
            wall_ms - state.snapshot_ms >= snapshot_every_ms);
}

FolderScan scan_for(const FolderPaths& paths, const Key32& files_key,
                    const DeviceSyncState& state) {
    ScanRequest request{state.set.id, state.device};
    request.failed = &state.failed;
    return scan_folder(paths, files_key, request, state.progress);
}

// A name file's bytes; nullopt when it is missing, unreadable or far too big to be one.
std::optional<std::vector<std::uint8_t>> read_name_file(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || size > 4 * max_device_name_size) {
        return std::nullopt;
    }
    auto bytes = read_whole_file(file);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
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
    const auto files_key = sync_files_key(state.set.key);
    if (!files_key) {
        return fail(files_key.error());
    }
    if (auto status = check_or_restore_header(paths, state, *files_key); !status) {
        return fail(status.error());
    }
    SyncRound round;
    FolderScan scan = scan_for(paths, *files_key, state);
    take_unsaved_own_file(scan, *files_key, state);
    if (holds_files_of_another_copy(state, scan)) {
        if (auto status = become_new_device(state); !status) {
            return fail(status.error());
        }
        round.became_new_device = true;
        scan = scan_for(paths, *files_key, state);
    }
    // Our folder, even before our first file.
    if (auto status = make_folder(paths.device(state.device)); !status) {
        return fail(status.error());
    }
    // Folders an older version made open to all are closed again.
    for (const fs::path& dir : {paths.root, paths.devices(), paths.device(state.device)}) {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ignored);
    }
    state.failed = scan.failed;
    if (state.snapshot_ms < 0) {
        state.snapshot_ms = wall_ms;  // the day runs from our first round
    }
    // Our snapshot stands for the change files we pruned: it must be there whenever they are not;
    // and the other devices count us as a device by a file of ours that opens, so a device with
    // nothing to send writes one too.
    const bool own_files_lost =
        scan.own_highest() < state.last_sequence ||
        (state.snapshot_sequence > 0 && !scan.own_snapshots.contains(state.snapshot_sequence)) ||
        (state.last_sequence == 0 && state.pending.empty() && scan.own_snapshots.empty());
    if (auto status = send_pending(paths, *files_key, state, scan.own_highest(), round); !status) {
        return fail(status.error());
    }
    merge_received(scan, state, wall_ms, round);
    exchange_names(paths, *files_key, state);
    // Our files went missing (an emptied folder), or enough have gathered since the last
    // snapshot: one file then brings a new device up to date, and lets the others prune.
    if (own_files_lost || snapshot_due(state, wall_ms)) {
        if (auto status = write_snapshot(paths, *files_key, state, wall_ms); !status) {
            return fail(status.error());
        }
    }
    if (state.last_sequence > 0) {
        prune_own_changes(paths, state, scan);
    }
    round.skipped = scan.skipped;
    for (const ReceivedBatch& received : scan.batches) {
        round.skipped += received.batch.refused_records;
    }
    scan.devices.insert(state.device);
    round.devices = scan.devices.size();
    return round;
}

Status move_to_set_key(const FolderPaths& paths, DeviceSyncState& state, SyncSet set,
                       std::vector<std::uint8_t> header, bool announce, std::int64_t wall_ms) {
    const fs::path dir = paths.device(state.device);
    if (announce) {
        const auto old_key = sync_files_key(state.set.key);
        if (!old_key) {
            return fail(old_key.error());
        }
        const auto note = write_key_change_note(*old_key, state.set.id, state.device);
        if (!note) {
            return fail(note.error());
        }
        std::uint64_t number = 1;
        std::error_code error;
        while (fs::exists(dir / key_change_note_name(number), error)) {
            ++number;
        }
        if (auto status = write_file_durably(dir, key_change_note_name(number), *note); !status) {
            return status;
        }
    }
    state.set = std::move(set);
    state.header = std::move(header);
    state.failed.clear();  // what did not open under the old key may open now
    const auto files_key = sync_files_key(state.set.key);
    if (!files_key) {
        return fail(files_key.error());
    }
    // Our older files are under the old key: a change file keeps our numbers going and a
    // snapshot stands for all before it.
    const std::set<std::uint64_t> old_files = own_change_numbers(dir);
    const std::uint64_t highest = old_files.empty() ? 0 : *old_files.rbegin();
    SyncRound unused;
    if (auto status = send_pending(paths, *files_key, state, highest, unused, true); !status) {
        return status;
    }
    if (auto status = write_snapshot(paths, *files_key, state, wall_ms); !status) {
        return status;
    }
    for (const std::uint64_t sequence : old_files) {
        std::error_code ignored;
        fs::remove(dir / change_file_name(sequence), ignored);
    }
    return {};
}

}  // namespace lumenvine::sync
