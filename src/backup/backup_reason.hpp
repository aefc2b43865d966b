#pragma once

// Why a backup was made: stored in its file header as one byte, listed by name. The codes are
// part of the file format (docs/backup-format.md) and never change meaning.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumenvine {

enum class BackupReason : std::uint8_t {
    manual = 1,
    daily = 2,
    changes = 3,
    before_import = 4,
    before_restore = 5,
    before_password = 6,
    before_sync_delete = 7,
    before_wipe = 8,
};

struct BackupReasonName {
    BackupReason reason;
    std::string_view name;
};

inline constexpr std::array<BackupReasonName, 8> backup_reason_names{{
    {BackupReason::manual, "manual"},
    {BackupReason::daily, "daily"},
    {BackupReason::changes, "changes"},
    {BackupReason::before_import, "before_import"},
    {BackupReason::before_restore, "before_restore"},
    {BackupReason::before_password, "before_password"},
    {BackupReason::before_sync_delete, "before_sync_delete"},
    {BackupReason::before_wipe, "before_wipe"},
}};

[[nodiscard]] constexpr std::string_view backup_reason_name(BackupReason reason) noexcept {
    for (const BackupReasonName& entry : backup_reason_names) {
        if (entry.reason == reason) {
            return entry.name;
        }
    }
    return {};
}

// The reason a stored code names; nullopt for 0 (not recorded) or a code this version does not
// know (a newer program's), so such a file still lists.
[[nodiscard]] constexpr std::optional<BackupReason> backup_reason_of_code(
    std::uint8_t code) noexcept {
    for (const BackupReasonName& entry : backup_reason_names) {
        if (static_cast<std::uint8_t>(entry.reason) == code) {
            return entry.reason;
        }
    }
    return std::nullopt;
}

}  // namespace lumenvine
