#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/field_envelope.hpp"
#include "errors/app_error.hpp"
#include "models/backup_records.hpp"
#include "models/change_records.hpp"
#include "models/import_document.hpp"
#include "models/json_writer.hpp"
#include "models/note_records.hpp"
#include "models/record_changes.hpp"
#include "models/records.hpp"
#include "models/timestamp.hpp"

namespace lumenvine {

// The vault row, columns in stored order.
struct MasterKeyRow {
    std::string salt;
    std::string verifier;
    std::string encrypted_data_key;
};

// The recovery slot, columns in stored order (Base64 texts).
struct RecoverySlot {
    std::string salt;                // of Argon2id over the recovery code
    std::string encrypted_data_key;  // the data key under Argon2id(code, salt)
    std::string encrypted_code_key;  // Argon2id(code, salt) under the data key's recovery subkey
};

// A move of every sealed value to a new data key, written in one transaction.
struct DataKeyChange {
    const FieldCipher& from;               // the field cipher of the key in force
    const FieldCipher& to;                 // and of the new one
    MasterKeyRow vault;                    // the new vault row
    std::string current_verifier;          // the stored vault row must still have this verifier
    std::optional<RecoverySlot> recovery;  // the slot rewrapped for the new key, if there is one
};

// The app's connection to the database file, behind one mutex. (Taking and restoring a database
// image, and the wipe's recovery, open connections of their own: db/database_image.hpp.)
//
// Every method takes the mutex for its whole run and releases it on every path; no statement
// outlives the call. The typed texts of categories and skills are stored only sealed: methods
// that read or write them take the session's FieldCipher, and a stored value that fails its
// check is IntegrityFailure naming table/id/column. Failures are AppError::Database with the
// engine's message, except where a method says otherwise. The lists and the dashboard leave out
// a record holding a value that fails its check (get_integrity_report names them); the export
// refuses instead. Methods are safe to call from any thread.
// A moved-from Database must not be used.
class Database {
public:
    // Opens or creates the file and brings its schema up to date as far as that needs no key.
    // Fails with Database (including a path holding a NUL byte); on failure no connection stays
    // open.
    [[nodiscard]] static Result<Database> open(const std::filesystem::path& path);

    // Whether the file still holds texts stored plain by an earlier version (sealed at unlock).
    [[nodiscard]] Result<bool> has_pending_sealing() const;
    // Runs the migration steps that need the key: the plain texts sealed in one transaction, then
    // the file compacted and its log emptied. Answers whether anything was sealed. Run before the
    // session takes its key; a kill at any point leaves a file that opens, and the next call
    // finishes the job.
    [[nodiscard]] Result<bool> finish_migrations(const FieldCipher& cipher) const;
    [[nodiscard]] Result<int> schema_version() const;

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Vault row. A second save replaces the first.
    [[nodiscard]] Status save_master_key(std::string_view salt, std::string_view verifier,
                                         std::string_view encrypted_data_key) const;
    // Every failure, including "no row", is MasterPasswordNotSet.
    [[nodiscard]] Result<MasterKeyRow> get_master_key() const;
    [[nodiscard]] Result<bool> has_master_key() const;
    // Replaces salt, verifier and wrapped key in one statement, but only while the stored
    // verifier is still `current_verifier`: false (nothing written) when it is not.
    [[nodiscard]] Result<bool> replace_master_key(std::string_view salt, std::string_view verifier,
                                                  std::string_view encrypted_data_key,
                                                  std::string_view current_verifier) const;
    // Moves every sealed value (records and kept deletes) to the new key and replaces the vault
    // row and the recovery slot, all in one transaction: false (nothing written) when the stored
    // verifier is no longer `change.current_verifier`.
    [[nodiscard]] Result<bool> change_data_key(const DataKeyChange& change) const;
    // Rewrites the file without free pages and empties its log, so no page under an old key
    // (after change_data_key) or of deleted data (after a wipe of everything) stays behind.
    [[nodiscard]] Status compact() const;
    // The recovery slot; nullopt when no code was made.
    [[nodiscard]] Result<std::optional<RecoverySlot>> get_recovery_slot() const;
    // Replaces any earlier slot.
    [[nodiscard]] Status save_recovery_slot(const RecoverySlot& slot) const;
    // Empties the kept deletes and all four tables (skills, categories, vault row, settings, in
    // that order), with the skills their history, notes versions and practice sessions, the
    // practice timer and the recovery slot.
    [[nodiscard]] Status wipe_all() const;

    // Categories in sort_order, those that cannot be read left out.
    [[nodiscard]] Result<std::vector<SkillCategory>> get_categories(
        const FieldCipher& cipher) const;
    // The same, with the ones left out appended to `unreadable`.
    [[nodiscard]] Result<std::vector<SkillCategory>> get_readable_categories(
        const FieldCipher& cipher, std::vector<DamagedRecord>& unreadable) const;
    [[nodiscard]] Result<SkillCategory> create_category(const FieldCipher& cipher,
                                                        const CreateCategoryRequest& req) const;
    // NotFound(req.id) when no category has that id.
    [[nodiscard]] Status update_category(const FieldCipher& cipher,
                                         const UpdateCategoryRequest& req) const;
    // Also deletes the category's skills; what goes is kept for 30 days (list_deleted). A missing
    // id is not an error.
    [[nodiscard]] Status delete_category(std::string_view id) const;

    // Skills ordered by category_id, then name, byte-wise (sorted in memory: names are sealed).
    // Skills that cannot be read, or whose category cannot, are left out.
    [[nodiscard]] Result<std::vector<Skill>> get_skills(const FieldCipher& cipher) const;
    // The same list as its JSON array (the command's answer).
    [[nodiscard]] Result<JsonText> get_skills_json(const FieldCipher& cipher) const;
    // At most `limit` skills whose id comes after `after_id` (byte-wise), in id order: a whole
    // read in steps, so that no step holds the database long while commands wait. A skill that
    // cannot be read is appended to `unreadable` instead (and counts towards `limit`).
    [[nodiscard]] Result<std::vector<Skill>> get_skills_after(
        const FieldCipher& cipher, std::string_view after_id, std::int64_t limit,
        std::vector<DamagedRecord>& unreadable) const;
    // The records written since revision `since`, as the lists give them, and the ids removed
    // (with a category, its skills); every writer counts, other connections' too. For since 0,
    // or one the log cannot answer, everything, marked full.
    [[nodiscard]] Result<RecordChanges> get_changes(const FieldCipher& cipher,
                                                    std::int64_t since) const;
    // What the lists leave out: categories, then skills, one entry per record naming the first
    // value that fails its check ("category_id" for a skill of a category left out).
    [[nodiscard]] Result<std::vector<DamagedRecord>> get_integrity_report(
        const FieldCipher& cipher) const;
    // The skill and its first history row, in one transaction.
    [[nodiscard]] Result<Skill> create_skill(const FieldCipher& cipher,
                                             const CreateSkillRequest& req) const;
    // NotFound(req.id) when no skill has that id. A change of level, progress or target level
    // adds a history row in the same transaction.
    [[nodiscard]] Status update_skill(const FieldCipher& cipher,
                                      const UpdateSkillRequest& req) const;
    // Kept for 30 days with its history (list_deleted). A missing id is not an error.
    [[nodiscard]] Status delete_skill(std::string_view id) const;

    // Moves every skill of `source_id` into `target_id` and deletes the emptied source, kept
    // for 30 days like any category delete, all in one transaction. NotFound for either id.
    [[nodiscard]] Status merge_categories(std::string_view source_id,
                                          std::string_view target_id) const;
    // Moves the skills into the category in one transaction: NotFound (nothing moved) for an
    // unknown category or skill.
    [[nodiscard]] Status move_skills(const std::vector<std::string>& ids,
                                     std::string_view category_id) const;
    // Deletes the skills in one transaction, each kept for 30 days as delete_skill keeps it.
    // Missing ids are not an error.
    [[nodiscard]] Status delete_skills(const std::vector<std::string>& ids) const;

    // The texts a skill's notes held before each change, newest first; every writer of notes
    // (update, import, sync, undo of a delete) keeps the text it replaces. NotFound(id) for an
    // unknown skill.
    [[nodiscard]] Result<std::vector<NoteVersion>> get_note_versions(
        const FieldCipher& cipher, std::string_view skill_id) const;
    // Sets the skill's notes to the version's text, keeping the replaced text as a version too.
    // NotFound(id) for an unknown version.
    [[nodiscard]] Status restore_note_version(const FieldCipher& cipher,
                                              std::string_view version_id) const;

    // Without the records the lists last found unreadable, nor those whose category name fails
    // its check here.
    [[nodiscard]] Result<DashboardStats> get_dashboard(const FieldCipher& cipher) const;
    // Never fails: any read failure (including no stored row) gives the defaults 5 and 5.
    [[nodiscard]] AppSettings get_settings() const;
    [[nodiscard]] Status save_settings(const AppSettings& settings) const;
    // The page's own preferences (read before unlock); defaults when none are stored.
    [[nodiscard]] Preferences get_preferences() const;
    [[nodiscard]] Status save_preferences(const Preferences& preferences) const;
    // The export document text; Database from the reads, Serialize from the writer.
    [[nodiscard]] Result<std::string> export_data(const FieldCipher& cipher) const;
    // Checks a whole export document (read_import_document; ImportRefused on the first
    // problem), then merges it by id in one transaction: records with a stored id replace
    // that record, the others are added, nothing is deleted. Each skill gets a history row of
    // its values stamped with its updated_at, unless that very row is already there.
    [[nodiscard]] Result<ImportCounts> import_data(const FieldCipher& cipher,
                                                   std::string_view document) const;
    // The two halves of import_data, so that a caller can act between them (a backup only
    // for a document that will be taken): the check against the stored categories, then the
    // merge of what it answered.
    [[nodiscard]] Result<ImportDocument> check_import(std::string_view document) const;
    [[nodiscard]] Result<ImportCounts> import_checked(const FieldCipher& cipher,
                                                      const ImportDocument& records) const;

    // What delete_category and delete_skill kept, newest first: each name opened with the cipher.
    [[nodiscard]] Result<std::vector<DeletedEntry>> list_deleted(const FieldCipher& cipher) const;
    // Puts a kept delete back exactly as it was, history included, in one transaction.
    // NotFound for an unknown id; CategoryDeleted for a skill whose category is not there.
    [[nodiscard]] Status restore_deleted(const FieldCipher& cipher, std::string_view id) const;
    // Forgets one kept delete for good, before its 30 days. NotFound for an unknown id.
    [[nodiscard]] Status forget_deleted(std::string_view id) const;
    // Forgets kept deletes older than 30 days before `now`.
    [[nodiscard]] Status purge_deleted(std::chrono::system_clock::time_point now) const;

    // Rows inserted, updated or deleted through this connection since it opened, rolled-back
    // ones included: unchanged means nothing was written.
    [[nodiscard]] std::int64_t total_changes() const;

    // A skill's history, oldest first. NotFound(id) when no skill has that id.
    [[nodiscard]] Result<std::vector<SkillHistoryEntry>> get_skill_history(
        std::string_view id) const;
    // Level totals of the last 90 days and level rises of the last 30, as ProgressSweep
    // describes, for a clock at `utc_offset` from UTC reading `now`.
    [[nodiscard]] Result<ProgressOverview> get_progress_overview(
        const FieldCipher& cipher, std::chrono::minutes utc_offset,
        std::chrono::system_clock::time_point now) const;

    // Every requirement between skills, ordered by skill and required skill.
    [[nodiscard]] Result<std::vector<Requirement>> get_requirements() const;
    // Replaces one skill's requirements in one transaction; RequestRefused (nothing
    // written) for an unknown skill or required skill, the skill itself, a minimum outside
    // 1…max_level, or a cycle (its text names the skills, opened with the cipher).
    [[nodiscard]] Status set_requirements(const FieldCipher& cipher,
                                          const SetRequirementsRequest& req) const;
    // Practice sessions (db/practice.hpp says what each refuses). A delete is kept for 30 days
    // like a skill's (list_deleted); a missing id is not an error. `now` is the clock the time
    // of a session is checked against.
    [[nodiscard]] Result<PracticeSession> log_practice(const FieldCipher& cipher,
                                                       const LogPracticeRequest& req,
                                                       TimePoint now) const;
    [[nodiscard]] Result<PracticeSession> update_practice(const FieldCipher& cipher,
                                                          const PracticeSession& session,
                                                          TimePoint now) const;
    [[nodiscard]] Status delete_practice(std::string_view id) const;
    // A skill's sessions, newest first.
    [[nodiscard]] Result<std::vector<PracticeSession>> get_practice(
        const FieldCipher& cipher, std::string_view skill_id) const;
    // The one practice timer, stored so that it outlives a lock and a restart.
    [[nodiscard]] Result<RunningPractice> start_practice(std::string_view skill_id,
                                                         TimePoint now) const;
    [[nodiscard]] Result<PracticeSession> stop_practice(const FieldCipher& cipher,
                                                        const std::optional<std::string>& note,
                                                        TimePoint now) const;
    [[nodiscard]] Status cancel_practice() const;
    [[nodiscard]] Result<std::optional<RunningPractice>> get_running_practice() const;
    // Plans and planned rest days (db/practice.hpp).
    [[nodiscard]] Result<SkillPlan> save_skill_plan(const SkillPlan& plan) const;
    [[nodiscard]] Result<std::vector<SkillPlan>> get_skill_plans() const;
    [[nodiscard]] Status skip_practice_day(const PracticeSkip& skip) const;
    [[nodiscard]] Status unskip_practice_day(const PracticeSkip& skip) const;
    // Minutes per day and per week, streaks and what is due, for a clock at `utc_offset` from
    // UTC reading `now` (db/practice_overview.hpp gives the rules).
    [[nodiscard]] Result<PracticeOverview> get_practice_overview(std::chrono::minutes utc_offset,
                                                                 TimePoint now) const;

    // All of it or nothing (the sync's apply).
    [[nodiscard]] Status apply_synced(const FieldCipher& cipher, const LocalChanges& changes) const;
    // Reads the rows `scope` names and writes what `decide` makes of them, in one transaction
    // under the connection's mutex, so no command writes between the read and the write.
    // A row whose values fail their check is named in the unreadable ids instead, as the sync's
    // whole read does.
    [[nodiscard]] Status apply_synced_checked(const FieldCipher& cipher, const LocalScope& scope,
                                              const DecideChanges& decide) const;

private:
    struct Connection;  // the sqlite3 handle and its mutex

    explicit Database(std::unique_ptr<Connection> connection) noexcept;
    void remember_damage(const std::vector<DamagedRecord>& damaged) const;

    std::unique_ptr<Connection> connection_;
};

}  // namespace lumenvine
