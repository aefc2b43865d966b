// The one opener of SQLite connections: what each kind of connection the module opens is set to.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "support/files.hpp"

namespace lumenvine::sqlite {
namespace {

std::string pragma(sqlite3* db, const std::string& name) {
    auto stmt = Statement::prepare(db, "PRAGMA " + name);
    EXPECT_TRUE(stmt) << name;
    auto row = stmt->step();
    EXPECT_TRUE(row && *row) << name;
    std::string value;
    std::int64_t number = 0;
    if (stmt->read_text(0, value)) {
        return value;
    }
    EXPECT_TRUE(stmt->read_int64(0, number)) << name;
    return std::to_string(number);
}

TEST(OpenConnection, EachKindGetsItsJournalPragmasAndAccess) {
    struct Case {
        const char* what;
        OpenOptions options;
        bool in_memory;
        std::string journal;
        std::string record_pragmas;  // foreign keys, temp store
        bool writes;
    };
    // Each case is a connection kind together with the journal mode, "foreign_keys temp_store"
    // pair and write access it must show; temp_store 2 is memory, and an in-memory database
    // reports journal mode memory.
    const std::vector<Case> cases = {
        {"the app's connection",
         {.create = true, .uri = true, .wal = true, .record_pragmas = true},
         false,
         "wal",
         "1 2",
         true},
        {"a restore's", {.record_pragmas = true}, false, "wal", "1 2", true},
        {"a snapshot's read", {.read_only = true}, false, "wal", "0 0", false},
        {"an image in memory", {.create = true}, true, "memory", "0 0", true},
    };
    test::TempDir dir;
    const auto file = dir.path() / "lumenvine.db";
    {
        // The first connection creates the file, puts it in WAL mode and adds a table; WAL mode
        // persists in the file, so later kinds open an existing WAL database.
        auto first = open_connection(file, cases[0].options);
        ASSERT_TRUE(first) << first.error().debug();
        ASSERT_TRUE(execute_batch(first->get(), "CREATE TABLE t (x)"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = open_connection(c.in_memory ? ":memory:" : file.native(), c.options);
        ASSERT_TRUE(db) << db.error().debug();
        EXPECT_EQ(pragma(db->get(), "journal_mode"), c.journal);
        EXPECT_EQ(pragma(db->get(), "foreign_keys") + " " + pragma(db->get(), "temp_store"),
                  c.record_pragmas);
        // Every kind, even read-only and in-memory ones, gets a five-second busy timeout.
        EXPECT_EQ(pragma(db->get(), "busy_timeout"), "5000");
        const std::string table =
            "CREATE TABLE written_" + std::to_string(&c - cases.data()) + " (x)";
        EXPECT_EQ(execute_batch(db->get(), table).has_value(), c.writes);
    }
}

TEST(OpenConnection, AMissingFileIsMadeOnlyWhenAsked) {
    test::TempDir dir;
    const auto file = dir.path() / "new.db";
    // Empty options carry no create flag, so a missing file is refused with the engine's open
    // error.
    const auto refused = open_connection(file, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "数据库错误: unable to open database file");
    EXPECT_TRUE(open_connection(file, {.create = true}));
}

}  // namespace
}  // namespace lumenvine::sqlite
