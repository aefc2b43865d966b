#include "db/sqlite.hpp"

#include <limits>

#include "db/sql.hpp"

namespace lumenvine::sqlite {
namespace {

// Wording for values that are not the engine's own failures. The code marks them as a type
// mismatch so the debug form tells them apart from engine errors.
AppError column_error(sqlite3_stmt* stmt, int column, std::string_view problem) {
    // The engine can answer null for a column name, so "?" stands in. A text value in column 2,
    // named "level", read as an int64 gives "column 2 (level) holds text, expected a 64-bit
    // integer".
    const char* name = sqlite3_column_name(stmt, column);
    return AppError::database(SQLITE_MISMATCH, "column " + std::to_string(column) + " (" +
                                                   (name != nullptr ? name : "?") + ") " +
                                                   std::string(problem));
}

// Any code other than the four storage classes, SQLITE_NULL included, is reported as "NULL".
std::string_view type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "an integer";
        case SQLITE_FLOAT:
            return "a real";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "a blob";
        default:
            return "NULL";
    }
}

// A writer waits this long for another connection's write lock on the file before it gives up.
constexpr int busy_timeout_ms = 5000;

// NOMUTEX opens the connection in multi-thread mode, so one connection must not be used by two
// threads at the same time.
int open_flags(const OpenOptions& options) {
    int flags = SQLITE_OPEN_NOMUTEX;
    flags |= options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    flags |= options.create ? SQLITE_OPEN_CREATE : 0;
    flags |= options.uri ? SQLITE_OPEN_URI : 0;
    return flags;
}

}  // namespace

Result<ConnectionHandle> open_connection(const std::filesystem::path& name,
                                         const OpenOptions& options) {
    const std::string& file_name = name.native();
    // A NUL would end the C string early, and the engine would open a shorter name than the one
    // asked for, so such a path is refused before the open.
    if (const auto nul = file_name.find('\0'); nul != std::string::npos) {
        return fail(AppError::database(
            SQLITE_CANTOPEN,
            "database path contains a NUL byte at position " + std::to_string(nul)));
    }
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(file_name.c_str(), &raw, open_flags(options), nullptr);
    // sqlite3_open_v2 can hand back a handle even when it fails. That handle carries the error
    // message and still has to be closed.
    ConnectionHandle db(raw);  // closes on every failure path below
    if (opened != SQLITE_OK) {
        // A null handle means the engine could not even allocate one, so only the code's generic
        // text from sqlite3_errstr is available.
        if (!db) {
            return fail(AppError::database(opened, sqlite3_errstr(opened)));
        }
        return fail(engine_error(db.get()));
    }
    // With extended codes on, engine_error reports the precise constraint or I/O code instead of
    // only its primary code.
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), busy_timeout_ms);
    // Any batch that fails drops `db` on return, and that closes the half-configured connection.
    if (options.wal) {
        if (auto status = execute_batch(db.get(), sql::wal_journal); !status) {
            return fail(std::move(status.error()));
        }
    }
    if (options.record_pragmas) {
        for (const std::string_view pragmas : {sql::foreign_keys, sql::privacy_pragmas}) {
            if (auto status = execute_batch(db.get(), pragmas); !status) {
                return fail(std::move(status.error()));
            }
        }
    }
    return db;
}

AppError engine_error(sqlite3* db) {
    return AppError::database(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

Status execute_batch(sqlite3* db, std::string_view sql) {
    // sqlite3_exec needs a terminated text; callers pass fixed literals, copied to be safe.
    const std::string text(sql);
    // No callback and no error string are asked for: the message is read back through
    // sqlite3_errmsg in engine_error.
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        return fail(engine_error(db));
    }
    return {};
}

// Passing the size means the view needs no terminator. The tail is not asked for, so only the
// first statement in the text is compiled.
Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        // On failure `stmt` is normally null, and finalizing a null pointer does nothing.
        sqlite3_finalize(stmt);
        return fail(engine_error(db));
    }
    return Statement(db, stmt);
}

Status Statement::bind_text(int index, std::string_view value) {
    // The bound bytes are only read during this call's steps, so no copy is needed. A null
    // pointer would bind SQL NULL, so an empty view is bound through a real empty text.
    const char* bytes = value.data() != nullptr ? value.data() : "";
    // Parameter indexes start at 1, as in "?1". An index out of range fails with SQLITE_RANGE and
    // comes back as a Database error.
    if (sqlite3_bind_text64(stmt_.get(), index, bytes, value.size(), SQLITE_STATIC, SQLITE_UTF8) !=
        SQLITE_OK) {
        return fail(engine_error(db_));
    }
    return {};
}

Status Statement::bind_int(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) {
        return fail(engine_error(db_));
    }
    return {};
}

Status Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
    // An empty blob is still a blob, never SQL NULL.
    static constexpr std::uint8_t empty = 0;
    const void* bytes = value.empty() ? &empty : value.data();
    // SQLITE_STATIC keeps only the pointer, so the caller's bytes must stay valid until the
    // statement is stepped, rebound or reset.
    if (sqlite3_bind_blob64(stmt_.get(), index, bytes, value.size(), SQLITE_STATIC) != SQLITE_OK) {
        return fail(engine_error(db_));
    }
    return {};
}

Status Statement::bind_blob_copy(int index, std::span<const std::uint8_t> value) {
    static constexpr std::uint8_t empty = 0;
    const void* bytes = value.empty() ? &empty : value.data();
    // SQLITE_TRANSIENT makes the engine copy the bytes before this call returns.
    if (sqlite3_bind_blob64(stmt_.get(), index, bytes, value.size(), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        return fail(engine_error(db_));
    }
    return {};
}

Status Statement::bind_column(int index, const Statement& from, int column) {
    // The value is copied together with its type, NULL included, so `from` may step on or be
    // finalized afterwards.
    if (sqlite3_bind_value(stmt_.get(), index, sqlite3_column_value(from.stmt_.get(), column)) !=
        SQLITE_OK) {
        return fail(engine_error(db_));
    }
    return {};
}

// Any result other than a row or done ends as an engine error, for example SQLITE_BUSY once the
// busy timeout has run out, or a constraint failure.
Result<bool> Statement::step() {
    switch (sqlite3_step(stmt_.get())) {
        case SQLITE_ROW:
            return true;
        case SQLITE_DONE:
            return false;
        default:
            return fail(engine_error(db_));
    }
}

// Any rows produced are stepped past and discarded. The first error ends the loop and is returned.
Status Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) {
            return fail(std::move(row.error()));
        }
        if (!*row) {
            return {};
        }
    }
}

bool Statement::read_text(int column, std::string_view& out) const {
    // The type is checked first, so an integer or blob is never converted to text by
    // sqlite3_column_text.
    if (sqlite3_column_type(stmt_.get(), column) != SQLITE_TEXT) {
        return false;
    }
    const auto* bytes = sqlite3_column_text(stmt_.get(), column);
    // The size is read after the pointer, so it counts the bytes of the text just fetched.
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column));
    // Zero-length text may come back as a null pointer.
    out = bytes == nullptr ? std::string_view()
                           : std::string_view(reinterpret_cast<const char*>(bytes), size);
    return true;
}

bool Statement::read_blob(int column, std::span<const std::uint8_t>& out) const {
    if (sqlite3_column_type(stmt_.get(), column) != SQLITE_BLOB) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_.get(), column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column));
    // A zero-length blob can come back as a null pointer, and it is then read as an empty span.
    out = bytes == nullptr ? std::span<const std::uint8_t>() : std::span(bytes, size);
    return true;
}

bool Statement::read_text(int column, std::string& out) const {
    std::string_view text;
    if (!read_text(column, text)) {
        return false;
    }
    // The text is copied, so `out` stays valid after the next step, unlike the view.
    out.assign(text);
    return true;
}

bool Statement::read_int64(int column, std::int64_t& out) const {
    // A REAL or TEXT value is refused even when it holds a whole number.
    if (sqlite3_column_type(stmt_.get(), column) != SQLITE_INTEGER) {
        return false;
    }
    out = static_cast<std::int64_t>(sqlite3_column_int64(stmt_.get(), column));
    return true;
}

bool Statement::read_real(int column, double& out) const {
    const int type = sqlite3_column_type(stmt_.get(), column);
    // An integer is converted to a double, so a stored 3 reads as 3.0.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
        return false;
    }
    out = sqlite3_column_double(stmt_.get(), column);
    return true;
}

bool Statement::read_int32(int column, std::int32_t& out) const {
    if (sqlite3_column_type(stmt_.get(), column) != SQLITE_INTEGER) {
        return false;
    }
    const sqlite3_int64 value = sqlite3_column_int64(stmt_.get(), column);
    // For example, 3000000000 is above 2147483647, so the read answers false without touching
    // `out`.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

AppError Statement::mismatch_error(int column, std::string_view expected) const {
    const int type = sqlite3_column_type(stmt_.get(), column);
    // Among the readers here, only read_int32 refuses an integer, so this branch reports a range
    // miss, for example "column 1 (count) holds 3000000000, outside the range of a 32-bit
    // integer".
    if (type == SQLITE_INTEGER && expected != "text") {
        return column_error(stmt_.get(), column,
                            "holds " + std::to_string(sqlite3_column_int64(stmt_.get(), column)) +
                                ", outside the range of " + std::string(expected));
    }
    return column_error(
        stmt_.get(), column,
        "holds " + std::string(type_name(type)) + ", expected " + std::string(expected));
}

// The four Result readers wrap the fast readers and turn their false into mismatch_error's
// message.
Result<std::string> Statement::text(int column) const {
    std::string out;
    if (!read_text(column, out)) {
        return fail(mismatch_error(column, "text"));
    }
    return out;
}

Result<std::int32_t> Statement::int32(int column) const {
    std::int32_t out = 0;
    if (!read_int32(column, out)) {
        return fail(mismatch_error(column, "a 32-bit integer"));
    }
    return out;
}

Result<std::int64_t> Statement::int64(int column) const {
    std::int64_t out = 0;
    if (!read_int64(column, out)) {
        return fail(mismatch_error(column, "a 64-bit integer"));
    }
    return out;
}

Result<double> Statement::real(int column) const {
    double out = 0;
    if (!read_real(column, out)) {
        return fail(mismatch_error(column, "a number"));
    }
    return out;
}

Result<Transaction> Transaction::begin(sqlite3* db) {
    if (auto begun = execute_batch(db, sql::begin_transaction); !begun) {
        return fail(std::move(begun.error()));
    }
    return Transaction(db);
}

// db_ is cleared only on success. After a failed commit, for example SQLITE_BUSY, the destructor
// still rolls back.
Status Transaction::commit() {
    auto committed = execute_batch(db_, sql::commit_transaction);
    if (committed) {
        db_ = nullptr;
    }
    return committed;
}

Transaction::~Transaction() {
    // After some failures (a full disk, an I/O error) the engine has already rolled back.
    if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
        // The result is ignored because a destructor has no way to report it.
        sqlite3_exec(db_, sql::rollback_transaction.data(), nullptr, nullptr, nullptr);
    }
}

}  // namespace lumenvine::sqlite
