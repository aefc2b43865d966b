#pragma once

// The statements of a change of data key (db/key_change.cpp) and of the recovery slot, as fixed
// texts.

#include <string_view>

#include "db/sql_columns.hpp"
#include "models/records.hpp"

namespace lumenvine::sql::key_change {

// The recovery code's slot: the data key wrapped under Argon2id of the code (salt kept here),
// and that code key wrapped under the data key, so that a change of data key can rewrap the
// slot without the code. One row at most: a new code replaces the old one.
inline constexpr std::string_view recovery_schema =
    "CREATE TABLE IF NOT EXISTS recovery_key (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "salt TEXT NOT NULL, encrypted_data_key TEXT NOT NULL, encrypted_code_key TEXT NOT NULL);";
inline constexpr std::string_view recovery_present =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'recovery_key'";
inline constexpr std::string_view get_recovery_key =
    "SELECT salt, encrypted_data_key, encrypted_code_key FROM recovery_key WHERE id = 1";
inline constexpr std::string_view save_recovery_key =
    "INSERT OR REPLACE INTO recovery_key (id, salt, encrypted_data_key, encrypted_code_key) "
    "VALUES (1, ?1, ?2, ?3)";
inline constexpr std::string_view wipe_recovery_key = "DELETE FROM recovery_key";

// Each table holding sealed values, read in steps by rowid (the row id of a sealed value's
// address is the id column: kept deletes keep the address of the row they came from). A NULL
// parameter keeps the stored value (one that did not open under the old key stays as it was).
inline constexpr std::string_view category_values =
    "SELECT rowid, id, name, icon, color FROM skill_categories WHERE rowid > ?1 "
    "ORDER BY rowid LIMIT ?2";
inline constexpr std::string_view reseal_category =
    "UPDATE skill_categories SET name = COALESCE(?1, name), icon = COALESCE(?2, icon), "
    "color = COALESCE(?3, color) WHERE rowid = ?4";
inline constexpr std::string_view skill_values =
    "SELECT rowid, id, name, notes FROM skills WHERE rowid > ?1 ORDER BY rowid LIMIT ?2";
inline constexpr std::string_view reseal_skill =
    "UPDATE skills SET name = COALESCE(?1, name), notes = COALESCE(?2, notes) WHERE rowid = ?3";
inline constexpr std::string_view deleted_category_values =
    "SELECT rowid, id, name, icon, color FROM deleted_categories WHERE rowid > ?1 "
    "ORDER BY rowid LIMIT ?2";
inline constexpr std::string_view reseal_deleted_category =
    "UPDATE deleted_categories SET name = COALESCE(?1, name), icon = COALESCE(?2, icon), "
    "color = COALESCE(?3, color) WHERE rowid = ?4";
inline constexpr std::string_view deleted_skill_values =
    "SELECT rowid, id, name, notes FROM deleted_skills WHERE rowid > ?1 ORDER BY rowid LIMIT ?2";
inline constexpr std::string_view reseal_deleted_skill =
    "UPDATE deleted_skills SET name = COALESCE(?1, name), notes = COALESCE(?2, notes) "
    "WHERE rowid = ?3";

inline constexpr std::string_view note_version_values =
    "SELECT rowid, id, notes FROM note_versions WHERE rowid > ?1 ORDER BY rowid LIMIT ?2";
inline constexpr std::string_view reseal_note_version =
    "UPDATE note_versions SET notes = COALESCE(?1, notes) WHERE rowid = ?2";
inline constexpr std::string_view deleted_note_version_values =
    "SELECT rowid, id, notes FROM deleted_note_versions WHERE rowid > ?1 ORDER BY rowid LIMIT ?2";
inline constexpr std::string_view reseal_deleted_note_version =
    "UPDATE deleted_note_versions SET notes = COALESCE(?1, notes) WHERE rowid = ?2";

inline constexpr std::string_view practice_values =
    "SELECT rowid, id, note FROM practice_sessions WHERE rowid > ?1 ORDER BY rowid LIMIT ?2";
inline constexpr std::string_view reseal_practice =
    "UPDATE practice_sessions SET note = COALESCE(?1, note) WHERE rowid = ?2";
inline constexpr std::string_view deleted_practice_values =
    "SELECT rowid, id, note FROM deleted_practice WHERE rowid > ?1 ORDER BY rowid LIMIT ?2";
inline constexpr std::string_view reseal_deleted_practice =
    "UPDATE deleted_practice SET note = COALESCE(?1, note) WHERE rowid = ?2";

// Each read names the sealed columns of its record's field table, after rowid and id.
static_assert(selects(category_values, {"rowid", "id"}, sealed_columns<SkillCategory>));
static_assert(selects(skill_values, {"rowid", "id"}, sealed_columns<Skill>));
static_assert(selects(deleted_category_values, {"rowid", "id"}, sealed_columns<SkillCategory>));
static_assert(selects(deleted_skill_values, {"rowid", "id"}, sealed_columns<Skill>));
static_assert(selects(practice_values, {"rowid", "id"}, sealed_columns<PracticeSession>));
static_assert(selects(deleted_practice_values, {"rowid", "id"}, sealed_columns<PracticeSession>));

}  // namespace lumenvine::sql::key_change
