/*
 * Shared fixture for the database tests. DatabaseTest opens a Database on a file in a fresh
 * temporary directory before each test and offers helpers that create categories and skills.
 * RawConnection opens a second plain SQLite connection to the same file for planting or inspecting
 * rows. sealed_sql builds blob literals of values sealed with the test cipher, so that planted
 * rows pass the Database's checks.
 */
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "support/field_cipher.hpp"
#include "support/files.hpp"

namespace lumenvine::test {

// A second, plain connection to the same file, for looking behind the Database's back.
class RawConnection {
public:
    // A failure to open throws, which ends the test with the path in the message.
    explicit RawConnection(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + file.string());
        }
        // The five-second busy timeout lets this connection wait for the Database's connection to
        // release its locks instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawConnection() { sqlite3_close(db_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Runs SQL; returns the engine's message, or "" on success.
    std::string exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
            return "";
        }
        // The message is copied out before sqlite3_free releases it; "?" is returned when the
        // engine gave none.
        std::string text = message != nullptr ? message : "?";
        sqlite3_free(message);
        return text;
    }

    // The first column of every row, as text ("NULL" for null).
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> values;
        sqlite3_stmt* stmt = nullptr;
        // sqlite3_prepare_v2 compiles only the first statement of sql; a prepare error throws with
        // the engine's message.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        // Stepping stops at done or at any error, and either way the rows read so far are
        // returned.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(stmt, 0);
            values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
        }
        sqlite3_finalize(stmt);
        return values;
    }

private:
    sqlite3* db_ = nullptr;
};

// A SQL blob literal X'...' of `text` sealed for its place under the test cipher, for rows planted
// behind the Database's back.
inline std::string sealed_sql(std::string_view table, std::string_view id, std::string_view column,
                              std::string_view text) {
    // Seals for the place given as table, id and column, which must match the cell where the
    // literal is planted.
    const auto sealed = test_cipher().seal({table, id, column}, text).value();
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string literal = "X'";
    for (const std::uint8_t byte : sealed) {
        // High nibble first, then low, so the byte 0x3F becomes "3F".
        literal += digits[byte >> 4];
        literal += digits[byte & 0x0f];
    }
    return literal + "'";
}

// A database in its own temporary directory.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed open stops the test in SetUp and shows the error's debug text.
        auto opened = Database::open(file());
        ASSERT_TRUE(opened.has_value()) << opened.error().debug();
        // Holding the Database by pointer lets tests reset db_ to close it and then reopen the
        // file.
        db_ = std::make_unique<Database>(std::move(*opened));
    }

    [[nodiscard]] std::filesystem::path file() const { return dir_.path() / "lumenvine.db"; }
    [[nodiscard]] const Database& db() const { return *db_; }

    SkillCategory make_category(const std::string& name) {
        auto created =
            db_->create_category(test::test_cipher(), {name, std::nullopt, std::nullopt});
        EXPECT_TRUE(created.has_value()) << created.error().display();
        // On failure the expectation records it and an empty record is returned so the test can go
        // on.
        return created.value_or(SkillCategory{});
    }

    // level and target_level default to 1 and 5; the two optional fields are left unset.
    Skill make_skill(const std::string& category_id, const std::string& name, int level = 1,
                     int target_level = 5) {
        auto created =
            db_->create_skill(test::test_cipher(),
                              {category_id, name, level, std::nullopt, target_level, std::nullopt});
        EXPECT_TRUE(created.has_value()) << created.error().display();
        return created.value_or(Skill{});
    }

    // dir_ is declared before db_, so db_ is destroyed first and the Database closes before dir_
    // goes away.
    test::TempDir dir_;
    std::unique_ptr<Database> db_;
};

}  // namespace lumenvine::test
