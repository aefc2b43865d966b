#pragma once

// The statements of notes versions and the damage scan (db/note_versions.cpp, db/database.cpp),
// as fixed texts.

#include <string_view>

#include "db/sql_columns.hpp"
#include "models/records.hpp"

namespace lumenvine::sql::notes {

inline constexpr std::string_view versions_table = "note_versions";

// The text each change of a skill's notes replaced, sealed at its own row; goes with its skill.
// Kept deletes move them aside with their skill, ids and all, so each still opens where it was.
inline constexpr std::string_view schema =
    "CREATE TABLE IF NOT EXISTS note_versions (id TEXT PRIMARY KEY, skill_id TEXT NOT NULL, "
    "saved_at TEXT NOT NULL, notes BLOB, "
    "FOREIGN KEY (skill_id) REFERENCES skills(id) ON DELETE CASCADE);\n"
    "CREATE INDEX IF NOT EXISTS note_versions_by_skill ON note_versions (skill_id, saved_at);\n"
    "CREATE TABLE IF NOT EXISTS deleted_note_versions (item_id TEXT NOT NULL, id TEXT NOT NULL, "
    "skill_id TEXT NOT NULL, saved_at TEXT NOT NULL, notes BLOB, "
    "FOREIGN KEY (item_id) REFERENCES deleted_items(id) ON DELETE CASCADE);\n"
    "CREATE INDEX IF NOT EXISTS deleted_note_versions_by_item ON deleted_note_versions "
    "(item_id);";

// A file whose later steps wait for the first unlock has no such table yet.
inline constexpr std::string_view table_present =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'note_versions'";
inline constexpr std::string_view current_notes = "SELECT notes FROM skills WHERE id = ?1";
inline constexpr std::string_view add_version =
    "INSERT INTO note_versions (id, skill_id, saved_at, notes) VALUES (?1, ?2, ?3, ?4)";
// Older than the cutoff ?2 and not among the newest ?3 of the skill.
inline constexpr std::string_view prune =
    "DELETE FROM note_versions WHERE skill_id = ?1 AND saved_at < ?2 AND id NOT IN "
    "(SELECT id FROM note_versions WHERE skill_id = ?1 ORDER BY saved_at DESC, rowid DESC "
    "LIMIT ?3)";
inline constexpr std::string_view versions_of_skill =
    "SELECT id, saved_at, notes FROM note_versions WHERE skill_id = ?1 "
    "ORDER BY saved_at DESC, rowid DESC";
inline constexpr std::string_view version =
    "SELECT skill_id, notes FROM note_versions WHERE id = ?1";
inline constexpr std::string_view set_notes =
    "UPDATE skills SET notes = ?1, updated_at = ?2 WHERE id = ?3";
inline constexpr std::string_view wipe = "DELETE FROM note_versions";

// Kept deletes (db/deleted_items.cpp).
inline constexpr std::string_view keep_of_skill =
    "INSERT INTO deleted_note_versions (item_id, id, skill_id, saved_at, notes) "
    "SELECT ?1, id, skill_id, saved_at, notes FROM note_versions WHERE skill_id = ?1";
inline constexpr std::string_view keep_of_category =
    "INSERT INTO deleted_note_versions (item_id, id, skill_id, saved_at, notes) "
    "SELECT ?1, v.id, v.skill_id, v.saved_at, v.notes FROM note_versions v "
    "JOIN skills s ON s.id = v.skill_id WHERE s.category_id = ?1";
inline constexpr std::string_view bring_back =
    "INSERT OR IGNORE INTO note_versions (id, skill_id, saved_at, notes) "
    "SELECT id, skill_id, saved_at, notes FROM deleted_note_versions WHERE item_id = ?1";
// The kept skills' notes, to keep what a skill there again holds before they replace it.
inline constexpr std::string_view kept_skill_notes =
    "SELECT id, notes FROM deleted_skills WHERE item_id = ?1";

// The damage scan: every sealed value of categories and skills, as stored.
inline constexpr std::string_view scan_categories =
    "SELECT id, name, icon, color FROM skill_categories";
inline constexpr std::string_view scan_skills = "SELECT id, category_id, name, notes FROM skills";
// The dashboard's rows when some records cannot be read: figures made in memory without them.
inline constexpr std::string_view dashboard_skills =
    "SELECT id, category_id, level, target_level FROM skills";
inline constexpr std::string_view dashboard_categories =
    "SELECT id, name FROM skill_categories ORDER BY sort_order";

// The scans open the sealed columns of the records' field tables.
static_assert(selects(scan_categories, {"id"}, sealed_columns<SkillCategory>));
static_assert(selects(scan_skills, {"id", "category_id"}, sealed_columns<Skill>));

}  // namespace lumenvine::sql::notes
