#pragma once

// The statements of the requirements between skills (db/requirements.cpp), as fixed texts.
//
// An edge lives as long as both its skills: deleting either takes it (the cascades), and the
// kept deletes hold it until an undo brings it back.

#include <string_view>

#include "db/sql_columns.hpp"
#include "models/records.hpp"

namespace lumenvine::sql::requirements {

inline constexpr std::string_view table = table_of<Requirement>;

// The edges and their kept copies; the second index serves the cascade of a deleted required
// skill and the walk from a skill to what it leads to.
inline constexpr std::string_view schema =
    "CREATE TABLE IF NOT EXISTS skill_requirements (skill_id TEXT NOT NULL, "
    "required_skill_id TEXT NOT NULL, min_level INTEGER NOT NULL, "
    "PRIMARY KEY (skill_id, required_skill_id), "
    "FOREIGN KEY (skill_id) REFERENCES skills(id) ON DELETE CASCADE, "
    "FOREIGN KEY (required_skill_id) REFERENCES skills(id) ON DELETE CASCADE) WITHOUT ROWID;\n"
    "CREATE INDEX IF NOT EXISTS skill_requirements_by_required "
    "ON skill_requirements (required_skill_id);\n"
    "CREATE TABLE IF NOT EXISTS deleted_requirements (item_id TEXT NOT NULL, "
    "skill_id TEXT NOT NULL, required_skill_id TEXT NOT NULL, min_level INTEGER NOT NULL, "
    "FOREIGN KEY (item_id) REFERENCES deleted_items(id) ON DELETE CASCADE);\n"
    "CREATE INDEX IF NOT EXISTS deleted_requirements_by_item ON deleted_requirements (item_id);";

inline constexpr std::string_view get_all =
    join<Text{"SELECT "}, row<Requirement>{},
         Text{" FROM skill_requirements ORDER BY skill_id, required_skill_id"}>;
inline constexpr std::string_view clear_of_skill =
    "DELETE FROM skill_requirements WHERE skill_id = ?1";
inline constexpr std::string_view insert =
    join<Text{"INSERT INTO skill_requirements ("}, row<Requirement>{}, Text{") VALUES ("},
         params<Requirement>{}, Text{")"}>;
inline constexpr std::string_view skill_name = "SELECT name FROM skills WHERE id = ?1";
inline constexpr std::string_view max_level = "SELECT max_level FROM settings WHERE id = 1";
inline constexpr std::string_view wipe = "DELETE FROM skill_requirements";
// A file whose later steps wait for the first unlock has no such table yet.
inline constexpr std::string_view table_present =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'skill_requirements'";

// Kept with a deleted skill: the edges in both directions.
inline constexpr std::string_view keep_of_skill =
    join<Text{"INSERT INTO deleted_requirements (item_id,"}, row<Requirement>{},
         Text{") SELECT ?1,"}, row<Requirement>{},
         Text{" FROM skill_requirements WHERE skill_id = ?1 OR required_skill_id = ?1"}>;
// Kept with a deleted category: every edge that touches one of its skills.
inline constexpr std::string_view keep_of_category =
    join<Text{"INSERT INTO deleted_requirements (item_id,"}, row<Requirement>{},
         Text{") SELECT ?1,"}, row<Requirement>{},
         Text{" FROM skill_requirements WHERE skill_id IN (SELECT id FROM skills WHERE "
              "category_id = ?1) OR required_skill_id IN (SELECT id FROM skills WHERE "
              "category_id = ?1)"}>;
// Back in place once the skills are: an edge whose other skill is gone meanwhile stays out.
inline constexpr std::string_view bring_back =
    join<Text{"INSERT INTO skill_requirements ("}, row<Requirement>{}, Text{") SELECT "},
         row<Requirement>{},
         Text{" FROM deleted_requirements d WHERE d.item_id = ?1 "
              "AND EXISTS (SELECT 1 FROM skills s WHERE s.id = d.skill_id) "
              "AND EXISTS (SELECT 1 FROM skills s WHERE s.id = d.required_skill_id) "
              "ON CONFLICT(skill_id, required_skill_id) DO UPDATE SET "
              "min_level = excluded.min_level"}>;

// An edge that cannot come back yet because its other skill is still deleted goes over to that
// skill's kept delete, so that undoing it later brings the edge too. Run before the item is
// forgotten.
inline constexpr std::string_view hand_over =
    "INSERT INTO deleted_requirements (item_id,skill_id,required_skill_id,min_level) "
    "SELECT s.item_id,d.skill_id,d.required_skill_id,d.min_level FROM deleted_requirements d "
    "JOIN deleted_skills s ON s.item_id <> ?1 AND (s.id = d.skill_id OR s.id = "
    "d.required_skill_id) WHERE d.item_id = ?1 AND NOT (EXISTS (SELECT 1 FROM skills k WHERE "
    "k.id = d.skill_id) AND EXISTS (SELECT 1 FROM skills k WHERE k.id = d.required_skill_id))";

}  // namespace lumenvine::sql::requirements
