#pragma once

// The statements of the change log (db/change_log.cpp), as fixed texts.
//
// The log is kept by triggers, so every connection's writes count: the app's own, a restore's
// and a wipe recovery's (connections of their own), migrations and key changes alike. Each row
// write moves the revision on by one and stamps the record's one log row with it; a delete
// leaves its row marked, so a reader asking "since r" learns which ids went. A category's skills
// go through the cascade, whose deletes fire the skills' trigger too.

#include <string_view>

namespace lumenvine::sql::change_log {

// `floor`: the oldest revision the log still answers exactly; a reader asking since an older one
// is given everything (the log was emptied by a wipe). Only ids and numbers are kept: nothing
// the user typed.
inline constexpr std::string_view schema =
    "CREATE TABLE IF NOT EXISTS change_revision (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "revision INTEGER NOT NULL, floor INTEGER NOT NULL);\n"
    "INSERT OR IGNORE INTO change_revision (id, revision, floor) VALUES (1, 0, 0);\n"
    "CREATE TABLE IF NOT EXISTS record_changes (record_table TEXT NOT NULL, "
    "record_id TEXT NOT NULL, revision INTEGER NOT NULL, deleted INTEGER NOT NULL, "
    "PRIMARY KEY (record_table, record_id)) WITHOUT ROWID;\n"
    "CREATE INDEX IF NOT EXISTS record_changes_by_revision ON record_changes (revision);\n"
    "CREATE TRIGGER IF NOT EXISTS skill_categories_inserted AFTER INSERT ON skill_categories "
    "BEGIN "
    "UPDATE change_revision SET revision = revision + 1 WHERE id = 1; "
    "INSERT INTO record_changes (record_table, record_id, revision, deleted) "
    "VALUES ('skill_categories', NEW.id, (SELECT revision FROM change_revision WHERE id = 1), 0) "
    "ON CONFLICT (record_table, record_id) DO UPDATE SET revision = excluded.revision, "
    "deleted = 0; "
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS skill_categories_updated AFTER UPDATE ON skill_categories "
    "BEGIN "
    "UPDATE change_revision SET revision = revision + 1 WHERE id = 1; "
    "INSERT INTO record_changes (record_table, record_id, revision, deleted) "
    "SELECT 'skill_categories', OLD.id, revision, 1 FROM change_revision "
    "WHERE id = 1 AND OLD.id IS NOT NEW.id "
    "ON CONFLICT (record_table, record_id) DO UPDATE SET revision = excluded.revision, "
    "deleted = 1; "
    "INSERT INTO record_changes (record_table, record_id, revision, deleted) "
    "VALUES ('skill_categories', NEW.id, (SELECT revision FROM change_revision WHERE id = 1), 0) "
    "ON CONFLICT (record_table, record_id) DO UPDATE SET revision = excluded.revision, "
    "deleted = 0; "
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS skill_categories_deleted AFTER DELETE ON skill_categories "
    "BEGIN "
    "UPDATE change_revision SET revision = revision + 1 WHERE id = 1; "
    "INSERT INTO record_changes (record_table, record_id, revision, deleted) "
    "VALUES ('skill_categories', OLD.id, (SELECT revision FROM change_revision WHERE id = 1), 1) "
    "ON CONFLICT (record_table, record_id) DO UPDATE SET revision = excluded.revision, "
    "deleted = 1; "
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS skills_inserted AFTER INSERT ON skills "
    "BEGIN "
    "UPDATE change_revision SET revision = revision + 1 WHERE id = 1; "
    "INSERT INTO record_changes (record_table, record_id, revision, deleted) "
    "VALUES ('skills', NEW.id, (SELECT revision FROM change_revision WHERE id = 1), 0) "
    "ON CONFLICT (record_table, record_id) DO UPDATE SET revision = excluded.revision, "
    "deleted = 0; "
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS skills_updated AFTER UPDATE ON skills "
    "BEGIN "
    "UPDATE change_revision SET revision = revision + 1 WHERE id = 1; "
    "INSERT INTO record_changes (record_table, record_id, revision, deleted) "
    "SELECT 'skills', OLD.id, revision, 1 FROM change_revision "
    "WHERE id = 1 AND OLD.id IS NOT NEW.id "
    "ON CONFLICT (record_table, record_id) DO UPDATE SET revision = excluded.revision, "
    "deleted = 1; "
    "INSERT INTO record_changes (record_table, record_id, revision, deleted) "
    "VALUES ('skills', NEW.id, (SELECT revision FROM change_revision WHERE id = 1), 0) "
    "ON CONFLICT (record_table, record_id) DO UPDATE SET revision = excluded.revision, "
    "deleted = 0; "
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS skills_deleted AFTER DELETE ON skills "
    "BEGIN "
    "UPDATE change_revision SET revision = revision + 1 WHERE id = 1; "
    "INSERT INTO record_changes (record_table, record_id, revision, deleted) "
    "VALUES ('skills', OLD.id, (SELECT revision FROM change_revision WHERE id = 1), 1) "
    "ON CONFLICT (record_table, record_id) DO UPDATE SET revision = excluded.revision, "
    "deleted = 1; "
    "END;";

// A file whose migrations wait for the key (sealing) has no log yet: nothing written is counted
// then, and every reader is answered in full.
inline constexpr std::string_view present =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'change_revision'";
inline constexpr std::string_view revision =
    "SELECT revision, floor FROM change_revision WHERE id = 1";
// Oldest first, so a reader that applies them in turn ends at the latest state.
inline constexpr std::string_view changed_since =
    "SELECT record_table, record_id, deleted FROM record_changes WHERE revision > ?1 "
    "ORDER BY revision";
// After a wipe nothing is left to tell apart: readers from before it are given everything.
inline constexpr std::string_view forget =
    "DELETE FROM record_changes; UPDATE change_revision SET floor = revision WHERE id = 1;";

inline constexpr std::string_view category_by_id =
    "SELECT id,name,icon,color,sort_order,created_at FROM skill_categories WHERE id = ?1";

}  // namespace lumenvine::sql::change_log
