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

#include "backup/retention.hpp"
#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "models/backup_records.hpp"

namespace lumenvine {

inline constexpr std::string_view backup_extension = ".lvbackup";

class BackupFolder {
public:
    explicit BackupFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}

    [[nodiscard]] const std::filesystem::path& dir() const noexcept { return dir_; }

    // Writes a new file named lumenvine-YYYYMMDD-HHMMSS.lvbackup after `created` (UTC), with
    // -2, -3, ... before the extension when that name is taken. Answers its name.
    [[nodiscard]] Result<std::string> write(std::span<const std::uint8_t> bytes,
                                            std::chrono::sys_seconds created) const;

    // Every readable backup in the folder, newest first; files that are not backups (or whose
    // header is damaged) are left out. A missing folder has none.
    [[nodiscard]] Result<std::vector<BackupEntry>> list() const;
    // The same, each marked old_password when it is sealed under another key than
    // `session_key`.
    [[nodiscard]] Result<std::vector<BackupEntry>> list(const Key32& session_key) const;

    // The time of the newest readable backup, by its header; nullopt when there is none.
    [[nodiscard]] std::optional<std::chrono::sys_seconds> newest() const;

    // The whole file of the backup named `id`. NotFound(id) for a name that is not a backup's in
    // this folder (no paths, no hidden files).
    [[nodiscard]] Result<std::vector<std::uint8_t>> read(std::string_view id) const;

    // Deletes what the retention rule does not keep, as of `now`.
    [[nodiscard]] Status prune(std::chrono::sys_seconds now, std::chrono::minutes utc_offset,
                               const RetentionRule& rule = {}) const;

    // Deletes every backup file (and leftover temporary file) in the folder.
    [[nodiscard]] Status remove_all() const;

private:
    std::filesystem::path dir_;
};

// The system clock's offset from UTC at `now` in the local time zone.
[[nodiscard]] std::chrono::minutes local_utc_offset(std::chrono::sys_seconds now);

}  // namespace lumenvine
