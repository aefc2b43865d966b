#pragma once

// Damage done to a stored value behind the app's back, through a plain connection of its own.

#include <sqlite3.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumenvine::test {

// Flips the low bit of byte `offset` of the blob in `column` of the row `id` of `table`.
// Throws when the row or the byte is not there.
inline void flip_stored_byte(const std::filesystem::path& file, const std::string& table,
                             const std::string& column, const std::string& id, int offset) {
    struct Connection {
        sqlite3* db = nullptr;
        ~Connection() { sqlite3_close(db); }
    } connection;
    struct Statement {
        sqlite3_stmt* stmt = nullptr;
        ~Statement() { sqlite3_finalize(stmt); }
    };
    const auto check = [&](bool ok, const char* what) {
        if (!ok) {
            throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(connection.db));
        }
    };
    check(sqlite3_open(file.c_str(), &connection.db) == SQLITE_OK, "open");
    sqlite3_busy_timeout(connection.db, 5000);
    std::vector<unsigned char> value;
    {
        Statement read;
        const std::string select = "SELECT " + column + " FROM " + table + " WHERE id = ?1";
        check(
            sqlite3_prepare_v2(connection.db, select.c_str(), -1, &read.stmt, nullptr) == SQLITE_OK,
            "prepare");
        sqlite3_bind_text(read.stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(read.stmt) == SQLITE_ROW, "no such row");
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(read.stmt, 0));
        value.assign(bytes, bytes + sqlite3_column_bytes(read.stmt, 0));
    }
    value.at(static_cast<std::size_t>(offset)) ^= 0x01;
    Statement write;
    const std::string update = "UPDATE " + table + " SET " + column + " = ?1 WHERE id = ?2";
    check(sqlite3_prepare_v2(connection.db, update.c_str(), -1, &write.stmt, nullptr) == SQLITE_OK,
          "prepare");
    sqlite3_bind_blob(write.stmt, 1, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(write.stmt, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(write.stmt) == SQLITE_DONE, "update");
}

}  // namespace lumenvine::test
