#pragma once

// Internal to the db module: deletes that can be undone for 30 days. The caller holds the
// connection's mutex; each function that writes runs in one transaction of its own.

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "crypto/field_envelope.hpp"
#include "errors/app_error.hpp"
#include "models/backup_records.hpp"

namespace lumenvine::deleted_items {

inline constexpr int kept_days = 30;

// The category with its skills and their history, moved aside and then deleted. A missing id
// deletes nothing and keeps nothing.
[[nodiscard]] Status delete_category(sqlite3* db, std::string_view id);
// The skill with its history and notes versions.
[[nodiscard]] Status delete_skill(sqlite3* db, std::string_view id);
// One practice session, alone.
[[nodiscard]] Status delete_practice(sqlite3* db, std::string_view id);
// The same two inside the caller's transaction, so that several deletes are one step.
[[nodiscard]] Status delete_category_within(sqlite3* db, std::string_view id);
[[nodiscard]] Status delete_skill_within(sqlite3* db, std::string_view id);

// Newest first; each name opened with the field cipher at its record's place.
[[nodiscard]] Result<std::vector<DeletedEntry>> list(sqlite3* db, const FieldCipher& cipher);

// Puts a delete back exactly as it was, notes versions and practice sessions included; the notes
// of a kept skill that is there again are kept as a version before they are replaced. NotFound
// for an unknown id; CategoryDeleted for a skill whose category is not there; RequestRefused
// ("技能不存在") for a practice session whose skill is not there.
[[nodiscard]] Status restore(sqlite3* db, const FieldCipher& cipher, std::string_view id);

// Forgets one delete for good, before its 30 days: nothing of it can come back. NotFound for an
// unknown id.
[[nodiscard]] Status forget(sqlite3* db, std::string_view id);

// Forgets deletes older than kept_days before `now` (a timestamp as now_timestamp writes them).
[[nodiscard]] Status purge_before(sqlite3* db, std::string_view cutoff);

// Forgets every delete.
[[nodiscard]] Status wipe(sqlite3* db);

}  // namespace lumenvine::deleted_items
