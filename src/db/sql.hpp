#pragma once

// Every statement the storage layer runs, as fixed text; values are only ever bound.

#include <string_view>

#include "db/sql_columns.hpp"
#include "models/records.hpp"

namespace lumenvine::sql {

inline constexpr std::string_view wal_journal = "PRAGMA journal_mode=WAL;";
inline constexpr std::string_view foreign_keys = "PRAGMA foreign_keys=ON;";
// Freed pages and cells are overwritten with zeros, and sorts and temporary tables stay in
// memory, so nothing a statement once held lingers in the file or in a temporary file.
inline constexpr std::string_view privacy_pragmas =
    "PRAGMA secure_delete=ON; PRAGMA temp_store=MEMORY;";

inline constexpr std::string_view categories_table = table_of<SkillCategory>;
inline constexpr std::string_view skills_table = table_of<Skill>;

// The layout of this text (leading line break, indentation, trailing blanks) is part of the file
// format: it is what SQLite keeps in sqlite_master for the tables it creates.
inline constexpr std::string_view schema =
    "\n"
    "            CREATE TABLE IF NOT EXISTS master_key (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "salt TEXT NOT NULL, verifier TEXT NOT NULL, encrypted_data_key TEXT NOT NULL);\n"
    "            CREATE TABLE IF NOT EXISTS skill_categories (\n"
    "                id TEXT PRIMARY KEY, name TEXT NOT NULL, icon TEXT DEFAULT '📚',\n"
    "                color TEXT DEFAULT '#30b0c7', sort_order INTEGER DEFAULT 0, "
    "created_at TEXT NOT NULL\n"
    "            );\n"
    "            CREATE TABLE IF NOT EXISTS skills (\n"
    "                id TEXT PRIMARY KEY, category_id TEXT NOT NULL, name TEXT NOT NULL,\n"
    "                level INTEGER DEFAULT 1, progress INTEGER DEFAULT 0, "
    "target_level INTEGER DEFAULT 5,\n"
    "                notes TEXT DEFAULT '', started_at TEXT NOT NULL, updated_at TEXT NOT NULL,\n"
    "                FOREIGN KEY (category_id) REFERENCES skill_categories(id) ON DELETE CASCADE\n"
    "            );\n"
    "            CREATE TABLE IF NOT EXISTS settings (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "auto_lock_minutes INTEGER DEFAULT 5, max_level INTEGER DEFAULT 5);\n"
    "        ";

// The dashboard's per-category join finds a category's skills through it and reads level and id
// from it alone (with category_id only, each match still fetched its row: 100k lookups per
// dashboard); the skill list walks it in (category_id, level, id) order. Names are sealed, so
// they are no longer part of it: an index on ciphertext orders nothing.
inline constexpr std::string_view indexes =
    "DROP INDEX IF EXISTS skills_by_category;\n"
    "CREATE INDEX IF NOT EXISTS skills_by_category_level ON skills(category_id, level, id);";

// Settings of the page that are read before unlock (the interface language).
inline constexpr std::string_view preferences_schema =
    "CREATE TABLE IF NOT EXISTS preferences (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "language TEXT NOT NULL);";
inline constexpr std::string_view get_preferences = "SELECT language FROM preferences WHERE id = 1";
inline constexpr std::string_view save_preferences =
    "INSERT OR REPLACE INTO preferences (id, language) VALUES (1, ?1)";
// The contrast choice came later: a file whose earlier steps wait for the first unlock has
// no such column yet, and is read and written with the two texts above.
inline constexpr std::string_view preferences_contrast =
    "ALTER TABLE preferences ADD COLUMN contrast TEXT NOT NULL DEFAULT 'system';";
inline constexpr std::string_view has_preferences_contrast =
    "SELECT COUNT(*) FROM pragma_table_info('preferences') WHERE name = 'contrast'";
inline constexpr std::string_view get_preferences_with_contrast =
    join<Text{"SELECT "}, row<Preferences>{}, Text{" FROM preferences WHERE id = 1"}>;
inline constexpr std::string_view save_preferences_with_contrast =
    join<Text{"INSERT OR REPLACE INTO preferences (id,"}, row<Preferences>{}, Text{") VALUES (1,"},
         params<Preferences>{}, Text{")"}>;

inline constexpr std::string_view user_version = "PRAGMA user_version";
// Run after a step that sealed plain texts: the file is written anew without free pages, and the
// log that held the old pages is emptied.
inline constexpr std::string_view compact = "VACUUM";
inline constexpr std::string_view checkpoint_truncate = "PRAGMA wal_checkpoint(TRUNCATE)";

// Migration to sealed texts: the stored values as they are, sealed ones and plain ones alike.
inline constexpr std::string_view category_texts =
    "SELECT id, name, icon, color FROM skill_categories";
inline constexpr std::string_view skill_texts = "SELECT id, name, notes FROM skills";
inline constexpr std::string_view seal_skill_texts =
    "UPDATE skills SET name=?1,notes=?2 WHERE id=?3";

inline constexpr std::string_view save_master_key =
    "INSERT OR REPLACE INTO master_key (id, salt, verifier, encrypted_data_key) "
    "VALUES (1, ?1, ?2, ?3)";
inline constexpr std::string_view get_master_key =
    "SELECT salt, verifier, encrypted_data_key FROM master_key WHERE id = 1";
inline constexpr std::string_view has_master_key = "SELECT COUNT(*) FROM master_key";
inline constexpr std::string_view wipe_all =
    "DELETE FROM skills; DELETE FROM skill_categories; DELETE FROM master_key; "
    "DELETE FROM settings;";

inline constexpr std::string_view get_categories =
    join<Text{"SELECT "}, row<SkillCategory>{}, Text{" FROM skill_categories ORDER BY sort_order"}>;
inline constexpr std::string_view max_sort_order =
    "SELECT COALESCE(MAX(sort_order), 0) FROM skill_categories";
inline constexpr std::string_view create_category =
    join<Text{"INSERT INTO skill_categories ("}, row<SkillCategory>{}, Text{") VALUES ("},
         params<SkillCategory>{}, Text{")"}>;
inline constexpr std::string_view update_category =
    "UPDATE skill_categories SET name=?1,icon=?2,color=?3 WHERE id=?4";
inline constexpr std::string_view delete_category = "DELETE FROM skill_categories WHERE id = ?1";

// Names are sealed: the list comes in (category_id, level, id) order from the index and is put
// in name order in memory.
// In table order: stepping an index would fetch each row's page out of order; the listing's
// order is made once in memory (db/database.cpp, sort_as_listed).
inline constexpr std::string_view get_skills =
    join<Text{"SELECT "}, row<Skill>{}, Text{" FROM skills"}>;
// One step of a long read: the skills after a given id, in id order (the primary key's index).
inline constexpr std::string_view get_skills_after =
    join<Text{"SELECT "}, row<Skill>{}, Text{" FROM skills WHERE id > ?1 ORDER BY id LIMIT ?2"}>;
inline constexpr std::string_view create_skill =
    join<Text{"INSERT INTO skills ("}, row<Skill>{}, Text{") VALUES ("}, params<Skill>{},
         Text{")"}>;
inline constexpr std::string_view update_skill =
    "UPDATE skills SET category_id=?1,name=?2,level=?3,progress=?4,target_level=?5,notes=?6,"
    "updated_at=?7 WHERE id=?8";
inline constexpr std::string_view delete_skill = "DELETE FROM skills WHERE id = ?1";

inline constexpr std::string_view count_skills = "SELECT COUNT(*) FROM skills";
inline constexpr std::string_view count_categories = "SELECT COUNT(*) FROM skill_categories";
inline constexpr std::string_view avg_level = "SELECT COALESCE(AVG(level), 0) FROM skills";
inline constexpr std::string_view count_mastered =
    "SELECT COUNT(*) FROM skills WHERE level >= target_level";
inline constexpr std::string_view category_stats =
    "SELECT c.id, c.name, COUNT(s.id), COALESCE(AVG(s.level), 0) FROM skill_categories c "
    "LEFT JOIN skills s ON s.category_id = c.id GROUP BY c.id ORDER BY c.sort_order";

inline constexpr std::string_view get_settings =
    join<Text{"SELECT "}, row<AppSettings>{}, Text{" FROM settings WHERE id = 1"}>;
inline constexpr std::string_view save_settings =
    join<Text{"INSERT OR REPLACE INTO settings (id,"}, row<AppSettings>{}, Text{") VALUES (1,"},
         params<AppSettings>{}, Text{")"}>;

// Writes that must land together run in one transaction: a change and its history row, a whole
// import.
inline constexpr std::string_view begin_transaction = "BEGIN IMMEDIATE";
inline constexpr std::string_view commit_transaction = "COMMIT";
inline constexpr std::string_view rollback_transaction = "ROLLBACK";

// Level, progress and target level of each skill over time; deleted with its skill. The index
// serves both the reads per skill and the cascade when skills are deleted.
inline constexpr std::string_view history_schema =
    "CREATE TABLE IF NOT EXISTS skill_history (id INTEGER PRIMARY KEY, "
    "skill_id TEXT NOT NULL, level INTEGER, progress INTEGER, target_level INTEGER, "
    "recorded_at TEXT NOT NULL, "
    "FOREIGN KEY (skill_id) REFERENCES skills(id) ON DELETE CASCADE);\n"
    "CREATE INDEX IF NOT EXISTS skill_history_by_skill ON skill_history (skill_id, recorded_at);";
inline constexpr std::string_view count_skills_without_history =
    "SELECT COUNT(*) FROM skills s "
    "WHERE NOT EXISTS (SELECT 1 FROM skill_history h WHERE h.skill_id = s.id)";
inline constexpr std::string_view backfill_history =
    "INSERT INTO skill_history (skill_id, level, progress, target_level, recorded_at) "
    "SELECT s.id, s.level, s.progress, s.target_level, s.updated_at FROM skills s "
    "WHERE NOT EXISTS (SELECT 1 FROM skill_history h WHERE h.skill_id = s.id)";
inline constexpr std::string_view insert_history =
    "INSERT INTO skill_history (skill_id, level, progress, target_level, recorded_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
// The same row imported twice is kept once.
inline constexpr std::string_view insert_history_once =
    "INSERT INTO skill_history (skill_id, level, progress, target_level, recorded_at) "
    "SELECT ?1, ?2, ?3, ?4, ?5 WHERE NOT EXISTS (SELECT 1 FROM skill_history "
    "WHERE skill_id = ?1 AND recorded_at = ?5 AND level = ?2 AND progress = ?3 "
    "AND target_level = ?4)";
// After an import: a row of the skill's values, stamped ?5, unless the newest row holds them.
inline constexpr std::string_view history_current_values =
    "INSERT INTO skill_history (skill_id, level, progress, target_level, recorded_at) "
    "SELECT ?1, ?2, ?3, ?4, ?5 WHERE NOT EXISTS (SELECT 1 FROM (SELECT level, progress, "
    "target_level FROM skill_history WHERE skill_id = ?1 ORDER BY recorded_at DESC, id DESC "
    "LIMIT 1) h WHERE h.level = ?2 AND h.progress = ?3 AND h.target_level = ?4)";
// The categories numbered 1, 2, ... in their present order (ties in stored order).
inline constexpr std::string_view renumber_categories =
    "UPDATE skill_categories SET sort_order = r.n FROM (SELECT id, ROW_NUMBER() OVER "
    "(ORDER BY sort_order, rowid) AS n FROM skill_categories) AS r "
    "WHERE skill_categories.id = r.id";
inline constexpr std::string_view skill_values =
    "SELECT level, progress, target_level FROM skills WHERE id = ?1";
inline constexpr std::string_view count_skill = "SELECT COUNT(*) FROM skills WHERE id = ?1";
inline constexpr std::string_view get_skill_history =
    "SELECT level, progress, target_level, recorded_at FROM skill_history WHERE skill_id = ?1 "
    "ORDER BY recorded_at, id";
// Each skill's rows together and in order, read from the index alone (it holds every column
// read); the skills in the same order, to leave out rows of skills that are gone.
inline constexpr std::string_view history_by_skill =
    "SELECT skill_id, level, recorded_at, id FROM skill_history "
    "ORDER BY skill_id, recorded_at, id";
inline constexpr std::string_view skill_ids_in_order = "SELECT id FROM skills ORDER BY id";
// The overview's reads under one read transaction: each statement would take and drop the
// file's read lock otherwise, once per level-up's name.
inline constexpr std::string_view begin_read = "BEGIN";
// The history's index, holding the row id and the level too, replaces the one that did not.
inline constexpr std::string_view history_index_in_order =
    "DROP INDEX IF EXISTS skill_history_by_skill;\n"
    "CREATE INDEX IF NOT EXISTS skill_history_in_order "
    "ON skill_history (skill_id, recorded_at, id, level);";
inline constexpr std::string_view skill_name = "SELECT name FROM skills WHERE id = ?1";
inline constexpr std::string_view wipe_history = "DELETE FROM skill_history";

// Import merges by id: an update in place, so no category's skills and no skill's history are
// deleted on the way (as INSERT OR REPLACE would, through the cascades).
inline constexpr std::string_view category_ids = "SELECT id FROM skill_categories";
inline constexpr std::string_view upsert_category =
    join<Text{"INSERT INTO skill_categories ("}, row<SkillCategory>{}, Text{") VALUES ("},
         params<SkillCategory>{}, Text{") ON CONFLICT(id) DO UPDATE SET "},
         set_excluded<SkillCategory>{}>;
inline constexpr std::string_view upsert_skill =
    join<Text{"INSERT INTO skills ("}, row<Skill>{}, Text{") VALUES ("}, params<Skill>{},
         Text{") ON CONFLICT(id) DO UPDATE SET "}, set_excluded<Skill>{}>;
// A sync's apply reads what it may write over inside its own transaction: a skill by id, and
// the skills of a category it may delete.
inline constexpr std::string_view get_skill_by_id =
    join<Text{"SELECT "}, row<Skill>{}, Text{" FROM skills WHERE id = ?1"}>;
inline constexpr std::string_view skill_exists = "SELECT id FROM skills WHERE id = ?1";
inline constexpr std::string_view get_skills_of_category =
    join<Text{"SELECT "}, row<Skill>{}, Text{" FROM skills WHERE category_id = ?1"}>;

// A new password: all three columns in one statement, and only over the row whose verifier
// was just checked.
inline constexpr std::string_view replace_master_key =
    "UPDATE master_key SET salt = ?1, verifier = ?2, encrypted_data_key = ?3 "
    "WHERE id = 1 AND verifier = ?4";

// Skills moved to another category keep their values and take the move's time, so that a sync
// sends them.
inline constexpr std::string_view count_category =
    "SELECT COUNT(*) FROM skill_categories WHERE id = ?1";
inline constexpr std::string_view move_category_skills =
    "UPDATE skills SET category_id=?2, updated_at=?3 WHERE category_id=?1";
inline constexpr std::string_view move_skill =
    "UPDATE skills SET category_id=?2, updated_at=?3 WHERE id=?1";

}  // namespace lumenvine::sql
