#pragma once

// The statements of deletes that can be undone (db/deleted_items.cpp), as fixed texts.
//
// What a delete takes away is moved, row for row and still sealed, into tables of its own, so
// an undo moves it back and each sealed value still opens at its own table, row and column.

#include <string_view>

#include "db/sql_columns.hpp"
#include "models/records.hpp"

namespace lumenvine::sql::deleted {

inline constexpr std::string_view schema =
    "CREATE TABLE IF NOT EXISTS deleted_items (id TEXT PRIMARY KEY, kind TEXT NOT NULL, "
    "deleted_at TEXT NOT NULL, skills INTEGER NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS deleted_items_by_time ON deleted_items (deleted_at);\n"
    "CREATE TABLE IF NOT EXISTS deleted_categories (item_id TEXT NOT NULL, id TEXT NOT NULL, "
    "name BLOB, icon BLOB, color BLOB, sort_order INTEGER, created_at TEXT NOT NULL, "
    "FOREIGN KEY (item_id) REFERENCES deleted_items(id) ON DELETE CASCADE);\n"
    "CREATE INDEX IF NOT EXISTS deleted_categories_by_item ON deleted_categories (item_id);\n"
    "CREATE TABLE IF NOT EXISTS deleted_skills (item_id TEXT NOT NULL, id TEXT NOT NULL, "
    "category_id TEXT NOT NULL, name BLOB, level INTEGER, progress INTEGER, "
    "target_level INTEGER, notes BLOB, started_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
    "FOREIGN KEY (item_id) REFERENCES deleted_items(id) ON DELETE CASCADE);\n"
    "CREATE INDEX IF NOT EXISTS deleted_skills_by_item ON deleted_skills (item_id);\n"
    "CREATE TABLE IF NOT EXISTS deleted_history (item_id TEXT NOT NULL, id INTEGER NOT NULL, "
    "skill_id TEXT NOT NULL, level INTEGER, progress INTEGER, target_level INTEGER, "
    "recorded_at TEXT NOT NULL, "
    "FOREIGN KEY (item_id) REFERENCES deleted_items(id) ON DELETE CASCADE);\n"
    "CREATE INDEX IF NOT EXISTS deleted_history_by_item ON deleted_history (item_id);";

// An id deleted again (after an undo) keeps only its newest delete.
inline constexpr std::string_view forget_item = "DELETE FROM deleted_items WHERE id = ?1";
inline constexpr std::string_view add_item =
    "INSERT INTO deleted_items (id, kind, deleted_at, skills) VALUES (?1, ?2, ?3, ?4)";

inline constexpr std::string_view category_exists =
    "SELECT COUNT(*) FROM skill_categories WHERE id = ?1";
inline constexpr std::string_view skill_exists = "SELECT COUNT(*) FROM skills WHERE id = ?1";
inline constexpr std::string_view skills_of_category =
    "SELECT COUNT(*) FROM skills WHERE category_id = ?1";

inline constexpr std::string_view keep_category =
    join<Text{"INSERT INTO deleted_categories (item_id,"}, row<SkillCategory>{},
         Text{") SELECT ?1,"}, row<SkillCategory>{}, Text{" FROM skill_categories WHERE id = ?1"}>;
inline constexpr std::string_view keep_category_skills =
    join<Text{"INSERT INTO deleted_skills (item_id,"}, row<Skill>{}, Text{") SELECT ?1,"},
         row<Skill>{}, Text{" FROM skills WHERE category_id = ?1"}>;
inline constexpr std::string_view keep_category_history =
    "INSERT INTO deleted_history (item_id,id,skill_id,level,progress,target_level,recorded_at) "
    "SELECT ?1,h.id,h.skill_id,h.level,h.progress,h.target_level,h.recorded_at "
    "FROM skill_history h JOIN skills s ON s.id = h.skill_id WHERE s.category_id = ?1";
inline constexpr std::string_view keep_skill =
    join<Text{"INSERT INTO deleted_skills (item_id,"}, row<Skill>{}, Text{") SELECT ?1,"},
         row<Skill>{}, Text{" FROM skills WHERE id = ?1"}>;
inline constexpr std::string_view keep_skill_history =
    "INSERT INTO deleted_history (item_id,id,skill_id,level,progress,target_level,recorded_at) "
    "SELECT ?1,id,skill_id,level,progress,target_level,recorded_at FROM skill_history "
    "WHERE skill_id = ?1";
inline constexpr std::string_view delete_category = "DELETE FROM skill_categories WHERE id = ?1";
inline constexpr std::string_view delete_skill = "DELETE FROM skills WHERE id = ?1";

// The name and the id of the record it is sealed for: a practice session shows its skill's name,
// from the skill or, deleted too, from its newest kept copy.
inline constexpr std::string_view list =
    "SELECT d.id, d.kind, d.deleted_at, d.skills, "
    "CASE d.kind WHEN 'category' THEN (SELECT c.name FROM deleted_categories c "
    "WHERE c.item_id = d.id AND c.id = d.id) "
    "WHEN 'practice' THEN (SELECT COALESCE((SELECT s.name FROM skills s WHERE s.id = p.skill_id), "
    "(SELECT k.name FROM deleted_skills k WHERE k.id = p.skill_id ORDER BY k.rowid DESC LIMIT 1)) "
    "FROM deleted_practice p WHERE p.item_id = d.id AND p.id = d.id) "
    "ELSE (SELECT s.name FROM deleted_skills s WHERE s.item_id = d.id AND s.id = d.id) END, "
    "CASE d.kind WHEN 'practice' THEN (SELECT p.skill_id FROM deleted_practice p "
    "WHERE p.item_id = d.id AND p.id = d.id) ELSE d.id END "
    "FROM deleted_items d ORDER BY d.deleted_at DESC, d.id";
inline constexpr std::string_view item_kind = "SELECT kind FROM deleted_items WHERE id = ?1";
inline constexpr std::string_view skill_category =
    "SELECT category_id FROM deleted_skills WHERE item_id = ?1 AND id = ?1";

// Back in place. A record that is somehow there again (a restored backup) keeps its place and
// takes the kept values; history rows get new numbers, in their old order.
inline constexpr std::string_view bring_back_categories =
    join<Text{"INSERT INTO skill_categories ("}, row<SkillCategory>{}, Text{") SELECT "},
         row<SkillCategory>{},
         Text{" FROM deleted_categories WHERE item_id = ?1 ON CONFLICT(id) DO UPDATE SET "},
         set_excluded<SkillCategory>{}>;
inline constexpr std::string_view bring_back_skills =
    join<Text{"INSERT INTO skills ("}, row<Skill>{}, Text{") SELECT "}, row<Skill>{},
         Text{" FROM deleted_skills WHERE item_id = ?1 ON CONFLICT(id) DO UPDATE SET "},
         set_excluded<Skill>{}>;
inline constexpr std::string_view bring_back_history =
    "INSERT INTO skill_history (skill_id,level,progress,target_level,recorded_at) "
    "SELECT d.skill_id,d.level,d.progress,d.target_level,d.recorded_at FROM deleted_history d "
    "WHERE d.item_id = ?1 AND NOT EXISTS (SELECT 1 FROM skill_history h "
    "WHERE h.skill_id = d.skill_id AND h.recorded_at = d.recorded_at AND h.level = d.level "
    "AND h.progress = d.progress AND h.target_level = d.target_level) ORDER BY d.id";

// A file whose later steps wait for the first unlock has no such tables yet.
inline constexpr std::string_view tables_present =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'deleted_items'";

inline constexpr std::string_view purge = "DELETE FROM deleted_items WHERE deleted_at < ?1";
inline constexpr std::string_view wipe = "DELETE FROM deleted_items";

}  // namespace lumenvine::sql::deleted
