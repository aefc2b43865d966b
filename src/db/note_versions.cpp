/*
 * Keeps the texts a skill's notes held before each change as rows of note_versions, each sealed at
 * an address built from its own id. keep_replaced opens the skill's current notes, seals them
 * again under a fresh id and prunes. restore opens a version and calls keep_replaced before it
 * overwrites the notes. Each entry point first asks present(), because the table exists only after
 * the steps of the first unlock; until then wipe and keep_replaced do nothing and list returns an
 * empty vector. Plain text is passed to secure_wipe once it has been sealed or dropped.
 */
#include "db/note_versions.hpp"

#include <chrono>
#include <string>

#include "base/wipe.hpp"
#include "db/identity.hpp"
#include "db/note_versions_sql.hpp"
#include "db/sealed_address.hpp"
#include "db/sql.hpp"
#include "db/sqlite.hpp"

namespace lumenvine::note_versions {
namespace {

using sqlite::Statement;

constexpr FieldColumn skill_notes = sealed_column<Skill>("notes");

// A kept version's text, sealed to its own row.
FieldAddress version_address(std::string_view id) noexcept {
    // The address holds only the version's id, so a row moved to deleted_note_versions and back
    // with its id still opens.
    return sealed_address(sql::notes::versions_table, id, "notes");
}

std::string cutoff_timestamp() {
    // With kept_days at 90, the cutoff is 90 days before now; versions saved earlier become
    // candidates for pruning.
    const auto cutoff = std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now() - std::chrono::days(kept_days));
    return format_timestamp(cutoff);
}

// A version goes only if it is older than the cutoff and outside the skill's newest
// kept_per_skill. Example: 60 versions, all over 90 days old, leave 50; 60 versions all within 90
// days stay.
Status prune(sqlite3* db, std::string_view skill_id) {
    const std::string cutoff = cutoff_timestamp();
    auto stmt = Statement::prepare(db, sql::notes::prune);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, skill_id));
    LUMENVINE_TRY(stmt->bind_text(2, cutoff));
    LUMENVINE_TRY(stmt->bind_int(3, kept_per_skill));
    return stmt->run();
}

}  // namespace

Result<bool> present(sqlite3* db) {
    auto stmt = Statement::prepare(db, sql::notes::table_present);
    LUMENVINE_TRY(stmt);
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    std::int64_t count = 0;
    // A missing row or an unreadable count counts as no table.
    return *row && stmt->read_int64(0, count) && count > 0;
}

Status wipe(sqlite3* db) {
    auto table = present(db);
    LUMENVINE_TRY(table);
    if (!*table) {
        return {};
    }
    auto stmt = Statement::prepare(db, sql::notes::wipe);
    LUMENVINE_TRY(stmt);
    return stmt->run();
}

Status keep_replaced(sqlite3* db, const FieldCipher& cipher, std::string_view skill_id,
                     std::string_view next, std::string_view now) {
    auto table = present(db);
    LUMENVINE_TRY(table);
    if (!*table) {
        return {};  // nowhere to keep it before the first unlock
    }
    std::string current;
    {
        auto stmt = Statement::prepare(db, sql::notes::current_notes);
        LUMENVINE_TRY(stmt);
        LUMENVINE_TRY(stmt->bind_text(1, skill_id));
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        std::span<const std::uint8_t> envelope;
        // A missing skill, notes that are not a blob (such as NULL), or notes that fail to open
        // all keep nothing and raise no error.
        if (!*row || !stmt->read_blob(0, envelope) ||
            !cipher.open_into(sealed_address<Skill>(skill_id, skill_notes), envelope, current)) {
            return {};
        }
    }
    // Empty or unchanged notes make no version, and the opened text is still wiped.
    if (current.empty() || current == next) {
        secure_wipe(current);
        return {};
    }
    auto id = new_uuid_v4();
    LUMENVINE_TRY(id);
    auto sealed = cipher.seal(version_address(*id), current);
    // The text is wiped before the seal result is checked, so it is wiped on the failure path too.
    secure_wipe(current);
    LUMENVINE_TRY(sealed);
    auto insert = Statement::prepare(db, sql::notes::add_version);
    LUMENVINE_TRY(insert);
    LUMENVINE_TRY(insert->bind_text(1, *id));
    LUMENVINE_TRY(insert->bind_text(2, skill_id));
    LUMENVINE_TRY(insert->bind_text(3, now));
    LUMENVINE_TRY(insert->bind_blob(4, *sealed));
    LUMENVINE_TRY(insert->run());
    // Pruning runs after the insert, so the new version counts among the newest.
    return prune(db, skill_id);
}

Result<std::vector<NoteVersion>> list(sqlite3* db, const FieldCipher& cipher,
                                      std::string_view skill_id) {
    {
        auto exists = Statement::prepare(db, sql::count_skill);
        LUMENVINE_TRY(exists);
        LUMENVINE_TRY(exists->bind_text(1, skill_id));
        auto row = exists->step();
        LUMENVINE_TRY(row);
        std::int64_t count = 0;
        // The skill is checked before the table, so an unknown skill is NotFound even before the
        // first unlock.
        if (!*row || !exists->read_int64(0, count) || count == 0) {
            return fail(AppError::not_found(std::string(skill_id)));
        }
    }
    auto table = present(db);
    LUMENVINE_TRY(table);
    if (!*table) {
        return std::vector<NoteVersion>();
    }
    auto stmt = Statement::prepare(db, sql::notes::versions_of_skill);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, skill_id));
    std::vector<NoteVersion> versions;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return versions;
        }
        NoteVersion& version = versions.emplace_back();
        std::span<const std::uint8_t> envelope;
        if (!stmt->read_text(0, version.id) || !stmt->read_text(1, version.saved_at)) {
            return fail(stmt->mismatch_error(0, "a notes version"));
        }
        if (!stmt->read_blob(2, envelope) ||
            !cipher.open_into(version_address(version.id), envelope, version.notes)) {
            versions.pop_back();  // damaged: the others still show
        }
    }
}

Status restore(sqlite3* db, const FieldCipher& cipher, std::string_view version_id) {
    auto table = present(db);
    LUMENVINE_TRY(table);
    if (!*table) {
        return fail(AppError::not_found(std::string(version_id)));
    }
    // One transaction holds the read, the kept version and the new notes, so they are committed
    // together.
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    std::string skill_id;
    std::string text;
    {
        auto stmt = Statement::prepare(db, sql::notes::version);
        LUMENVINE_TRY(stmt);
        LUMENVINE_TRY(stmt->bind_text(1, version_id));
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row || !stmt->read_text(0, skill_id)) {
            return fail(AppError::not_found(std::string(version_id)));
        }
        std::span<const std::uint8_t> envelope;
        if (!stmt->read_blob(1, envelope) ||
            !cipher.open_into(version_address(version_id), envelope, text)) {
            // Unlike list, which skips a damaged version, restore reports it as an integrity
            // failure.
            return fail(integrity_error(version_address(version_id)));
        }
    }
    const std::string now = now_timestamp();
    // The version's text is passed as `next`, so notes that already equal it add no version.
    LUMENVINE_TRY(keep_replaced(db, cipher, skill_id, text, now));
    auto sealed = cipher.seal(sealed_address<Skill>(skill_id, skill_notes), text);
    secure_wipe(text);
    LUMENVINE_TRY(sealed);
    auto update = Statement::prepare(db, sql::notes::set_notes);
    LUMENVINE_TRY(update);
    LUMENVINE_TRY(update->bind_blob(1, *sealed));
    LUMENVINE_TRY(update->bind_text(2, now));
    LUMENVINE_TRY(update->bind_text(3, skill_id));
    LUMENVINE_TRY(update->run());
    return transaction->commit();
}

}  // namespace lumenvine::note_versions

#undef LUMENVINE_TRY
