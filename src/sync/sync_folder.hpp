#pragma once

// The shared folder, <folder>/lumenvine-sync/:
//   set.lvset                           the set's header (set_header.hpp)
//   devices/<device id>/<n>.lvsync      change files, n = 1, 2, ... (change_file.hpp)
//   devices/<device id>/snapshot-<n>.lvsnap   snapshots (snapshot_file.hpp), n = 0, 1, ...
//   devices/<device id>/key-changed-<n>.lvkey notes of a password change (key_change_note.hpp)
// A device writes only in its own sub-folder, each file under a temporary name, fsync, rename,
// fsync of the folder, so a reader never sees half a file under a final name and a sync tool
// never sees two devices edit one file. Anything else in a device's folder (a sync tool's
// renamed copy, "* (1).lvsync", "*.sync-conflict-*", "*.tmp") is skipped and counted; so is a
// file that does not open (partial, garbled, unauthenticated, over 64 MiB): it is read again
// once its size or modification time changes. Directories are 0700, files 0600.
//
// Functions here touch only the folder; none is thread-safe against another writer of the same
// device folder (the caller runs one sync at a time).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "sync/change_batch.hpp"
#include "sync/set_header.hpp"
#include "sync/snapshot_file.hpp"

namespace lumenvine::sync {

inline constexpr std::string_view sync_dir_name = "lumenvine-sync";

struct FolderPaths {
    std::filesystem::path root;  // <folder>/lumenvine-sync

    explicit FolderPaths(const std::filesystem::path& folder) : root(folder / sync_dir_name) {}
    [[nodiscard]] std::filesystem::path header() const { return root / "set.lvset"; }
    [[nodiscard]] std::filesystem::path devices() const { return root / "devices"; }
    [[nodiscard]] std::filesystem::path device(const DeviceId& id) const {
        return devices() / id.hex();
    }
};

// A file that did not open, as it was then: it is read again only once its size or
// modification time changes. Keyed by "<device id>/<file name>".
struct FileSeen {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    friend bool operator==(const FileSeen&, const FileSeen&) = default;
};
using FailedFiles = std::map<std::string, FileSeen>;

// Larger sync files are skipped unread: far beyond any real set, so a planted file of gigabytes
// costs nothing.
inline constexpr std::uintmax_t max_sync_file_size = std::uintmax_t{64} << 20U;

// Which change files of one device were applied here: 1..contiguous, and some beyond.
struct AppliedFiles {
    std::uint64_t contiguous = 0;
    std::set<std::uint64_t> beyond;

    [[nodiscard]] bool contains(std::uint64_t sequence) const {
        return sequence <= contiguous || beyond.contains(sequence);
    }
    void add(std::uint64_t sequence);
    // Every file up to `sequence` (what a snapshot covers).
    void add_through(std::uint64_t sequence);

    friend bool operator==(const AppliedFiles&, const AppliedFiles&) = default;
};
using ReadProgress = std::map<DeviceId, AppliedFiles>;

// The names we write, and reading them back: nullopt for any other name.
[[nodiscard]] std::string change_file_name(std::uint64_t sequence);
[[nodiscard]] std::string snapshot_file_name(std::uint64_t sequence);
[[nodiscard]] std::optional<std::uint64_t> parse_change_file_name(std::string_view name);
[[nodiscard]] std::optional<std::uint64_t> parse_snapshot_file_name(std::string_view name);
[[nodiscard]] std::string key_change_note_name(std::uint64_t sequence);
[[nodiscard]] std::optional<std::uint64_t> parse_key_change_note_name(std::string_view name);

// Creates `dir` and the folders above it, if needed; what it creates is 0700.
[[nodiscard]] Status make_folder(const std::filesystem::path& dir);

// Writes `bytes` as `dir`/`name` by way of a temporary name, with fsync of the file and the
// folder; creates `dir` (0700) if needed. Refuses to replace an existing file.
[[nodiscard]] Status write_file_durably(const std::filesystem::path& dir, std::string_view name,
                                        std::span<const std::uint8_t> bytes);

// Replaces `file` with `bytes` by way of a temporary name in its folder, with fsync of the file
// and the folder: a reader sees the old or the new file, never a mix. The file is 0600.
[[nodiscard]] Status replace_file_durably(const std::filesystem::path& file,
                                          std::span<const std::uint8_t> bytes);

// The header's bytes; nullopt when there is no header file (an empty or missing folder).
// I/O errors are SyncFailure "同步文件夹无法读取: ...".
[[nodiscard]] Result<std::optional<std::vector<std::uint8_t>>> read_header_file(
    const FolderPaths& paths);

// Whether the devices folder holds any file: a folder a sync tool is still copying when there
// is no header beside it.
[[nodiscard]] bool devices_hold_files(const FolderPaths& paths);

// Whether any device's key-change note for `set` opens under `files_key`: our set key was
// replaced by a change of the set's password.
[[nodiscard]] bool set_key_replaced(const FolderPaths& paths, const Key32& files_key,
                                    const SetId& set);

// One batch read from the folder, ready to merge.
struct ReceivedBatch {
    DeviceId device;
    ChangeBatch batch;
    // Files this batch stands for: one change file, or all a snapshot covers.
    std::vector<std::pair<DeviceId, std::uint64_t>> files;
    std::optional<Coverage> covers;
};

struct FolderScan {
    std::vector<ReceivedBatch> batches;  // snapshots first, then change files
    std::size_t skipped = 0;             // files not taken this time
    FailedFiles failed;                  // the files that did not open, to skip while unchanged
    // Our folder, and the other devices' folders holding at least one file that opened (now or
    // when it was applied); a folder of nothing else is no device.
    std::set<DeviceId> devices;
    // Our own folder as listed: the numbers of its change files and of its snapshots.
    std::set<std::uint64_t> own_changes;
    std::set<std::uint64_t> own_snapshots;
    std::filesystem::path own_newest;  // our highest change file, if any
    // Per other device whose newest snapshot opened: our change files 1..n it had applied.
    std::map<DeviceId, std::uint64_t> ours_applied_by;

    // The highest change file in our own folder; 0 when there is none.
    [[nodiscard]] std::uint64_t own_highest() const {
        return own_changes.empty() ? 0 : *own_changes.rbegin();
    }
};

// What to read: everything of other devices not yet in `progress`. A snapshot is read instead
// of the change files it covers when it saves reading more than `snapshot_threshold` of them, or
// when one of its writer's own files that it covers is gone (pruned).
struct ScanRequest {
    SetId set;
    DeviceId self;
    std::size_t snapshot_threshold = 32;
    const FailedFiles* failed = nullptr;  // from the scan before
};

// Reads the other devices' new files. A missing devices folder is an empty scan; a file that
// does not open is counted in `skipped` and in `failed`, and read again once it changes.
[[nodiscard]] FolderScan scan_folder(const FolderPaths& paths, const Key32& files_key,
                                     const ScanRequest& request, const ReadProgress& progress);

}  // namespace lumenvine::sync
