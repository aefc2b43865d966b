#pragma once

// The backups folder, <data dir>/backups: 0700, files 0600, each written whole under a temporary
// name, flushed, linked to its own name and the folder flushed, so a crash leaves either no file
// or the complete one. Failures are BackupFailed with the system's words, except as noted.
// Not synchronised: one writer at a time (the caller's backup mutex).

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_file.hpp"
#include "backup/backup_reason.hpp"
#include "backup/retention.hpp"
#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "models/backup_records.hpp"

namespace lumenvine {

inline constexpr std::string_view backup_extension = ".lvbackup";

// How long the backup a wipe keeps stays, whatever the retention rule says; then it goes.
inline constexpr std::chrono::days wipe_backup_kept{30};

// A backup as the folder knows it from its header.
struct FoundBackup {
    BackupEntry entry;
    std::chrono::sys_time<std::chrono::milliseconds> created;
    std::optional<BackupReason> reason;
    BackupKeyId key_id{};
};

class BackupFolder {
public:
    explicit BackupFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}

    [[nodiscard]] const std::filesystem::path& dir() const noexcept { return dir_; }

    // Writes a new file named lumenvine-YYYYMMDD-HHMMSS.lvbackup after `created` (UTC), with
    // -2, -3, ... before the extension when that name is taken. Answers its name.
    [[nodiscard]] Result<std::string> write(std::span<const std::uint8_t> bytes,
                                            std::chrono::sys_seconds created) const;

    // Every readable backup in the folder, newest first; files that are not backups (or whose
    // header is damaged) are left out. A missing folder has none. Each is marked old_password
    // when it is sealed under another key than `session_key`.
    [[nodiscard]] Result<std::vector<BackupEntry>> list(const Key32& session_key) const;
    // The same, with each backup's time and reason.
    [[nodiscard]] Result<std::vector<FoundBackup>> find() const;

    // The time of the newest readable backup not dated after `now`, by its header; nullopt when
    // there is none (a backup made while the clock was ahead does not count as recent).
    [[nodiscard]] std::optional<std::chrono::sys_seconds> newest(
        std::chrono::sys_seconds now) const;

    // The whole file of the backup named `id`. NotFound(id) for a name that is not a backup's in
    // this folder (no paths, no hidden files).
    [[nodiscard]] Result<std::vector<std::uint8_t>> read(std::string_view id) const;

    // Deletes what the retention rule does not keep, as of `now`. A wipe's backup is left to its
    // own rule: kept for wipe_backup_kept after it was made, then deleted.
    [[nodiscard]] Status prune(std::chrono::sys_seconds now, std::chrono::minutes utc_offset,
                               const RetentionRule& rule = {}) const;
    // Deletes the wipe's backups older than wipe_backup_kept, and nothing else.
    [[nodiscard]] Status remove_expired(std::chrono::sys_seconds now) const;

    // Deletes every backup file (and leftover temporary file) in the folder but the one named
    // `keep`, if given.
    [[nodiscard]] Status remove_all(std::optional<std::string_view> keep = std::nullopt) const;
    // Deletes one backup for good. NotFound(id) as read() does; a file already gone is no error.
    [[nodiscard]] Status remove(std::string_view id) const;
    // Deletes the temporary files of backups a kill interrupted.
    [[nodiscard]] Status remove_leftovers() const;

private:
    std::filesystem::path dir_;
};

// The system clock's offset from UTC at `now` in the local time zone.
[[nodiscard]] std::chrono::minutes local_utc_offset(std::chrono::sys_seconds now);

}  // namespace lumenvine
