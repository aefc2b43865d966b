#pragma once

// The backups of the data directory: made on demand and automatically, listed and restored.
//
// Every backup operation holds the state's backup mutex for its whole run (so the automatic one
// and a command never write at once); none holds the database's own mutex beyond reading the
// vault row, since taking an image and restoring one use connections of their own.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "backup/backup_file.hpp"
#include "backup/backup_reason.hpp"
#include "commands/app_state.hpp"
#include "errors/app_error.hpp"
#include "models/backup_records.hpp"

namespace lumenvine {

// Makes a backup now, then prunes the folder by the retention rule. AppLocked while locked;
// BackupFailed when the state has no data directory or the file cannot be written.
[[nodiscard]] Result<BackupEntry> create_backup(AppState& state);

// The backups in the folder, newest first (a wipe's backup past its days deleted first).
[[nodiscard]] Result<std::vector<BackupEntry>> list_backups(AppState& state);

// Replaces every category, skill and history row with the backup's, after a backup of the
// current state. NotFound for an unknown id; the reader's errors (BackupDamaged,
// BackupPasswordNeeded, MasterPasswordWrong) before anything changes.
[[nodiscard]] Result<ImportCounts> restore_backup(AppState& state, std::string_view id,
                                                  std::optional<std::string_view> password);

// The hook before an operation that replaces data (import, restore, a password change, the
// first unlock that migrates a file, a sync that deletes): a backup under `data_key` now, made
// for `reason`. Does nothing without a data directory.
[[nodiscard]] Status back_up_before_change(AppState& state, const Key32& data_key,
                                           BackupReason reason);

// Deletes every backup in the folder (wipe_everything).
[[nodiscard]] Status remove_backups(AppState& state);

// wipe_all_data's backup: one backup of everything, reason before_wipe, then every other backup
// deleted. Does nothing without a data directory.
[[nodiscard]] Status back_up_before_wipe(AppState& state, const Key32& data_key);

// The wipe's recovery, offered while no master password is stored and for wipe_backup_kept after
// the wipe: null otherwise. Dated by the state's backup clock.
[[nodiscard]] Result<std::optional<WipeRecovery>> get_wipe_recovery(AppState& state);
// The wipe's backup opened with the master password in force when it was made.
// NotFound("wipe_recovery") when there is no recovery; MasterPasswordWrong for another password.
[[nodiscard]] Result<OpenedBackup> open_wipe_backup(AppState& state, std::string_view password);
// Deletes the wipe's backup for good; nothing to do when there is no recovery.
[[nodiscard]] Status discard_wipe_recovery(AppState& state);

// At start: the temporary files of backups a kill interrupted, and the wipe's backups past their
// days, deleted. A data directory without backups has none.
[[nodiscard]] Status remove_backup_leftovers(const std::filesystem::path& data_dir,
                                             std::chrono::sys_seconds now);

// Which automatic backup is due. Pure; `newest` is the newest backup in the folder.
enum class BackupDue { none, daily, changes };
struct BackupMoment {
    std::chrono::sys_seconds now;
    std::optional<std::chrono::sys_seconds> newest;
    bool just_unlocked = false;  // the first check since the session was unlocked
    bool changed = false;        // something was written since the last backup
};
[[nodiscard]] BackupDue backup_due(const BackupMoment& moment);

// One automatic check at `now`: makes the backup that is due, if any, and answers which.
// Does nothing while locked.
[[nodiscard]] Result<BackupDue> run_automatic_backup(AppState& state, std::chrono::sys_seconds now,
                                                     bool just_unlocked);

}  // namespace lumenvine
