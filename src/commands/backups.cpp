/*
 * Implements the backup commands over a BackupFolder under data_dir/backups. Every path that
 * writes a backup goes through make_backup. make_backup reads the vault row, takes an image of the
 * database file, seals the image under the data key with a header naming the reason, writes it,
 * records the change count and prunes. The callers take the state's backup mutex first. Most check
 * the unlocked gate before that, while the wipe-recovery commands require instead that no master
 * password is stored. backup_due decides from timestamps and flags alone, and run_automatic_backup
 * feeds it from the folder and the database.
 */
#include "commands/backups.hpp"

#include <mutex>
#include <shared_mutex>

#include "backup/backup_file.hpp"
#include "backup/backup_folder.hpp"
#include "commands/session.hpp"
#include "db/database_image.hpp"
#include "errors/error_texts.hpp"

namespace lumenvine {
namespace {

using std::chrono::sys_seconds;

// These are the windows backup_due tests. A daily backup after an unlock needs the newest backup
// to be at least 24 hours old; a changes backup needs it to be at least 30 minutes old.
constexpr auto daily_interval = std::chrono::hours(24);
constexpr auto change_interval = std::chrono::minutes(30);

// The folder always sits directly under the data directory; callers that have already checked
// data_dir use this without folder_of.
std::filesystem::path backups_dir(const AppState& state) {
    return state.data_dir / "backups";
}

// Fails with BackupFailed when the state has no data directory, since the folder path would
// otherwise be just the relative "backups".
Result<BackupFolder> folder_of(const AppState& state) {
    if (state.data_dir.empty()) {
        return fail(AppError::backup_failed(error_text(ErrorText::no_data_dir)));
    }
    return BackupFolder(backups_dir(state));
}

// Commands date their backups by the state's backup clock; the automatic run passes its own time
// instead.
std::chrono::system_clock::time_point now_of(const AppState& state) {
    return state.backups.clock();
}

// The backup itself; the caller holds the backup mutex.
Result<BackupEntry> make_backup(AppState& state, const Key32& data_key,
                                std::chrono::system_clock::time_point now, BackupReason reason) {
    auto folder = folder_of(state);
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    // Taken before the image: a write in between counts as a change for the next one.
    const std::int64_t changes = state.db.total_changes();
    // The stored vault row is read first and copied into the header; a failure here stops the
    // backup before any file is touched.
    auto vault = state.db.get_master_key();
    if (!vault) {
        return fail(std::move(vault.error()));
    }
    // The image is taken from the database file on disk and also supplies the category and skill
    // counts the header records.
    auto image = take_database_image(state.data_dir / database_file_name);
    if (!image) {
        return fail(std::move(image.error()));
    }
    // The header stores milliseconds since the epoch, while the folder is given the same moment
    // floored to whole seconds.
    const auto created_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    const BackupHeader header{created_ms.count(), image->categories, image->skills,
                              std::move(*vault), reason};
    auto file = write_backup_file(header, data_key, image->bytes);
    if (!file) {
        return fail(std::move(file.error()));
    }
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    // write answers the new backup's id, which the listing below is searched for.
    auto id = folder->write(*file, seconds);
    if (!id) {
        return fail(std::move(id.error()));
    }
    // This is recorded only once the file is written, and for every reason including manual ones,
    // so any completed backup resets the automatic change check.
    state.backups.changes_at_last_backup = changes;
    // The new file is written whatever the pruning gives.
    static_cast<void>(folder->prune(seconds, local_utc_offset(seconds)));
    // A fresh listing gives the entry exactly as list_backups would show it. If listing fails or
    // the id is not among the entries, the fallback below is built from the header, with its
    // second field left empty.
    auto listed = folder->list(data_key);
    if (listed) {
        for (BackupEntry& entry : *listed) {
            if (entry.id == *id) {
                return std::move(entry);
            }
        }
    }
    return BackupEntry{*id,
                       {},
                       header.categories,
                       header.skills,
                       static_cast<std::int64_t>(file->size()),
                       std::string(backup_reason_name(reason))};
}

// The backup the last wipe kept, if it is still within its days; the caller holds the mutex.
Result<std::optional<FoundBackup>> find_wipe_backup(const AppState& state) {
    auto folder = folder_of(state);
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    auto found = folder->find();
    if (!found) {
        return fail(std::move(found.error()));
    }
    const auto now = std::chrono::floor<std::chrono::seconds>(now_of(state));
    // The first before_wipe backup in find's order that is younger than wipe_backup_kept is
    // answered. Older ones are only passed over here, not deleted.
    for (FoundBackup& backup : *found) {
        if (backup.reason == BackupReason::before_wipe &&
            now - std::chrono::floor<std::chrono::seconds>(backup.created) < wipe_backup_kept) {
            return std::optional(std::move(backup));
        }
    }
    return std::optional<FoundBackup>();
}

// Only while no master password is stored: once a new one is set, the kept backup is an
// ordinary backup of another key.
Result<bool> recovery_open(const AppState& state) {
    auto stored = state.db.has_master_key();
    if (!stored) {
        return fail(std::move(stored.error()));
    }
    // Open only when has_master_key succeeded with false and there is a data directory. A failed
    // read is passed on as the error.
    return !*stored && !state.data_dir.empty();
}

// The NotFound detail both open_wipe_backup and the dispatcher's callers see when nothing can be
// recovered.
constexpr std::string_view no_recovery = "wipe_recovery";

}  // namespace

Result<BackupEntry> create_backup(AppState& state) {
    // The unlocked check comes before the mutex, so a locked session is refused without waiting
    // behind a running backup.
    auto key = require_unlocked(state);
    if (!key) {
        return fail(std::move(key.error()));
    }
    const std::lock_guard guard(state.backups.mutex);
    return make_backup(state, *key, now_of(state), BackupReason::manual);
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
    // A wipe's backup past its days is not offered, even before a new backup prunes it.
    LUMENVINE_TRY(folder->remove_expired(std::chrono::floor<std::chrono::seconds>(now_of(state))));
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
    // The file is read under the mutex, so no other backup operation can prune it between reading
    // and restoring.
    auto file = folder->read(id);
    if (!file) {
        return fail(std::move(file.error()));
    }
    // Opened before anything changes: a damaged file or a wrong password leaves all as it was.
    auto opened = open_backup_file(*file, *key, password);
    if (!opened) {
        return fail(std::move(opened.error()));
    }
    // There are two ciphers. One comes from the data key carried in the backup, to read its sealed
    // fields; the other comes from the current key, to seal them anew in the restored database.
    auto from = field_cipher(opened->data_key);
    if (!from) {
        return fail(std::move(from.error()));
    }
    auto to = field_cipher(*key);
    if (!to) {
        return fail(std::move(to.error()));
    }
    // So that the restore itself can be undone.
    if (auto saved = make_backup(state, *key, now_of(state), BackupReason::before_restore);
        !saved) {
        return fail(std::move(saved.error()));
    }
    // The image is written back to the database file, translated from the backup's cipher to the
    // current one. The answer is the counts it reports.
    auto restored =
        restore_database_image(state.data_dir / database_file_name, opened->image, *from, *to);
    if (restored) {
        // The records restored may be ones that could not be read before: look again.
        (void)state.db.get_integrity_report(*to);
    }
    return restored;
}

// Unlike create_backup, this takes the key from the caller and does not check the session, and it
// succeeds without doing anything when there is no data directory.
Status back_up_before_change(AppState& state, const Key32& data_key, BackupReason reason) {
    if (state.data_dir.empty()) {
        return {};
    }
    const std::lock_guard guard(state.backups.mutex);
    auto made = make_backup(state, data_key, now_of(state), reason);
    if (!made) {
        return fail(std::move(made.error()));
    }
    return {};
}

// No backup is made first; every file in the folder is removed.
Status remove_backups(AppState& state) {
    if (state.data_dir.empty()) {
        return {};
    }
    const std::lock_guard guard(state.backups.mutex);
    return BackupFolder(backups_dir(state)).remove_all();
}

Status back_up_before_wipe(AppState& state, const Key32& data_key) {
    if (state.data_dir.empty()) {
        return {};
    }
    const std::lock_guard guard(state.backups.mutex);
    auto made = make_backup(state, data_key, now_of(state), BackupReason::before_wipe);
    if (!made) {
        return fail(std::move(made.error()));
    }
    // remove_all keeps only the id just made, so exactly one backup is left. If making it failed,
    // the function returned above and nothing was deleted.
    return BackupFolder(backups_dir(state)).remove_all(made->id);
}

Result<std::optional<WipeRecovery>> get_wipe_recovery(AppState& state) {
    // The master-password check runs before the backup mutex is taken. Without an open recovery
    // the answer is null, not an error.
    auto open = recovery_open(state);
    if (!open) {
        return fail(std::move(open.error()));
    }
    if (!*open) {
        return std::optional<WipeRecovery>();
    }
    const std::lock_guard guard(state.backups.mutex);
    auto found = find_wipe_backup(state);
    if (!found) {
        return fail(std::move(found.error()));
    }
    if (!*found) {
        return std::optional<WipeRecovery>();
    }
    const BackupEntry& entry = (*found)->entry;
    return std::optional(WipeRecovery{entry.created_at, entry.categories, entry.skills});
}

Result<OpenedBackup> open_wipe_backup(AppState& state, std::string_view password) {
    auto open = recovery_open(state);
    if (!open) {
        return fail(std::move(open.error()));
    }
    if (!*open) {
        return fail(AppError::not_found(std::string(no_recovery)));
    }
    const std::lock_guard guard(state.backups.mutex);
    auto found = find_wipe_backup(state);
    if (!found) {
        return fail(std::move(found.error()));
    }
    if (!*found) {
        return fail(AppError::not_found(std::string(no_recovery)));
    }
    // The id comes from the search just made under the same lock, so the file read is the one
    // found.
    auto file = BackupFolder(backups_dir(state)).read((*found)->entry.id);
    if (!file) {
        return fail(std::move(file.error()));
    }
    // Opened with the given password alone, not a session key, since recovery is open only while
    // no master password is stored.
    return open_backup_file_with_password(*file, password);
}

Status discard_wipe_recovery(AppState& state) {
    auto open = recovery_open(state);
    if (!open) {
        return fail(std::move(open.error()));
    }
    if (!*open) {
        return {};
    }
    const std::lock_guard guard(state.backups.mutex);
    auto found = find_wipe_backup(state);
    if (!found) {
        return fail(std::move(found.error()));
    }
    if (!*found) {
        return {};
    }
    // Removes only the backup found, by its id.
    return BackupFolder(backups_dir(state)).remove((*found)->entry.id);
}

Status remove_backup_leftovers(const std::filesystem::path& data_dir,
                               std::chrono::sys_seconds now) {
    // Takes the bare data directory rather than the state. Leftover temporary files go first, then
    // expired wipe backups; a failure in the first step skips the second.
    const BackupFolder folder(data_dir / "backups");
    LUMENVINE_TRY(folder.remove_leftovers());
    return folder.remove_expired(now);
}

// For example, with changed set, newest at 10:00 and now at 10:20, 20 minutes is under 30 and
// nothing is due; at 10:30 a changes backup is due. just_unlocked is tested first, so an unlock 25
// hours after the newest backup, with changes, gives daily. With no backup at all, either interval
// counts as passed.
BackupDue backup_due(const BackupMoment& moment) {
    // A newest backup dated after now was made while the clock was ahead: it says nothing of how
    // recent the last backup is, so it does not hold the next one back.
    const auto older_than = [&](auto interval) {
        return !moment.newest || *moment.newest > moment.now ||
               moment.now - *moment.newest >= interval;
    };
    if (moment.just_unlocked && older_than(daily_interval)) {
        return BackupDue::daily;
    }
    if (moment.changed && older_than(change_interval)) {
        return BackupDue::changes;
    }
    return BackupDue::none;
}

Result<BackupDue> run_automatic_backup(AppState& state, sys_seconds now, bool just_unlocked) {
    // As a command does: a key change between the copy and the image would seal the new
    // key's values under the old one, beside the new vault row.
    const std::shared_lock key_guard(state.key_change);
    // The key is copied under the shared lock. With no key, because the session is locked, or with
    // no data directory, nothing is done and none is answered.
    const auto key = state.data_key.copy();
    if (!key || state.data_dir.empty()) {
        return BackupDue::none;
    }
    const std::lock_guard guard(state.backups.mutex);
    const BackupFolder folder(backups_dir(state));
    // changed is true whenever the counter moved since any backup was recorded, for instance 41
    // against a recorded 40.
    const std::int64_t changes = state.db.total_changes();
    const BackupMoment moment{now, folder.newest(now), just_unlocked,
                              changes != state.backups.changes_at_last_backup};
    const BackupDue due = backup_due(moment);
    if (due == BackupDue::none) {
        return due;
    }
    // The due kind maps onto the reason the new file is labelled with.
    const BackupReason reason =
        due == BackupDue::daily ? BackupReason::daily : BackupReason::changes;
    if (auto made = make_backup(state, *key, now, reason); !made) {
        return fail(std::move(made.error()));
    }
    return due;
}

}  // namespace lumenvine
