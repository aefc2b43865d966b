/*
 * Fixed SQL texts for taking and restoring a whole-database image. BEGIN and COMMIT bracket the
 * reads, and quick_check tests the image. clear_records empties the live tables. For most tables,
 * a SELECT and its INSERT get their column list from the same row<T>, so a row read in that order
 * can be bound in that order as parameters. History and note versions spell out their columns
 * instead.
 */
#pragma once

// The statements of whole-database images and their restores (db/database_image.cpp), as fixed
// texts.

#include <string_view>

#include "db/sql_columns.hpp"
#include "models/records.hpp"

namespace lumenvine::sql::image {

// SQLite's plain BEGIN is deferred: the read transaction starts at the first read, and every count
// and select until end_read sees that one snapshot.
inline constexpr std::string_view begin_read = "BEGIN";
inline constexpr std::string_view end_read = "COMMIT";
inline constexpr std::string_view count_categories = "SELECT COUNT(*) FROM skill_categories";
inline constexpr std::string_view count_skills = "SELECT COUNT(*) FROM skills";
// Returns the single row "ok" when SQLite finds no fault; any other rows describe the faults it
// found.
inline constexpr std::string_view quick_check = "PRAGMA quick_check";

// Children first, so no delete waits on a cascade.
inline constexpr std::string_view clear_records =
    "DELETE FROM practice_skips; DELETE FROM skill_plans; DELETE FROM practice_sessions; "
    "DELETE FROM note_versions; DELETE FROM skill_history; DELETE FROM skill_requirements; "
    "DELETE FROM skills; DELETE FROM skill_categories;";

// The column list comes from row<SkillCategory>, the same list insert_category names, so the
// selected columns line up with its parameters one for one.
inline constexpr std::string_view categories =
    join<Text{"SELECT "}, row<SkillCategory>{}, Text{" FROM skill_categories"}>;
inline constexpr std::string_view insert_category =
    join<Text{"INSERT INTO skill_categories ("}, row<SkillCategory>{}, Text{") VALUES ("},
         params<SkillCategory>{}, Text{")"}>;
inline constexpr std::string_view skills =
    join<Text{"SELECT "}, row<Skill>{}, Text{" FROM skills"}>;
inline constexpr std::string_view insert_skill =
    join<Text{"INSERT INTO skills ("}, row<Skill>{}, Text{") VALUES ("}, params<Skill>{},
         Text{")"}>;
// The id is read and written back, so restored history keeps its numbers. The six columns are in
// the same order here and in insert_history, so column n binds to ?n+1.
inline constexpr std::string_view history =
    "SELECT id,skill_id,level,progress,target_level,recorded_at FROM skill_history";
inline constexpr std::string_view insert_history =
    "INSERT INTO skill_history (id,skill_id,level,progress,target_level,recorded_at) "
    "VALUES (?1,?2,?3,?4,?5,?6)";

// Same order as insert_note_version, so id, skill_id, saved_at and notes bind to ?1 to ?4.
inline constexpr std::string_view note_versions =
    "SELECT id,skill_id,saved_at,notes FROM note_versions";
inline constexpr std::string_view insert_note_version =
    "INSERT INTO note_versions (id,skill_id,saved_at,notes) VALUES (?1,?2,?3,?4)";

inline constexpr std::string_view requirements =
    join<Text{"SELECT "}, row<Requirement>{}, Text{" FROM skill_requirements"}>;
inline constexpr std::string_view insert_requirement =
    join<Text{"INSERT INTO skill_requirements ("}, row<Requirement>{}, Text{") VALUES ("},
         params<Requirement>{}, Text{")"}>;
inline constexpr std::string_view practice_sessions =
    join<Text{"SELECT "}, row<PracticeSession>{}, Text{" FROM practice_sessions"}>;
inline constexpr std::string_view insert_practice_session =
    join<Text{"INSERT INTO practice_sessions ("}, row<PracticeSession>{}, Text{") VALUES ("},
         params<PracticeSession>{}, Text{")"}>;

inline constexpr std::string_view skill_plans =
    join<Text{"SELECT "}, row<SkillPlan>{}, Text{" FROM skill_plans"}>;
inline constexpr std::string_view insert_skill_plan =
    join<Text{"INSERT INTO skill_plans ("}, row<SkillPlan>{}, Text{") VALUES ("},
         params<SkillPlan>{}, Text{")"}>;
inline constexpr std::string_view practice_skips =
    join<Text{"SELECT "}, row<PracticeSkip>{}, Text{" FROM practice_skips"}>;
inline constexpr std::string_view insert_practice_skip =
    join<Text{"INSERT INTO practice_skips ("}, row<PracticeSkip>{}, Text{") VALUES ("},
         params<PracticeSkip>{}, Text{")"}>;

}  // namespace lumenvine::sql::image
