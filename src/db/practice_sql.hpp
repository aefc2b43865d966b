/*
 * Holds the practice SQL as constexpr texts, including the schema the other statements rely on.
 * Several statements are assembled with join from a record's column list, so their column order
 * matches column_list and the positional bindings in practice.cpp. Kept-delete statements copy
 * rows into the deleted_* tables under an item_id. The bring_back statements copy them back,
 * upserting on conflict. The remaining statements serve one overview read each, and wipe clears
 * every practice table.
 */
#pragma once

// The statements of practice sessions and the practice timer (db/practice.cpp), as fixed texts.

#include <string_view>

#include "db/sql_columns.hpp"
#include "models/records.hpp"

namespace lumenvine::sql::practice {

// Sessions go with their skill; a delete keeps them beside the skill's kept rows first. The
// index serves a skill's list, newest first, and the cascade. The timer is one row at most, so
// a second start finds the first.
inline constexpr std::string_view schema =
    "CREATE TABLE IF NOT EXISTS practice_sessions (id TEXT PRIMARY KEY, "
    "skill_id TEXT NOT NULL, practiced_at TEXT NOT NULL, minutes INTEGER NOT NULL, note BLOB, "
    "FOREIGN KEY (skill_id) REFERENCES skills(id) ON DELETE CASCADE);\n"
    "CREATE INDEX IF NOT EXISTS practice_by_skill ON practice_sessions (skill_id, practiced_at);\n"
    "CREATE TABLE IF NOT EXISTS deleted_practice (item_id TEXT NOT NULL, id TEXT NOT NULL, "
    "skill_id TEXT NOT NULL, practiced_at TEXT NOT NULL, minutes INTEGER, note BLOB, "
    "FOREIGN KEY (item_id) REFERENCES deleted_items(id) ON DELETE CASCADE);\n"
    "CREATE INDEX IF NOT EXISTS deleted_practice_by_item ON deleted_practice (item_id);\n"
    "CREATE TABLE IF NOT EXISTS running_practice (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "skill_id TEXT NOT NULL, started_at TEXT NOT NULL, "
    "FOREIGN KEY (skill_id) REFERENCES skills(id) ON DELETE CASCADE);\n"
    "CREATE TABLE IF NOT EXISTS skill_plans (skill_id TEXT PRIMARY KEY, "
    "weekly_minutes INTEGER NOT NULL, due_date TEXT, rhythm_days INTEGER NOT NULL, "
    "FOREIGN KEY (skill_id) REFERENCES skills(id) ON DELETE CASCADE);\n"
    "CREATE TABLE IF NOT EXISTS practice_skips (skill_id TEXT NOT NULL, date TEXT NOT NULL, "
    "PRIMARY KEY (skill_id, date), "
    "FOREIGN KEY (skill_id) REFERENCES skills(id) ON DELETE CASCADE);\n"
    "CREATE TABLE IF NOT EXISTS deleted_plans (item_id TEXT NOT NULL, skill_id TEXT NOT NULL, "
    "weekly_minutes INTEGER, due_date TEXT, rhythm_days INTEGER, "
    "FOREIGN KEY (item_id) REFERENCES deleted_items(id) ON DELETE CASCADE);\n"
    "CREATE INDEX IF NOT EXISTS deleted_plans_by_item ON deleted_plans (item_id);\n"
    "CREATE TABLE IF NOT EXISTS deleted_skips (item_id TEXT NOT NULL, skill_id TEXT NOT NULL, "
    "date TEXT NOT NULL, FOREIGN KEY (item_id) REFERENCES deleted_items(id) ON DELETE CASCADE);\n"
    "CREATE INDEX IF NOT EXISTS deleted_skips_by_item ON deleted_skips (item_id);";

// Columns and parameters ?1..?5 come from PracticeSession, in the order write_session binds them.
inline constexpr std::string_view insert_session =
    join<Text{"INSERT INTO practice_sessions ("}, row<PracticeSession>{}, Text{") VALUES ("},
         params<PracticeSession>{}, Text{")"}>;
// Written out by hand, so it does not follow changes to column_list. It keeps id at ?1 so
// write_session's bindings serve it unchanged.
inline constexpr std::string_view update_session =
    "UPDATE practice_sessions SET skill_id=?2,practiced_at=?3,minutes=?4,note=?5 WHERE id=?1";
// Timestamps are stored in one UTC form, so their text order is their time order.
inline constexpr std::string_view sessions_of_skill =
    join<Text{"SELECT "}, row<PracticeSession>{},
         Text{" FROM practice_sessions WHERE skill_id = ?1 ORDER BY practiced_at DESC, id DESC"}>;
// The id is the primary key, so this yields 0 or 1.
inline constexpr std::string_view session_exists =
    "SELECT COUNT(*) FROM practice_sessions WHERE id = ?1";
inline constexpr std::string_view skill_exists = "SELECT COUNT(*) FROM skills WHERE id = ?1";

// The CHECK on the table makes 1 the only possible row id.
inline constexpr std::string_view get_running =
    "SELECT skill_id, started_at FROM running_practice WHERE id = 1";
// Always uses row id 1, so a second insert fails on the primary key.
inline constexpr std::string_view start_running =
    "INSERT INTO running_practice (id, skill_id, started_at) VALUES (1, ?1, ?2)";
// No WHERE clause is needed, since the table holds at most one row.
inline constexpr std::string_view drop_running = "DELETE FROM running_practice";

// Kept deletes: one session, a skill's, a category's skills'.
inline constexpr std::string_view keep_session =
    join<Text{"INSERT INTO deleted_practice (item_id,"}, row<PracticeSession>{},
         Text{") SELECT ?1,"}, row<PracticeSession>{},
         Text{" FROM practice_sessions WHERE id = ?1"}>;
// ?1 is both the skill id being matched and the item_id recorded, so the deleted item shares the
// skill's id.
inline constexpr std::string_view keep_of_skill =
    join<Text{"INSERT INTO deleted_practice (item_id,"}, row<PracticeSession>{},
         Text{") SELECT ?1,"}, row<PracticeSession>{},
         Text{" FROM practice_sessions WHERE skill_id = ?1"}>;
// ?1 is both the category id being matched and the item_id recorded.
inline constexpr std::string_view keep_of_category =
    "INSERT INTO deleted_practice (item_id,id,skill_id,practiced_at,minutes,note) "
    "SELECT ?1,p.id,p.skill_id,p.practiced_at,p.minutes,p.note FROM practice_sessions p "
    "JOIN skills s ON s.id = p.skill_id WHERE s.category_id = ?1";
inline constexpr std::string_view delete_session = "DELETE FROM practice_sessions WHERE id = ?1";
// The skill a kept session belongs to, and whether it is there to take it back.
inline constexpr std::string_view kept_session_skill =
    "SELECT skill_id FROM deleted_practice WHERE item_id = ?1 AND id = ?1";
// Restores every session kept under the item. A session whose id is already present is updated
// instead of failing the insert.
inline constexpr std::string_view bring_back =
    join<Text{"INSERT INTO practice_sessions ("}, row<PracticeSession>{}, Text{") SELECT "},
         row<PracticeSession>{},
         Text{" FROM deleted_practice WHERE item_id = ?1 ON CONFLICT(id) DO UPDATE SET "},
         set_excluded<PracticeSession>{}>;

// Upserts on skill_id, so saving a plan for a skill that already has one replaces it.
inline constexpr std::string_view save_plan =
    join<Text{"INSERT INTO skill_plans ("}, row<SkillPlan>{}, Text{") VALUES ("},
         params<SkillPlan>{}, Text{") ON CONFLICT(skill_id) DO UPDATE SET "},
         set_excluded<SkillPlan>{}>;
// Ordered by skill id, which is the order plans returns.
inline constexpr std::string_view get_plans =
    join<Text{"SELECT "}, row<SkillPlan>{}, Text{" FROM skill_plans ORDER BY skill_id"}>;
// Because (skill_id, date) is the primary key, a repeated mark is ignored.
inline constexpr std::string_view add_skip =
    "INSERT OR IGNORE INTO practice_skips (skill_id, date) VALUES (?1, ?2)";
// Matches both key columns, so only that one rest day is removed.
inline constexpr std::string_view remove_skip =
    "DELETE FROM practice_skips WHERE skill_id = ?1 AND date = ?2";

// A deleted skill keeps its plan and rest days, and a category's skills theirs.
inline constexpr std::string_view keep_plan_of_skill =
    join<Text{"INSERT INTO deleted_plans (item_id,"}, row<SkillPlan>{}, Text{") SELECT ?1,"},
         row<SkillPlan>{}, Text{" FROM skill_plans WHERE skill_id = ?1"}>;
// ?1 is both the skill matched and the item_id recorded.
inline constexpr std::string_view keep_skips_of_skill =
    "INSERT INTO deleted_skips (item_id,skill_id,date) "
    "SELECT ?1,skill_id,date FROM practice_skips WHERE skill_id = ?1";
// Joins through skills to pick the category's plans; ?1 is both the category id and the item_id.
inline constexpr std::string_view keep_plans_of_category =
    "INSERT INTO deleted_plans (item_id,skill_id,weekly_minutes,due_date,rhythm_days) "
    "SELECT ?1,p.skill_id,p.weekly_minutes,p.due_date,p.rhythm_days FROM skill_plans p "
    "JOIN skills s ON s.id = p.skill_id WHERE s.category_id = ?1";
// Same join, applied to the category's rest days.
inline constexpr std::string_view keep_skips_of_category =
    "INSERT INTO deleted_skips (item_id,skill_id,date) "
    "SELECT ?1,k.skill_id,k.date FROM practice_skips k "
    "JOIN skills s ON s.id = k.skill_id WHERE s.category_id = ?1";
// A plan already present for a skill is overwritten by the kept one.
inline constexpr std::string_view bring_back_plans =
    join<Text{"INSERT INTO skill_plans ("}, row<SkillPlan>{}, Text{") SELECT "}, row<SkillPlan>{},
         Text{" FROM deleted_plans WHERE item_id = ?1 ON CONFLICT(skill_id) DO UPDATE SET "},
         set_excluded<SkillPlan>{}>;
// A rest day already present is ignored rather than duplicated.
inline constexpr std::string_view bring_back_skips =
    "INSERT OR IGNORE INTO practice_skips (skill_id,date) "
    "SELECT skill_id,date FROM deleted_skips WHERE item_id = ?1";

// The overview's whole read.
inline constexpr std::string_view overview_skills =
    "SELECT id, category_id FROM skills ORDER BY id";
// Unordered; overview finds the latest time and sorts the days itself.
inline constexpr std::string_view overview_sessions =
    "SELECT skill_id, practiced_at, minutes FROM practice_sessions";
// Plans with rhythm 0 are not returned, so those skills keep rhythm 0 in the overview.
inline constexpr std::string_view overview_rhythms =
    "SELECT skill_id, rhythm_days FROM skill_plans WHERE rhythm_days > 0";
// Unordered and unvalidated; overview checks each date and sorts them.
inline constexpr std::string_view overview_skips = "SELECT skill_id, date FROM practice_skips";

// A file whose later steps wait for the first unlock has no such tables yet.
inline constexpr std::string_view tables_present =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'practice_sessions'";
// Runs as one batch covering every practice table. Skills and deleted_items, which those tables
// reference, are left untouched.
inline constexpr std::string_view wipe =
    "DELETE FROM running_practice; DELETE FROM practice_sessions; DELETE FROM deleted_practice; "
    "DELETE FROM skill_plans; DELETE FROM practice_skips; DELETE FROM deleted_plans; "
    "DELETE FROM deleted_skips;";

}  // namespace lumenvine::sql::practice
