/*
 * Lays out, names, writes and reads the files of the shared sync folder. Writes go to a dot-named
 * temporary, are renamed over the final name, and the directory is then flushed. scan_folder sorts
 * the device folders and lists each one. It records our own folder's numbers, takes another
 * device's newest snapshot when that is worth it, and then reads every change file that neither
 * the progress passed in nor a taken snapshot already covers. Each FileReader counts refused files
 * in the one FolderScan, so `skipped` and `failed` gather over the whole scan.
 */
#include "sync/sync_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/durable_file.hpp"
#include "errors/error_texts.hpp"
#include "sync/change_file.hpp"
#include "sync/key_change_note.hpp"

namespace lumenvine::sync {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view change_suffix = ".lvsync";
constexpr std::string_view snapshot_prefix = "snapshot-";
constexpr std::string_view snapshot_suffix = ".lvsnap";
constexpr std::string_view note_prefix = "key-changed-";
constexpr std::string_view note_suffix = ".lvkey";
constexpr std::uintmax_t max_note_size = 1024;

// Nests the step's text, filled with strerror of the error number, inside the general
// unwritable-folder text, so the error says both that the folder failed and which step did.
AppError folder_error(ErrorText what, int error_number) {
    return AppError::sync_failure(error_text(ErrorText::sync_folder_unwritable,
                                             {error_text(what, {std::strerror(error_number)})}));
}

// Decimal without sign, leading zero or anything after, within u64; 0 is not a sequence.
Status flush_directory(const fs::path& dir) {
    // Without this flush the rename done just before may not survive a crash, even though the
    // file's own bytes were synced.
    if (const int failed = sync_directory(dir); failed != 0) {
        return fail(folder_error(ErrorText::dir_unsynced, failed));
    }
    return {};
}

// Writes `temporary` whole and private; the caller puts it in place.
Status write_temporary(const fs::path& temporary, std::span<const std::uint8_t> bytes) {
    std::error_code error;
    fs::remove(temporary, error);  // left by a write a kill interrupted
    if (const auto failed = write_private_file(temporary, bytes)) {
        // The failing step's numeric value indexes this array, so its order must follow the order
        // of the step values.
        constexpr ErrorText texts[] = {ErrorText::file_uncreatable, ErrorText::write_failed,
                                       ErrorText::disk_write_failed};
        return fail(folder_error(texts[static_cast<int>(failed->step)], failed->error_number));
    }
    return {};
}

// Rejects "", "0", "007", "+5" and "5a" before parsing. from_chars then rejects values above u64
// with result_out_of_range: "18446744073709551616" is nullopt, while "18446744073709551615"
// parses.
std::optional<std::uint64_t> parse_sequence(std::string_view digits) {
    if (digits.empty() || digits.front() == '0' ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> read_whole_file(
    const fs::path& path, std::uintmax_t max_size = max_sync_file_size) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // A missing file, an unreadable size or anything over the limit is treated the same as a file
    // that does not read.
    if (error || size > max_size) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A short count means the file shrank between file_size and the read (still arriving, say), so
    // the partial bytes are dropped.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
        return std::nullopt;
    }
    return bytes;
}

// The entries of one device's folder, sorted by what they are.
struct DeviceListing {
    // Ordered by sequence, so iteration runs oldest to newest and rbegin is the highest. emplace
    // keeps the first path if two names parse to one number.
    std::map<std::uint64_t, fs::path> changes;
    std::map<std::uint64_t, fs::path> snapshots;
    std::vector<fs::path> notes;
    // Directories and names that match none of the three patterns; scan_folder adds this count to
    // `skipped` for other devices only.
    std::size_t others = 0;
};

std::optional<FileSeen> seen_now(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Modification time in whole nanoseconds, so a rewrite within the same second with the same
    // size still reads as a change.
    return FileSeen{
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::string failure_key(const DeviceId& device, const fs::path& path) {
    return device.hex() + "/" + path.filename().string();
}

// Reads a file of another device, unless it failed before and has not changed since, or is over
// the size limit; a file not taken is counted and remembered.
class FileReader {
public:
    FileReader(const ScanRequest& request, FolderScan& scan) : request_(request), scan_(scan) {}

    // A file that failed before with the same size and time is not read again, but it is
    // re-recorded in this scan's `failed` map. Without that it would drop out of the map the
    // caller saves and be retried next round. If stat fails, it is recorded with a zeroed
    // FileSeen, which any later successful stat will differ from.
    std::optional<std::vector<std::uint8_t>> read(const DeviceId& device, const fs::path& path) {
        const auto seen = seen_now(path);
        const std::string key = failure_key(device, path);
        if (seen && request_.failed != nullptr) {
            const auto before = request_.failed->find(key);
            if (before != request_.failed->end() && before->second == *seen) {
                failed(key, *seen);
                return std::nullopt;
            }
        }
        auto bytes =
            seen && seen->size <= max_sync_file_size ? read_whole_file(path) : std::nullopt;
        if (!bytes) {
            failed(key, seen.value_or(FileSeen{}));
        }
        return bytes;
    }
    // A file that was read but did not open.
    void refused(const DeviceId& device, const fs::path& path) {
        // Records the size and time as of now, so the file is retried once the writer changes it,
        // for instance when it finishes arriving.
        failed(failure_key(device, path), seen_now(path).value_or(FileSeen{}));
    }

private:
    void failed(const std::string& key, const FileSeen& seen) {
        ++scan_.skipped;
        scan_.failed[key] = seen;
    }

    const ScanRequest& request_;
    FolderScan& scan_;
};

// A missing or unreadable directory leaves the iterator at its end, so the listing is empty rather
// than an error.
DeviceListing list_device(const fs::path& dir) {
    DeviceListing listing;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code type_error;
        if (!entry.is_regular_file(type_error)) {
            ++listing.others;
        } else if (const auto sequence = parse_change_file_name(name)) {
            listing.changes.emplace(*sequence, entry.path());
        } else if (const auto snapshot = parse_snapshot_file_name(name)) {
            listing.snapshots.emplace(*snapshot, entry.path());
        } else if (parse_key_change_note_name(name)) {
            listing.notes.push_back(entry.path());
        } else {
            ++listing.others;
        }
    }
    return listing;
}

// Counts only the files past the contiguous run. For example, covers {A: 40} with A applied
// through 10 gives 30, even if some of 11..40 are in `beyond`.
std::size_t unapplied_covered(const Coverage& covers, const ReadProgress& progress) {
    std::size_t count = 0;
    for (const auto& [device, through] : covers) {
        const auto found = progress.find(device);
        const std::uint64_t done = found == progress.end() ? 0 : found->second.contiguous;
        count += through > done ? static_cast<std::size_t>(through - done) : 0;
    }
    return count;
}

// Whether a change file of the device's own that its snapshot covers, and that was not applied
// here, is gone from its folder: pruned by its writer, so only the snapshot still holds it.
bool covered_file_missing(const DeviceListing& listing, const DeviceId& device,
                          const Coverage& covers, const ReadProgress& progress) {
    const auto own = covers.find(device);
    if (own == covers.end()) {
        return false;
    }
    const auto found = progress.find(device);
    const AppliedFiles applied = found == progress.end() ? AppliedFiles{} : found->second;
    // For example, with contiguous 3, beyond {} and covering through 6, a listing holding 5 and 6
    // makes 4 the missing file and the result true.
    for (std::uint64_t sequence = applied.contiguous + 1; sequence <= own->second; ++sequence) {
        if (!applied.contains(sequence) && !listing.changes.contains(sequence)) {
            return true;
        }
    }
    return false;
}

// The newest snapshot of a device, if reading it saves enough change files or stands for files
// that are gone; a snapshot that does not open counts as skipped. Notes how far the snapshot's
// writer had applied our own files.
void take_snapshot(const DeviceListing& listing, const DeviceId& device, const Key32& files_key,
                   const ScanRequest& request, const ReadProgress& progress, FolderScan& scan) {
    // Precondition: the listing holds at least one snapshot, which the caller checks. Only the
    // highest-numbered snapshot is tried; older ones are never read.
    const auto& [sequence, path] = *listing.snapshots.rbegin();
    FileReader reader(request, scan);
    const auto bytes = reader.read(device, path);
    if (!bytes) {
        return;
    }
    auto snapshot =
        read_snapshot_file(files_key, ChangeFileOrigin{request.set, device, sequence}, *bytes);
    if (!snapshot) {
        reader.refused(device, path);
        return;
    }
    scan.devices.insert(device);
    const auto ours = snapshot->covers.find(request.self);
    // Recorded even when the snapshot is not used further, because pruning our own files needs it
    // from every device whose snapshot opened.
    scan.ours_applied_by[device] = ours == snapshot->covers.end() ? 0 : ours->second;
    // Our own coverage is dropped so that a snapshot cannot mark our own change files as applied
    // here.
    snapshot->covers.erase(request.self);
    // The snapshot is used only when it saves more than the threshold or stands for pruned files.
    // With a threshold of 32, 32 unapplied files are read one by one, and 33 make the snapshot
    // taken.
    if (unapplied_covered(snapshot->covers, progress) <= request.snapshot_threshold &&
        !covered_file_missing(listing, device, snapshot->covers, progress)) {
        return;
    }
    scan.batches.push_back(
        ReceivedBatch{device, std::move(snapshot->state), {}, std::move(snapshot->covers)});
}

void take_changes(const DeviceListing& listing, const DeviceId& device, const Key32& files_key,
                  const ScanRequest& request, const AppliedFiles& applied, FolderScan& scan) {
    FileReader reader(request, scan);
    // `applied` already includes what any taken snapshot covers, so those files are skipped
    // without reading.
    for (const auto& [sequence, path] : listing.changes) {
        if (applied.contains(sequence)) {
            scan.devices.insert(device);  // it opened when it was applied
            continue;
        }
        const auto bytes = reader.read(device, path);
        if (!bytes) {
            continue;
        }
        auto batch =
            read_change_file(files_key, ChangeFileOrigin{request.set, device, sequence}, *bytes);
        if (!batch) {
            reader.refused(device, path);
            continue;
        }
        scan.devices.insert(device);
        // A change file stands for just itself, so `files` names it and `covers` stays empty.
        scan.batches.push_back(ReceivedBatch{device, std::move(*batch), {{device, sequence}}, {}});
    }
}

}  // namespace

// For example, with contiguous 3 and beyond {5}, add(4) gives beyond {4,5}; the loop then moves
// contiguous to 5 and empties beyond. Re-adding an old number does nothing.
void AppliedFiles::add(std::uint64_t sequence) {
    if (sequence <= contiguous) {
        return;
    }
    beyond.insert(sequence);
    while (beyond.contains(contiguous + 1)) {
        beyond.erase(contiguous + 1);
        ++contiguous;
    }
}

// Drops what the new contiguous run swallows, then joins any numbers right after it. For example,
// contiguous 2 with beyond {4,7,8} and add_through(6) gives contiguous 8 and beyond {}.
void AppliedFiles::add_through(std::uint64_t sequence) {
    contiguous = std::max(contiguous, sequence);
    beyond.erase(beyond.begin(), beyond.upper_bound(contiguous));
    while (beyond.contains(contiguous + 1)) {
        beyond.erase(contiguous + 1);
        ++contiguous;
    }
}

std::string change_file_name(std::uint64_t sequence) {
    return std::to_string(sequence) + std::string(change_suffix);
}

std::string snapshot_file_name(std::uint64_t sequence) {
    return std::string(snapshot_prefix) + std::to_string(sequence) + std::string(snapshot_suffix);
}

std::optional<std::uint64_t> parse_change_file_name(std::string_view name) {
    if (!name.ends_with(change_suffix)) {
        return std::nullopt;
    }
    name.remove_suffix(change_suffix.size());
    return parse_sequence(name);
}

std::optional<std::uint64_t> parse_snapshot_file_name(std::string_view name) {
    if (!name.starts_with(snapshot_prefix) || !name.ends_with(snapshot_suffix)) {
        return std::nullopt;
    }
    name.remove_prefix(snapshot_prefix.size());
    name.remove_suffix(snapshot_suffix.size());
    // A device that has sent nothing yet still writes one, so that it counts as a device.
    if (name == "0") {
        return 0;
    }
    return parse_sequence(name);
}

std::string key_change_note_name(std::uint64_t sequence) {
    return std::string(note_prefix) + std::to_string(sequence) + std::string(note_suffix);
}

std::optional<std::uint64_t> parse_key_change_note_name(std::string_view name) {
    if (!name.starts_with(note_prefix) || !name.ends_with(note_suffix)) {
        return std::nullopt;
    }
    name.remove_prefix(note_prefix.size());
    name.remove_suffix(note_suffix.size());
    return parse_sequence(name);
}

namespace {

// Writes the temporary file, renames it over `target` and flushes the directory.
Status put_in_place(const fs::path& temporary, const fs::path& target,
                    std::span<const std::uint8_t> bytes) {
    if (auto written = write_temporary(temporary, bytes); !written) {
        return written;
    }
    // rename replaces an existing target in one step, so a reader sees the old file or the new
    // one. errno is saved first because the cleanup below may change it.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        std::error_code error;
        fs::remove(temporary, error);
        return fail(folder_error(ErrorText::rename_failed, saved));
    }
    return flush_directory(target.parent_path());
}

}  // namespace

Status make_folder(const fs::path& dir) {
    std::error_code error;
    if (fs::is_directory(dir, error)) {
        return {};
    }
    // Stops at the root, whose parent is itself, and at a relative name with no parent. Each level
    // that already exists returns early without recursing.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto made = make_folder(dir.parent_path()); !made) {
            return made;
        }
    }
    // Private whatever the umask allows more of; one made meanwhile by another is fine.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(folder_error(ErrorText::dir_uncreatable, errno));
    }
    return {};
}

Status write_file_durably(const fs::path& dir, std::string_view name,
                          std::span<const std::uint8_t> bytes) {
    if (auto made = make_folder(dir); !made) {
        return made;
    }
    std::error_code error;
    const fs::path target = dir / name;
    // An error while checking reads as "does not exist", and the write then goes ahead.
    if (fs::exists(target, error)) {
        return fail(folder_error(ErrorText::file_exists, EEXIST));
    }
    // A leading dot and a .tmp ending: what sync tools ignore, and what our reader skips.
    const fs::path temporary = dir / ("." + std::string(name) + ".tmp");
    return put_in_place(temporary, target, bytes);
}

Status replace_file_durably(const fs::path& file, std::span<const std::uint8_t> bytes) {
    if (auto made = make_folder(file.parent_path()); !made) {
        return made;
    }
    const fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".tmp");
    return put_in_place(temporary, file, bytes);
}

Result<std::optional<std::vector<std::uint8_t>>> read_header_file(const FolderPaths& paths) {
    std::error_code error;
    // A missing file is a normal empty result; only other errors while checking are reported.
    if (!fs::exists(paths.header(), error)) {
        if (error && error != std::errc::no_such_file_or_directory) {
            return fail(AppError::sync_failure(
                error_text(ErrorText::sync_folder_unreadable, {error.message()})));
        }
        return std::optional<std::vector<std::uint8_t>>{};
    }
    // Anything far beyond a header's size is a damaged one, and need not be read whole.
    constexpr std::uintmax_t header_limit = 4096;
    if (const auto size = fs::file_size(paths.header(), error); !error && size > header_limit) {
        // Returns header_limit zero bytes without reading the file, which the caller's comparison
        // then treats as a header that does not match.
        return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(header_limit));
    }
    auto bytes = read_whole_file(paths.header(), header_limit);
    if (!bytes) {
        return fail(AppError::sync_failure(
            error_text(ErrorText::sync_folder_unreadable, {paths.header().string()})));
    }
    return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
}

bool devices_hold_files(const FolderPaths& paths) {
    std::error_code error;
    // Recursive, so a file at any depth counts, including temporaries still being written; a
    // missing devices folder ends the loop at once and gives false.
    for (const auto& entry : fs::recursive_directory_iterator(paths.devices(), error)) {
        std::error_code type_error;
        if (entry.is_regular_file(type_error)) {
            return true;
        }
    }
    return false;
}

bool set_key_replaced(const FolderPaths& paths, const Key32& files_key, const SetId& set) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(paths.devices(), error)) {
        const auto device = DeviceId::from_hex(entry.path().filename().string());
        std::error_code type_error;
        if (!device || !entry.is_directory(type_error)) {
            continue;
        }
        for (const fs::path& note : list_device(entry.path()).notes) {
            // Notes are small, so any over max_note_size are passed over unread; one note that
            // opens is enough.
            const auto bytes = read_whole_file(note, max_note_size);
            if (bytes && key_change_note_opens(files_key, set, *device, *bytes)) {
                return true;
            }
        }
    }
    return false;
}

FolderScan scan_folder(const FolderPaths& paths, const Key32& files_key, const ScanRequest& request,
                       const ReadProgress& progress) {
    FolderScan scan;
    std::error_code error;
    std::vector<std::pair<DeviceId, fs::path>> devices;
    for (const auto& entry : fs::directory_iterator(paths.devices(), error)) {
        std::error_code type_error;
        const auto device = DeviceId::from_hex(entry.path().filename().string());
        if (!device || !entry.is_directory(type_error)) {
            ++scan.skipped;  // e.g. a sync tool's renamed copy of a device folder
            continue;
        }
        devices.emplace_back(*device, entry.path());
    }
    // Sorting by device id makes the order of batches, and so of merging, the same on every scan
    // whatever order the directory lists in.
    std::ranges::sort(devices);
    std::vector<std::pair<DeviceId, DeviceListing>> others;
    for (const auto& [device, dir] : devices) {
        DeviceListing listing = list_device(dir);
        if (device == request.self) {
            scan.devices.insert(device);
            for (const auto& [sequence, path] : listing.changes) {
                scan.own_changes.insert(sequence);
                // Listing order is ascending, so the last assignment leaves the highest-numbered
                // change file.
                scan.own_newest = path;
            }
            for (const auto& [sequence, path] : listing.snapshots) {
                scan.own_snapshots.insert(sequence);
            }
            continue;
        }
        scan.skipped += listing.others;
        if (!listing.snapshots.empty()) {
            // Every other device's snapshot is tried before any change file, so the batches hold
            // snapshots first and their coverage is known below.
            take_snapshot(listing, device, files_key, request, progress, scan);
        }
        others.emplace_back(device, std::move(listing));
    }
    // What the snapshots taken hold need not be read again file by file.
    ReadProgress reading = progress;
    for (const ReceivedBatch& snapshot : scan.batches) {
        for (const auto& [device, through] : *snapshot.covers) {
            // operator[] creates an empty entry for a device with no progress yet, so add_through
            // works from contiguous 0.
            reading[device].add_through(through);
        }
    }
    for (const auto& [device, listing] : others) {
        // reading[device] adds an empty entry for a device that appears in neither progress nor a
        // snapshot, so every file of that device is read.
        take_changes(listing, device, files_key, request, reading[device], scan);
    }
    return scan;
}

}  // namespace lumenvine::sync
