#include "commands/backups.hpp"

#include <mutex>
#include <shared_mutex>

#include "backup/backup_file.hpp"
#include "backup/backup_folder.hpp"
#include "commands/session.hpp"
#include "db/snapshot.hpp"

namespace lumenvine {
namespace {

using std::chrono::sys_seconds;

constexpr auto daily_interval = std::chrono::hours(24);
constexpr auto change_interval = std::chrono::minutes(30);

std::filesystem::path backups_dir(const AppState& state) {
    return state.data_dir / "backups";
}

Result<BackupFolder> folder_of(const AppState& state) {
    if (state.data_dir.empty()) {
        return fail(AppError::backup_failed("没有数据目录"));
    }
    return BackupFolder(backups_dir(state));
}

// The backup itself; the caller holds the backup mutex.
Result<BackupEntry> make_backup(AppState& state, const Key32& data_key,
                                std::chrono::system_clock::time_point now) {
    auto folder = folder_of(state);
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    // Taken before the snapshot: a write in between counts as a change for the next one.
    const std::int64_t changes = state.db.total_changes();
    auto vault = state.db.get_master_key();
    if (!vault) {
        return fail(std::move(vault.error()));
    }
    auto image = take_snapshot(state.data_dir / database_file_name);
    if (!image) {
        return fail(std::move(image.error()));
    }
    const auto created_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    const BackupHeader header{created_ms.count(), image->categories, image->skills,
                              std::move(*vault)};
    auto file = write_backup_file(header, data_key, image->bytes);
    if (!file) {
        return fail(std::move(file.error()));
    }
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    auto id = folder->write(*file, seconds);
    if (!id) {
        return fail(std::move(id.error()));
    }
    state.backups.changes_at_last_backup = changes;
    // The new file is written whatever the pruning gives.
    static_cast<void>(folder->prune(seconds, local_utc_offset(seconds)));
    auto listed = folder->list();
    if (listed) {
        for (BackupEntry& entry : *listed) {
            if (entry.id == *id) {
                return std::move(entry);
            }
        }
    }
    return BackupEntry{
        *id, {}, header.categories, header.skills, static_cast<std::int64_t>(file->size())};
}

}  // namespace

Result<BackupEntry> create_backup(AppState& state) {
    auto key = require_unlocked(state);
    if (!key) {
        return fail(std::move(key.error()));
    }
    const std::lock_guard guard(state.backups.mutex);
    return make_backup(state, *key, std::chrono::system_clock::now());
}

Result<std::vector<BackupEntry>> list_backups(AppState& state) {
    auto key = require_unlocked(state);
    if (!key) {
        return fail(std::move(key.error()));
    }
    auto folder = folder_of(state);
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    const std::lock_guard guard(state.backups.mutex);
    return folder->list(*key);
}

Result<ImportCounts> restore_backup(AppState& state, std::string_view id,
                                    std::optional<std::string_view> password) {
    auto key = require_unlocked(state);
    if (!key) {
        return fail(std::move(key.error()));
    }
    auto folder = folder_of(state);
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    const std::lock_guard guard(state.backups.mutex);
    auto file = folder->read(id);
    if (!file) {
        return fail(std::move(file.error()));
    }
    // Opened before anything changes: a damaged file or a wrong password leaves all as it was.
    auto opened = open_backup_file(*file, *key, password);
    if (!opened) {
        return fail(std::move(opened.error()));
    }
    auto from = field_cipher(opened->data_key);
    if (!from) {
        return fail(std::move(from.error()));
    }
    auto to = field_cipher(*key);
    if (!to) {
        return fail(std::move(to.error()));
    }
    // So that the restore itself can be undone.
    if (auto saved = make_backup(state, *key, std::chrono::system_clock::now()); !saved) {
        return fail(std::move(saved.error()));
    }
    auto restored =
        restore_snapshot(state.data_dir / database_file_name, opened->snapshot, *from, *to);
    if (restored) {
        // The records restored may be ones that could not be read before: look again.
        (void)state.db.get_integrity_report(*to);
    }
    return restored;
}

Status back_up_before_change(AppState& state, const Key32& data_key) {
    if (state.data_dir.empty()) {
        return {};
    }
    const std::lock_guard guard(state.backups.mutex);
    auto made = make_backup(state, data_key, std::chrono::system_clock::now());
    if (!made) {
        return fail(std::move(made.error()));
    }
    return {};
}

Status remove_backups(AppState& state) {
    if (state.data_dir.empty()) {
        return {};
    }
    const std::lock_guard guard(state.backups.mutex);
    return BackupFolder(backups_dir(state)).remove_all();
}

BackupDue backup_due(const BackupMoment& moment) {
    const auto age = [&] { return moment.now - *moment.newest; };
    if (moment.just_unlocked && (!moment.newest || age() >= daily_interval)) {
        return BackupDue::daily;
    }
    if (moment.changed && (!moment.newest || age() >= change_interval)) {
        return BackupDue::changes;
    }
    return BackupDue::none;
}

Result<BackupDue> run_automatic_backup(AppState& state, sys_seconds now, bool just_unlocked) {
    // As a command does: a key change between the copy and the snapshot would seal the new
    // key's values under the old one, beside the new vault row.
    const std::shared_lock key_guard(state.key_change);
    const auto key = state.data_key.copy();
    if (!key || state.data_dir.empty()) {
        return BackupDue::none;
    }
    const std::lock_guard guard(state.backups.mutex);
    const BackupFolder folder(backups_dir(state));
    const std::int64_t changes = state.db.total_changes();
    const BackupMoment moment{now, folder.newest(), just_unlocked,
                              changes != state.backups.changes_at_last_backup};
    const BackupDue due = backup_due(moment);
    if (due == BackupDue::none) {
        return due;
    }
    if (auto made = make_backup(state, *key, now); !made) {
        return fail(std::move(made.error()));
    }
    return due;
}

}  // namespace lumenvine
