#pragma once

// Internal to the db module: RAII for the engine's handles and strict column reading.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "errors/app_error.hpp"

namespace lumenvine::sqlite {

struct CloseConnection {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using ConnectionHandle = std::unique_ptr<sqlite3, CloseConnection>;

// How a connection is opened. Every one also gets the engine's extended result codes and a busy
// timeout; the pragmas are a connection's own, so each that writes records asks for them.
struct OpenOptions {
    bool read_only = false;
    bool create = false;  // make the file when it is missing
    bool uri = false;     // the name may be a file: URI (a VFS of the tests' choosing)
    // Switch the file to write-ahead logging, so a database image is read beside the app's writes.
    // Not for a database image in memory, which keeps its rollback journal.
    bool wal = false;
    // Foreign keys on; freed content overwritten and temporary data kept in memory.
    bool record_pragmas = false;
};

// The one way the module opens a connection (":memory:" for an image of its own). Database for
// a name with a NUL byte, a file that does not open, or a pragma that fails.
[[nodiscard]] Result<ConnectionHandle> open_connection(const std::filesystem::path& name,
                                                       const OpenOptions& options);

// The engine's last error on this connection, as the Database variant.
[[nodiscard]] AppError engine_error(sqlite3* db);

// Runs a multi-statement text; the first failing statement ends it with its error.
[[nodiscard]] Status execute_batch(sqlite3* db, std::string_view sql);

// One prepared statement, finalized when it goes out of scope.
class Statement {
public:
    [[nodiscard]] static Result<Statement> prepare(sqlite3* db, std::string_view sql);

    [[nodiscard]] Status bind_text(int index, std::string_view value);
    [[nodiscard]] Status bind_int(int index, std::int64_t value);
    // The bytes must outlive the statement's steps (bound without a copy).
    [[nodiscard]] Status bind_blob(int index, std::span<const std::uint8_t> value);
    // The engine keeps its own copy, so the bytes may go before the step.
    [[nodiscard]] Status bind_blob_copy(int index, std::span<const std::uint8_t> value);
    // Column `column` of `from`'s current row, its type and all.
    [[nodiscard]] Status bind_column(int index, const Statement& from, int column);

    // true when a row is ready, false when the statement has finished.
    [[nodiscard]] Result<bool> step();
    // Steps to completion, for statements that return no rows.
    [[nodiscard]] Status run();
    // Ready to run again; the next binds replace the old values.
    void reset() noexcept { sqlite3_reset(stmt_.get()); }
    // Every parameter back to NULL (reset keeps the last values).
    void clear_bindings() noexcept { sqlite3_clear_bindings(stmt_.get()); }

    [[nodiscard]] int column_count() const noexcept { return sqlite3_column_count(stmt_.get()); }

    // Strict readers: the value must have the column's own type (text, integer; a double also
    // accepts an integer), and integers must fit the target type.
    [[nodiscard]] Result<std::string> text(int column) const;
    [[nodiscard]] Result<std::int32_t> int32(int column) const;
    [[nodiscard]] Result<std::int64_t> int64(int column) const;
    [[nodiscard]] Result<double> real(int column) const;

    // Fast forms for list reads: fill `out` and answer false on a type or range mismatch;
    // mismatch_error() then describes it.
    [[nodiscard]] bool read_text(int column, std::string& out) const;
    // The view lasts until the next step.
    [[nodiscard]] bool read_text(int column, std::string_view& out) const;
    // A blob column only; the view lasts until the next step.
    [[nodiscard]] bool read_blob(int column, std::span<const std::uint8_t>& out) const;
    [[nodiscard]] bool read_int32(int column, std::int32_t& out) const;
    [[nodiscard]] bool read_int64(int column, std::int64_t& out) const;
    // A double also accepts an integer.
    [[nodiscard]] bool read_real(int column, double& out) const;
    [[nodiscard]] AppError mismatch_error(int column, std::string_view expected) const;

private:
    struct Finalize {
        void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
    };

    Statement(sqlite3* db, sqlite3_stmt* stmt) noexcept : db_(db), stmt_(stmt) {}

    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// One write transaction (BEGIN IMMEDIATE). One that goes out of scope uncommitted is rolled
// back, so every early return leaves the file as it was.
class Transaction {
public:
    [[nodiscard]] static Result<Transaction> begin(sqlite3* db);

    Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    [[nodiscard]] Status commit();

private:
    explicit Transaction(sqlite3* db) noexcept : db_(db) {}

    sqlite3* db_;  // null once committed
};

}  // namespace lumenvine::sqlite
