#pragma once

// The records of the backup and undo commands, with their field tables and JSON writers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/json_writer.hpp"

namespace lumenvine {

// One backup file found in the backups folder.
struct BackupEntry {
    std::string id;  // the file name
    std::string created_at;
    std::int64_t categories = 0;
    std::int64_t skills = 0;
    std::int64_t bytes = 0;
    // Why it was made ("manual", "daily", …, "before_wipe"); null for a file written before
    // backups recorded it.
    std::optional<std::string> reason;
    // Sealed under another data key than the session's: restoring it asks for the password
    // that was in force when it was made.
    bool old_password = false;

    friend bool operator==(const BackupEntry&, const BackupEntry&) = default;
};
template <>
inline constexpr auto fields_of<BackupEntry> = std::tuple{
    field("id", &BackupEntry::id),
    field("created_at", &BackupEntry::created_at),
    field("categories", &BackupEntry::categories),
    field("skills", &BackupEntry::skills),
    field("bytes", &BackupEntry::bytes),
    field("reason", &BackupEntry::reason),
    field("old_password", &BackupEntry::old_password),
};

// One delete that can still be undone.
struct DeletedEntry {
    std::string id;
    std::string kind;  // "category" or "skill"
    std::string name;
    std::string deleted_at;
    std::int64_t skills = 0;  // the skills that went with it

    friend bool operator==(const DeletedEntry&, const DeletedEntry&) = default;
};
template <>
inline constexpr auto fields_of<DeletedEntry> = std::tuple{
    field("id", &DeletedEntry::id),         field("kind", &DeletedEntry::kind),
    field("name", &DeletedEntry::name),     field("deleted_at", &DeletedEntry::deleted_at),
    field("skills", &DeletedEntry::skills),
};

// What the last wipe kept, as the setup screen offers it: when it was made and what it holds.
struct WipeRecovery {
    std::string created_at;
    std::int64_t categories = 0;
    std::int64_t skills = 0;

    friend bool operator==(const WipeRecovery&, const WipeRecovery&) = default;
};
template <>
inline constexpr auto fields_of<WipeRecovery> = std::tuple{
    field("created_at", &WipeRecovery::created_at),
    field("categories", &WipeRecovery::categories),
    field("skills", &WipeRecovery::skills),
};

template <class Record>
requires(std::is_same_v<Record, BackupEntry> || std::is_same_v<Record, DeletedEntry> ||
         std::is_same_v<Record, WipeRecovery>) void append_json(std::string& out,
                                                                const Record& record) {
    append_json_record(out, record);
}

// get_wipe_recovery: null when there is nothing to recover.
inline void append_json(std::string& out, const std::optional<WipeRecovery>& recovery) {
    if (recovery) {
        append_json_record(out, *recovery);
    } else {
        out += "null";
    }
}

template <class Record>
requires(
    std::is_same_v<Record, BackupEntry> ||
    std::is_same_v<Record, DeletedEntry>) void append_json(std::string& out,
                                                           const std::vector<Record>& records) {
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        append_json_record(out, records[i]);
    }
    out += ']';
}

}  // namespace lumenvine
