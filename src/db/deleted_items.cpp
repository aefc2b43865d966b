/*
 * Undoable deletes: moves a deleted category, skill or practice session, with its related rows,
 * into kept tables, and can put it back. keep_and_delete_within does the delete. It writes a
 * deleted_items row, runs the Kept descriptor's copy statements in order, then deletes the live
 * row. restore checks that the parent is live, keeps the skill's current notes as a version, runs
 * the bring-back statements and drops the item row last. Every statement here gets the item id
 * (or, for purge, the cutoff) as ?1 through run and count.
 */
#include "db/deleted_items.hpp"

#include <array>
#include <span>

#include "base/wipe.hpp"
#include "db/deleted_items_sql.hpp"
#include "db/identity.hpp"
#include "db/note_versions.hpp"
#include "db/note_versions_sql.hpp"
#include "db/practice_sql.hpp"
#include "db/requirements_sql.hpp"
#include "db/sealed_address.hpp"
#include "db/sql.hpp"
#include "db/sqlite.hpp"
#include "errors/error_texts.hpp"

namespace lumenvine::deleted_items {
namespace {

using sqlite::Statement;

// Runs a statement whose parameters are ?1 (the id) and any more given.
Status run(sqlite3* db, std::string_view sql, std::string_view id) {
    // Only ?1 is bound, so each statement passed here has that as its sole parameter, the purge
    // cutoff included.
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, id));
    return stmt->run();
}

// Reads the first column of the first row. A query that yields no row counts as 0. The COUNT(*)
// texts used here always yield one row.
Result<std::int64_t> count(sqlite3* db, std::string_view sql, std::string_view id) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, id));
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    if (!*row) {
        return 0;
    }
    return stmt->int64(0);
}

// Drops any earlier entry for the id first, so its old kept rows go with it. Then it records the
// kind, the time and the skill count that list shows.
Status add_item(sqlite3* db, std::string_view id, std::string_view kind, std::int64_t skills) {
    LUMENVINE_TRY(run(db, sql::deleted::forget_item, id));
    const std::string deleted_at = now_timestamp();  // bound without a copy: outlives the step
    auto stmt = Statement::prepare(db, sql::deleted::add_item);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, id));
    LUMENVINE_TRY(stmt->bind_text(2, kind));
    LUMENVINE_TRY(stmt->bind_text(3, deleted_at));
    LUMENVINE_TRY(stmt->bind_int(4, skills));
    return stmt->run();
}

// True only when a row comes back, its value reads as an integer and that value is above zero; a
// read mismatch counts as absent.
Result<bool> tables_present(sqlite3* db) {
    auto stmt = Statement::prepare(db, sql::deleted::tables_present);
    LUMENVINE_TRY(stmt);
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    std::int64_t count = 0;
    return *row && stmt->read_int64(0, count) && count > 0;
}

// One kind of delete. kind names the deleted_items row, and exists gates the whole delete. keep
// copies each related table aside, in order. remove deletes the live row. count_skills, empty for
// every kind but categories, fills the skills column.
struct Kept {
    std::string_view kind;
    std::string_view exists;
    std::span<const std::string_view> keep;
    std::string_view remove;
    std::string_view count_skills;
};

// The category row first, then its skills, then the history found through a join on those skills.
// Each copy reads live rows that remove has not yet taken away.
constexpr std::array keep_category_rows{
    sql::deleted::keep_category,           sql::deleted::keep_category_skills,
    sql::deleted::keep_category_history,   sql::notes::keep_of_category,
    sql::requirements::keep_of_category,   sql::practice::keep_of_category,
    sql::practice::keep_plans_of_category, sql::practice::keep_skips_of_category};
constexpr std::array keep_skill_rows{
    sql::deleted::keep_skill,          sql::deleted::keep_skill_history,
    sql::notes::keep_of_skill,         sql::requirements::keep_of_skill,
    sql::practice::keep_of_skill,      sql::practice::keep_plan_of_skill,
    sql::practice::keep_skips_of_skill};
constexpr std::array keep_practice_rows{sql::practice::keep_session};
// Only a category counts its skills; a skill or a session records 0.
constexpr Kept kept_category{"category", sql::deleted::category_exists, keep_category_rows,
                             sql::deleted::delete_category, sql::deleted::skills_of_category};
constexpr Kept kept_skill{
    "skill", sql::deleted::skill_exists, keep_skill_rows, sql::deleted::delete_skill, {}};
constexpr Kept kept_practice{"practice",
                             sql::practice::session_exists,
                             keep_practice_rows,
                             sql::practice::delete_session,
                             {}};

// Inside the caller's transaction. A missing record is deleted as before (nothing happens) and
// leaves nothing to undo.
Status keep_and_delete_within(sqlite3* db, std::string_view id, const Kept& kept) {
    auto keeping = tables_present(db);
    LUMENVINE_TRY(keeping);
    if (!*keeping) {
        return run(db, kept.remove, id);  // no tables to keep it in yet: deleted as before
    }
    // A missing id stops here with success, before any deleted_items row is written, so nothing is
    // kept for it.
    auto present = count(db, kept.exists, id);
    LUMENVINE_TRY(present);
    if (*present == 0) {
        return {};
    }
    std::int64_t skills = 0;
    if (!kept.count_skills.empty()) {
        auto counted = count(db, kept.count_skills, id);
        LUMENVINE_TRY(counted);
        skills = *counted;
    }
    // The item row goes in before the copies, which name it in their item_id column.
    LUMENVINE_TRY(add_item(db, id, kept.kind, skills));
    for (const std::string_view sql : kept.keep) {
        LUMENVINE_TRY(run(db, sql, id));
    }
    // The live delete comes last, because every copy above reads the rows it takes away.
    return run(db, kept.remove, id);
}

// Its own transaction around the work; any failure returns before commit is reached.
Status keep_and_delete(sqlite3* db, std::string_view id, const Kept& kept) {
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    LUMENVINE_TRY(keep_and_delete_within(db, id, kept));
    return transaction->commit();
}

}  // namespace

Status delete_category(sqlite3* db, std::string_view id) {
    return keep_and_delete(db, id, kept_category);
}

Status delete_skill(sqlite3* db, std::string_view id) {
    return keep_and_delete(db, id, kept_skill);
}

Status delete_practice(sqlite3* db, std::string_view id) {
    return keep_and_delete(db, id, kept_practice);
}

// No transaction of their own: the caller's transaction spans several deletes.
Status delete_category_within(sqlite3* db, std::string_view id) {
    return keep_and_delete_within(db, id, kept_category);
}

Status delete_skill_within(sqlite3* db, std::string_view id) {
    return keep_and_delete_within(db, id, kept_skill);
}

// Columns 0 to 3 fill the entry. Column 4 is the sealed name and column 5 the id it was sealed
// for. The rows come newest first, as the list statement orders them.
Result<std::vector<DeletedEntry>> list(sqlite3* db, const FieldCipher& cipher) {
    auto stmt = Statement::prepare(db, sql::deleted::list);
    LUMENVINE_TRY(stmt);
    std::vector<DeletedEntry> entries;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return entries;
        }
        DeletedEntry& entry = entries.emplace_back();
        std::span<const std::uint8_t> name;
        if (!stmt->read_text(0, entry.id) || !stmt->read_text(1, entry.kind) ||
            !stmt->read_text(2, entry.deleted_at) || !stmt->read_int64(3, entry.skills)) {
            return fail(stmt->mismatch_error(0, "a deleted item"));
        }
        // A practice session is named by its skill, at the skill's own place.
        std::string_view named_id;
        if (!stmt->read_text(5, named_id)) {
            return fail(stmt->mismatch_error(5, "text"));
        }
        // For a category the address is its own name column. Otherwise it is a skill's name
        // column, since for a session column 5 holds the skill's id. A session of skill S opens at
        // S's name address.
        const FieldAddress address =
            entry.kind == "category"
                ? sealed_address<SkillCategory>(named_id, sealed_column<SkillCategory>("name"))
                : sealed_address<Skill>(named_id, sealed_column<Skill>("name"));
        const bool has_name = stmt->read_blob(4, name);
        // The entry was already appended, so it stays in the list without its name being set.
        if (!has_name && entry.kind == "practice") {
            continue;  // its skill is gone for good: no name to show
        }
        // Any other missing or unopenable name fails the whole list, with an integrity error for
        // that address.
        if (!has_name || !cipher.open_into(address, name, entry.name)) {
            return fail(integrity_error(address));
        }
    }
}

// The kind is looked up only to tell an unknown id apart; its value is not read.
Status forget(sqlite3* db, std::string_view id) {
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    auto kind = Statement::prepare(db, sql::deleted::item_kind);
    LUMENVINE_TRY(kind);
    LUMENVINE_TRY(kind->bind_text(1, id));
    auto found = kind->step();
    LUMENVINE_TRY(found);
    if (!*found) {
        return fail(AppError::not_found(std::string(id)));
    }
    // The kept rows go with their item (ON DELETE CASCADE); secure_delete overwrites them.
    LUMENVINE_TRY(run(db, sql::deleted::forget_item, id));
    return transaction->commit();
}

// A kept skill that is somehow there again (a restored backup) takes the kept notes; the notes it
// holds now are kept as a version first.
Status keep_notes_replaced_by(sqlite3* db, const FieldCipher& cipher, std::string_view id) {
    // The rows come from kept_skill_notes for this item. Every version written in one call shares
    // the timestamp `now`. The opened text is reused across rows and wiped once the rows run out.
    auto stmt = Statement::prepare(db, sql::notes::kept_skill_notes);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, id));
    const std::string now = now_timestamp();
    std::string skill_id;
    std::string kept;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            secure_wipe(kept);
            return {};
        }
        std::span<const std::uint8_t> envelope;
        if (!stmt->read_text(0, skill_id)) {
            return fail(stmt->mismatch_error(0, "text"));
        }
        if (!stmt->read_blob(1, envelope) ||
            !cipher.open_into(sealed_address<Skill>(skill_id, sealed_column<Skill>("notes")),
                              envelope, kept)) {
            kept.clear();  // unreadable: whatever the skill holds now differs from it
        }
        // Gets the skill id and the kept text the skill is about to take back.
        LUMENVINE_TRY(note_versions::keep_replaced(db, cipher, skill_id, kept, now));
    }
}

// A kept session comes back only to its skill.
Status require_kept_session_skill(sqlite3* db, std::string_view id) {
    // NotFound when the item has no kept session row. RequestRefused when that session's skill is
    // not live, so a session never comes back without its skill.
    auto stmt = Statement::prepare(db, sql::practice::kept_session_skill);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, id));
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    std::string skill_id;
    if (!*row || !stmt->read_text(0, skill_id)) {
        return fail(AppError::not_found(std::string(id)));
    }
    auto present = count(db, sql::practice::skill_exists, skill_id);
    LUMENVINE_TRY(present);
    if (*present == 0) {
        return fail(AppError::request_refused(error_text(ErrorText::skill_missing)));
    }
    return {};
}

// Every check runs before any row moves, and each failure returns before commit.
Status restore(sqlite3* db, const FieldCipher& cipher, std::string_view id) {
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    auto kind = Statement::prepare(db, sql::deleted::item_kind);
    LUMENVINE_TRY(kind);
    LUMENVINE_TRY(kind->bind_text(1, id));
    auto found = kind->step();
    LUMENVINE_TRY(found);
    std::string kind_text;
    if (!*found || !kind->read_text(0, kind_text)) {
        return fail(AppError::not_found(std::string(id)));
    }
    // A skill needs its category live. The category id is read from the skill's own kept row
    // (item_id = id = ?1) and counted in skill_categories.
    if (kind_text == "skill") {
        auto category = Statement::prepare(db, sql::deleted::skill_category);
        LUMENVINE_TRY(category);
        LUMENVINE_TRY(category->bind_text(1, id));
        auto row = category->step();
        LUMENVINE_TRY(row);
        std::string category_id;
        if (!*row || !category->read_text(0, category_id)) {
            return fail(AppError::not_found(std::string(id)));
        }
        auto present = count(db, sql::deleted::category_exists, category_id);
        LUMENVINE_TRY(present);
        if (*present == 0) {
            return fail(AppError::category_deleted());
        }
    }
    if (kind_text == "practice") {
        LUMENVINE_TRY(require_kept_session_skill(db, id));
    }
    // Runs before the skills come back, while the live skill still holds the notes that the ON
    // CONFLICT update of bring_back_skills will overwrite.
    LUMENVINE_TRY(keep_notes_replaced_by(db, cipher, id));
    // Parents before children: categories, skills, then history, notes, requirements, sessions,
    // plans and skips. forget_item is last because dropping the item row drops the kept rows these
    // statements read.
    for (const std::string_view sql :
         {sql::deleted::bring_back_categories, sql::deleted::bring_back_skills,
          sql::deleted::bring_back_history, sql::notes::bring_back, sql::requirements::bring_back,
          sql::requirements::hand_over, sql::practice::bring_back, sql::practice::bring_back_plans,
          sql::practice::bring_back_skips, sql::deleted::forget_item}) {
        LUMENVINE_TRY(run(db, sql, id));
    }
    return transaction->commit();
}

// Drops entries whose deleted_at compares below cutoff, as SQLite compares the stored texts.
Status purge_before(sqlite3* db, std::string_view cutoff) {
    return run(db, sql::deleted::purge, cutoff);
}

// Succeeds without work on a file that has no kept tables yet.
Status wipe(sqlite3* db) {
    auto present = tables_present(db);
    LUMENVINE_TRY(present);
    if (!*present) {
        return {};
    }
    return sqlite::execute_batch(db, sql::deleted::wipe);
}

}  // namespace lumenvine::deleted_items

#undef LUMENVINE_TRY
