#pragma once

// The backups of the data directory: made on demand and automatically, listed and restored.
//
// Every backup operation holds the state's backup mutex for its whole run (so the automatic one
// and a command never write at once); none holds the database's own mutex beyond reading the
// vault row, since the snapshot and the restore use connections of their own.

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/app_state.hpp"
#include "errors/app_error.hpp"
#include "models/backup_records.hpp"

namespace lumenvine {

// Makes a backup now, then prunes the folder by the retention rule. AppLocked while locked;
// BackupFailed when the state has no data directory or the file cannot be written.
[[nodiscard]] Result<BackupEntry> create_backup(AppState& state);

// The backups in the folder, newest first.
[[nodiscard]] Result<std::vector<BackupEntry>> list_backups(AppState& state);

// Replaces every category, skill and history row with the backup's, after a backup of the
// current state. NotFound for an unknown id; the reader's errors (BackupDamaged,
// BackupPasswordNeeded, MasterPasswordWrong) before anything changes.
[[nodiscard]] Result<ImportCounts> restore_backup(AppState& state, std::string_view id,
                                                  std::optional<std::string_view> password);

// The hook before an operation that replaces data (import, restore, a password change, the
// first unlock that migrates a file): a backup under `data_key` now. Does nothing without a
// data directory.
[[nodiscard]] Status back_up_before_change(AppState& state, const Key32& data_key);

// Deletes every backup in the folder (wipe_all_data).
[[nodiscard]] Status remove_backups(AppState& state);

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
