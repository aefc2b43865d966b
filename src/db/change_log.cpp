/*
 * Reads the change log that SQLite triggers keep for the category and skill tables. Every reader
 * first asks present, because a file whose migrations have not run has no log tables: revision
 * then reports {0, 0} and forget does nothing. changed_since turns each log row into a
 * ChangedRecord, mapping the stored table name to a RecordKind.
 */
#include "db/change_log.hpp"

#include "db/change_log_sql.hpp"
#include "db/sql.hpp"
#include "db/sqlite.hpp"

namespace lumenvine::change_log {

using sqlite::Statement;

namespace {

// COUNT(*) always gives one row, so false here means only that the change_revision table does not
// exist yet.
Result<bool> present(sqlite3* db) {
    auto stmt = Statement::prepare(db, sql::change_log::present);
    if (!stmt) {
        return fail(std::move(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return fail(std::move(row.error()));
    }
    std::int64_t tables = 0;
    return *row && stmt->read_int64(0, tables) && tables > 0;
}

}  // namespace

Result<Revision> revision(sqlite3* db) {
    auto there = present(db);
    if (!there) {
        return fail(std::move(there.error()));
    }
    if (!*there) {
        return Revision{};
    }
    auto stmt = Statement::prepare(db, sql::change_log::revision);
    if (!stmt) {
        return fail(std::move(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return fail(std::move(row.error()));
    }
    if (!*row) {
        // Schema creation inserts the row with id 1, so a missing row is reported as a database
        // error rather than treated as revision 0.
        return fail(AppError::database(SQLITE_DONE, "the change revision row is missing"));
    }
    Revision out;
    if (!stmt->read_int64(0, out.latest)) {
        return fail(stmt->mismatch_error(0, "a 64-bit integer"));
    }
    if (!stmt->read_int64(1, out.floor)) {
        return fail(stmt->mismatch_error(1, "a 64-bit integer"));
    }
    return out;
}

Result<std::vector<ChangedRecord>> changed_since(sqlite3* db, std::int64_t since) {
    auto stmt = Statement::prepare(db, sql::change_log::changed_since);
    if (!stmt) {
        return fail(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_int(1, since); !bound) {
        return fail(std::move(bound.error()));
    }
    std::vector<ChangedRecord> changed;
    std::string_view table;
    std::int64_t deleted = 0;
    // Rows come back in revision order. Each record has a single log row, so each id appears at
    // most once, at its latest change.
    for (;;) {
        auto row = stmt->step();
        if (!row) {
            return fail(std::move(row.error()));
        }
        if (!*row) {
            return changed;
        }
        // The entry is added before its columns are checked. When a check fails, the whole result
        // is dropped with the error.
        ChangedRecord& record = changed.emplace_back();
        if (!stmt->read_text(0, table)) {
            return fail(stmt->mismatch_error(0, "text"));
        }
        if (table == sql::categories_table) {
            record.kind = RecordKind::category;
        } else if (table == sql::skills_table) {
            record.kind = RecordKind::skill;
        } else {
            // Any table name other than the two record tables fails the whole read.
            return fail(stmt->mismatch_error(0, "a record table"));
        }
        if (!stmt->read_text(1, record.id)) {
            return fail(stmt->mismatch_error(1, "text"));
        }
        if (!stmt->read_int64(2, deleted)) {
            return fail(stmt->mismatch_error(2, "a 64-bit integer"));
        }
        record.deleted = deleted != 0;
    }
}

Status forget(sqlite3* db) {
    auto there = present(db);
    if (!there) {
        return fail(std::move(there.error()));
    }
    if (!*there) {
        return {};
    }
    // Both statements run as one batch: every log row is deleted and floor is set to the current
    // revision, so with revision 40 the floor becomes 40.
    return sqlite::execute_batch(db, sql::change_log::forget);
}

}  // namespace lumenvine::change_log
