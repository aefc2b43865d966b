// Opening, the schema, the vault row, wipe, settings and strict column reading.

#include "db/database.hpp"

#include <algorithm>
#include <thread>

#include "fixture.hpp"

namespace lumenvine {
namespace {

using test::DatabaseTest;
using test::RawConnection;
using test::TempDir;

TEST_F(DatabaseTest, NewFileHasEmptyTablesInWalMode) {
    RawConnection raw(file());
    // Read from a separate connection, this shows WAL is stored in the file, not only set on the
    // Database's own connection.
    EXPECT_EQ(raw.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    // Exactly these six tables in name order; any table added to the schema makes this fail until
    // it is listed here.
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"master_key", "preferences", "settings", "skill_categories",
                                        "skill_history", "skills"}));
    // The engine keeps each CREATE text as written (minus "IF NOT EXISTS").
    EXPECT_EQ(raw.column("SELECT sql FROM sqlite_master WHERE name = 'skills'"),
              std::vector<std::string>{
                  "CREATE TABLE skills (\n"
                  "                id TEXT PRIMARY KEY, category_id TEXT NOT NULL, name TEXT NOT "
                  "NULL,\n"
                  "                level INTEGER DEFAULT 1, progress INTEGER DEFAULT 0, "
                  "target_level INTEGER DEFAULT 5,\n"
                  "                notes TEXT DEFAULT '', started_at TEXT NOT NULL, updated_at "
                  "TEXT NOT NULL,\n"
                  "                FOREIGN KEY (category_id) REFERENCES skill_categories(id) ON "
                  "DELETE CASCADE\n"
                  "            )"});
    EXPECT_EQ(raw.column("SELECT sql FROM sqlite_master WHERE name = 'skill_categories'"),
              std::vector<std::string>{
                  "CREATE TABLE skill_categories (\n"
                  "                id TEXT PRIMARY KEY, name TEXT NOT NULL, icon TEXT DEFAULT "
                  "'📚',\n"
                  "                color TEXT DEFAULT '#30b0c7', sort_order INTEGER DEFAULT 0, "
                  "created_at TEXT NOT NULL\n"
                  "            )"});
    EXPECT_EQ(raw.column("SELECT sql FROM sqlite_master WHERE name = 'master_key'"),
              std::vector<std::string>{
                  "CREATE TABLE master_key (id INTEGER PRIMARY KEY CHECK (id = 1), salt TEXT NOT "
                  "NULL, verifier TEXT NOT NULL, encrypted_data_key TEXT NOT NULL)"});
    EXPECT_EQ(raw.column("SELECT sql FROM sqlite_master WHERE name = 'settings'"),
              std::vector<std::string>{
                  "CREATE TABLE settings (id INTEGER PRIMARY KEY CHECK (id = 1), "
                  "auto_lock_minutes INTEGER DEFAULT 5, max_level INTEGER DEFAULT 5)"});
    EXPECT_EQ(raw.column("SELECT sql FROM sqlite_master WHERE name = 'skill_history'"),
              std::vector<std::string>{
                  "CREATE TABLE skill_history (id INTEGER PRIMARY KEY, skill_id TEXT NOT NULL, "
                  "level INTEGER, progress INTEGER, target_level INTEGER, recorded_at TEXT NOT "
                  "NULL, FOREIGN KEY (skill_id) REFERENCES skills(id) ON DELETE CASCADE)"});
    // These tables start with no rows.
    for (const char* table :
         {"master_key", "settings", "skill_categories", "skill_history", "skills"}) {
        EXPECT_EQ(raw.column(std::string("SELECT COUNT(*) FROM ") + table),
                  std::vector<std::string>{"0"});
    }

    // With no vault row, has_master_key gives false and get_master_key fails with the not-set
    // error, whose kind is MasterPasswordNotSet as checked after wipe_all below.
    EXPECT_EQ(db().has_master_key().value(), false);
    EXPECT_EQ(db().get_master_key().error().display(), "主密码未设置");
    // The two singleton tables refuse any row but id 1.
    EXPECT_EQ(raw.exec("INSERT INTO master_key VALUES (2, 's', 'v', 'k')"),
              "CHECK constraint failed: id = 1");
    EXPECT_EQ(raw.exec("INSERT INTO settings VALUES (2, 1, 1)"), "CHECK constraint failed: id = 1");
}

TEST_F(DatabaseTest, ReopeningKeepsEverything) {
    const auto category = make_category("编程");
    make_skill(category.id, "C++");
    // The vault row and settings must survive closing and reopening, as well as the records.
    ASSERT_TRUE(db().save_master_key("salt", "verifier", "wrapped").has_value());
    ASSERT_TRUE(db().save_settings({10, 8}).has_value());
    // The export serves as a fingerprint of all records before closing.
    const std::string before = db().export_data(test::test_cipher()).value();
    // Resetting the fixture's pointer closes the Database, so the file is opened afresh below.
    db_.reset();

    auto reopened = Database::open(file());
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->export_data(test::test_cipher()).value(), before);
    EXPECT_EQ(reopened->get_master_key().value().verifier, "verifier");
    EXPECT_EQ(reopened->get_settings(), (AppSettings{10, 8}));
}

// A file stands at the number of migration steps it has taken; opening walks it from there. A
// file that stopped before the index step (the old index on plain names) gets the new one.
TEST_F(DatabaseTest, OpeningWalksTheMigrationsFromTheFilesVersion) {
    const std::string index_sql =
        "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'skills' AND sql IS NOT "
        "NULL";
    const std::string new_index =
        "CREATE INDEX skills_by_category_level ON skills(category_id, level, id)";
    // Running the remaining steps brings the file to the latest version, which is kept for
    // comparison after reopening.
    ASSERT_TRUE(db().finish_migrations(test::test_cipher()));
    const int latest = db().schema_version().value();
    {
        RawConnection raw(file());
        EXPECT_EQ(raw.column(index_sql), std::vector<std::string>{new_index});
        // Plants the older index and sets user_version back to 2, so reopening must rerun the
        // steps after 2, including the one that replaces the index.
        ASSERT_EQ(
            raw.exec("DROP INDEX skills_by_category_level; "
                     "CREATE INDEX skills_by_category ON skills(category_id, name, level, id);"
                     "PRAGMA user_version = 2"),
            "");
    }
    // Records written before reopening must still be there, and still counted, after the steps run
    // again.
    const auto category = make_category("编程");
    make_skill(category.id, "C++");
    db_.reset();

    auto reopened = Database::open(file());
    ASSERT_TRUE(reopened.has_value());
    RawConnection raw(file());
    EXPECT_EQ(raw.column(index_sql), std::vector<std::string>{new_index});
    // Some of the steps after version 2 wait for the cipher, so the reopened file reports pending
    // sealing until finish_migrations receives it.
    EXPECT_TRUE(reopened->has_pending_sealing().value());
    EXPECT_TRUE(reopened->finish_migrations(test::test_cipher()).value());  // sealed ones stay
    EXPECT_EQ(reopened->schema_version().value(), latest);
    // The dashboard still counts the one skill in the first category after the rerun steps.
    EXPECT_EQ(reopened->get_dashboard(test::test_cipher()).value().category_stats.at(0).skill_count,
              1);
}

// The contrast choice is a later column of the preferences: a file from before it keeps its
// language and reads "system"; one whose steps wait for the first unlock is read and written
// without the column until then.
TEST_F(DatabaseTest, TheContrastChoiceComesToOlderFilesWithoutLosingTheLanguage) {
    ASSERT_TRUE(db().finish_migrations(test::test_cipher()));
    ASSERT_TRUE(db().save_preferences({"en", "more"}));
    EXPECT_EQ(db().get_preferences(), (Preferences{"en", "more"}));
    const int latest = db().schema_version().value();
    db_.reset();
    // 10: every step before the contrast column's (steps are only ever appended).
    for (const int version : {10, 4}) {
        SCOPED_TRACE(version);
        {
            RawConnection raw(file());
            // Rebuilds preferences with only the language column and rewinds user_version, giving
            // a file from before the contrast column.
            ASSERT_EQ(raw.exec("DROP TABLE preferences; CREATE TABLE preferences (id INTEGER "
                               "PRIMARY KEY CHECK (id = 1), language TEXT NOT NULL); INSERT INTO "
                               "preferences VALUES (1, 'en'); PRAGMA user_version = " +
                               std::to_string(version)),
                      "");
        }
        auto reopened = Database::open(file());
        ASSERT_TRUE(reopened.has_value());
        // The missing contrast reads as "system", and the language is kept.
        EXPECT_EQ(reopened->get_preferences(), (Preferences{"en", "system"}));
        ASSERT_TRUE(reopened->save_preferences({"zh-CN", "standard"}));
        // At 4 the steps still wait for the key, so the saved "standard" is not stored and reads
        // back as "system"; at 10 it is stored on save.
        const bool waits_for_key = reopened->has_pending_sealing().value();
        EXPECT_EQ(waits_for_key, version == 4);
        EXPECT_EQ(reopened->get_preferences(),
                  (Preferences{"zh-CN", waits_for_key ? "system" : "standard"}));
        ASSERT_TRUE(reopened->finish_migrations(test::test_cipher()));
        EXPECT_EQ(reopened->schema_version().value(), latest);
        // After the remaining steps only the language is checked: it must survive the rebuild of
        // preferences.
        EXPECT_EQ(reopened->get_preferences().language, "zh-CN");
    }
}

TEST(DatabaseOpen, FailuresAreDatabaseErrors) {
    TempDir dir;
    // A parent directory that does not exist makes the engine fail with extended code 14,
    // SQLITE_CANTOPEN.
    const auto missing_dir = Database::open(dir.path() / "no" / "such" / "lumenvine.db");
    ASSERT_FALSE(missing_dir.has_value());
    EXPECT_EQ(missing_dir.error().display(), "数据库错误: unable to open database file");
    EXPECT_EQ(missing_dir.error().debug(),
              "Database(SqliteFailure { extended_code: 14, message: \"unable to open database "
              "file\" })");

    // Opening a directory as a database also fails; only its error kind is checked.
    const auto directory = Database::open(dir.path());
    ASSERT_FALSE(directory.has_value());
    EXPECT_TRUE(directory.error().is<error::Database>());

    // The reported position is the zero-based index of the NUL: the directory's length plus the
    // separator and the "a", so a 10-character directory gives 12.
    const auto nul = Database::open(dir.path() / std::string("a\0b", 3));
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error().display(), "数据库错误: database path contains a NUL byte at position " +
                                         std::to_string(dir.path().native().size() + 2));

    // Not a database: the pragma batch fails and nothing is left open on the file.
    const auto junk = dir.path() / "junk.db";
    {
        // 4096 'x' bytes make a file that exists but has no SQLite header.
        std::FILE* f = std::fopen(junk.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string text(4096, 'x');
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    const auto not_db = Database::open(junk);
    ASSERT_FALSE(not_db.has_value());
    EXPECT_EQ(not_db.error().display(), "数据库错误: file is not a database");
    // No -wal file means the failed open left nothing on the file in WAL mode.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "junk.db-wal"));
}

TEST_F(DatabaseTest, VaultRowIsReplacedAndWiped) {
    ASSERT_TRUE(db().save_master_key("s1", "v1", "k1").has_value());
    // The second save replaces the single row rather than adding one, as the count below shows.
    ASSERT_TRUE(db().save_master_key("s2", "v2", "k2").has_value());
    EXPECT_EQ(db().has_master_key().value(), true);
    const auto row = db().get_master_key().value();
    EXPECT_EQ(row.salt, "s2");
    EXPECT_EQ(row.verifier, "v2");
    EXPECT_EQ(row.encrypted_data_key, "k2");
    RawConnection raw(file());
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM master_key"), std::vector<std::string>{"1"});

    const auto category = make_category("a");
    make_skill(category.id, "x");
    ASSERT_TRUE(db().save_settings({1, 2}).has_value());
    // wipe_all clears the records, the vault row and the settings, and leaves the file in WAL
    // mode.
    ASSERT_TRUE(db().wipe_all().has_value());
    EXPECT_EQ(db().has_master_key().value(), false);
    EXPECT_TRUE(db().get_master_key().error().is<error::MasterPasswordNotSet>());
    EXPECT_EQ(db().get_settings(), AppSettings{});
    EXPECT_TRUE(db().get_categories(test::test_cipher()).value().empty());
    EXPECT_TRUE(db().get_skills(test::test_cipher()).value().empty());
    EXPECT_EQ(raw.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});

    ASSERT_TRUE(db().wipe_all().has_value());  // on an empty database too
}

TEST_F(DatabaseTest, UnreadableVaultRowIsNotSet) {
    RawConnection raw(file());
    // NOT NULL forbids NULL, but a blob is accepted by the column; it is not text.
    ASSERT_EQ(raw.exec("INSERT INTO master_key VALUES (1, X'00', 'v', 'k')"), "");
    // A salt that is not text makes the row unreadable: get_master_key reports not set while
    // has_master_key still reports a row.
    EXPECT_EQ(db().get_master_key().error().display(), "主密码未设置");
    EXPECT_EQ(db().has_master_key().value(), true);
}

TEST_F(DatabaseTest, SettingsDefaultUntilSavedAndOnUnreadableRows) {
    EXPECT_EQ(db().get_settings(), (AppSettings{5, 5}));
    ASSERT_TRUE(db().save_settings({10, 8}).has_value());
    EXPECT_EQ(db().get_settings(), (AppSettings{10, 8}));
    // save_settings accepts zero and the smallest 32-bit integer, and they read back unchanged.
    ASSERT_TRUE(db().save_settings({0, -2147483648}).has_value());
    EXPECT_EQ(db().get_settings(), (AppSettings{0, -2147483648}));

    RawConnection raw(file());
    // Text, NULL, one past the 32-bit maximum and a real each make the row unreadable, and
    // get_settings falls back to the defaults 5 and 5 instead of failing.
    for (const char* row : {"(1, 'x', 3)", "(1, 3, NULL)", "(1, 2147483648, 3)", "(1, 1.5, 3)"}) {
        ASSERT_EQ(raw.exec(std::string("INSERT OR REPLACE INTO settings VALUES ") + row), "");
        EXPECT_EQ(db().get_settings(), (AppSettings{5, 5})) << row;
    }
    // Even with the table gone, reading still gives the defaults, while saving reports the
    // engine's error.
    ASSERT_EQ(raw.exec("DROP TABLE settings"), "");
    EXPECT_EQ(db().get_settings(), (AppSettings{5, 5}));
    EXPECT_EQ(db().save_settings({1, 1}).error().display(), "数据库错误: no such table: settings");
}

TEST_F(DatabaseTest, ColumnsAreReadStrictly) {
    RawConnection raw(file());
    using test::sealed_sql;
    // Plants a category with sealed name and color but a NULL icon.
    ASSERT_EQ(raw.exec("INSERT INTO skill_categories VALUES ('c', " +
                       sealed_sql("skill_categories", "c", "name", "n") + ", NULL, " +
                       sealed_sql("skill_categories", "c", "color", "#fff") + ", 1, 't')"),
              "");
    // A sealed column holding no envelope counts as one that fails its check.
    EXPECT_EQ(db().get_categories(test::test_cipher()).value(), std::vector<SkillCategory>{});
    // The integrity report names the one damaged cell as table, id and column.
    EXPECT_EQ(db().get_integrity_report(test::test_cipher()).value(),
              (std::vector<DamagedRecord>{{"skill_categories", "c", "icon"}}));
    // Export refuses damaged data and names the failing cell.
    EXPECT_EQ(db().export_data(test::test_cipher()).error().display(),
              "数据校验失败: skill_categories/c/icon");
    // Sealing the icon passes the check, while a sort_order one past the 32-bit maximum makes the
    // strict read fail with the column's index and value.
    ASSERT_EQ(
        raw.exec("UPDATE skill_categories SET icon = " +
                 sealed_sql("skill_categories", "c", "icon", "i") + ", sort_order = 2147483648"),
        "");
    EXPECT_EQ(db().get_categories(test::test_cipher()).error().display(),
              "数据库错误: column 4 (sort_order) holds 2147483648, outside the range of a 32-bit "
              "integer");
    // The next category would need a sort_order beyond the 32-bit range: refused, not wrapped.
    EXPECT_TRUE(db().create_category(test::test_cipher(), {"x", std::nullopt, std::nullopt})
                    .error()
                    .is<error::Database>());
    ASSERT_EQ(raw.exec("UPDATE skill_categories SET sort_order = 2147483647"), "");
    // No number left above the largest: the order is numbered anew and the new one goes last.
    const auto last = db().create_category(test::test_cipher(), {"x", std::nullopt, std::nullopt});
    ASSERT_TRUE(last.has_value()) << last.error().display();
    // Renumbering gives the existing category 1 and the new one 2.
    EXPECT_EQ(last->sort_order, 2);
    EXPECT_EQ(raw.column("SELECT sort_order FROM skill_categories WHERE id = 'c'"),
              std::vector<std::string>{"1"});
    // Removing the new category and setting sort_order back to 1 leaves one readable category for
    // the skill rows below.
    ASSERT_TRUE(db().delete_category(last->id).has_value());
    ASSERT_EQ(raw.exec("UPDATE skill_categories SET sort_order = 1"), "");
    ASSERT_EQ(db().get_categories(test::test_cipher()).value().size(), 1U);

    // A skill whose level is text is refused by the strict reader, which names the column and the
    // stored type.
    ASSERT_EQ(
        raw.exec("INSERT INTO skills VALUES ('s', 'c', " + sealed_sql("skills", "s", "name", "n") +
                 ", 'high', 0, 5, " + sealed_sql("skills", "s", "notes", "") + ", 't', 't')"),
        "");
    EXPECT_EQ(db().get_skills(test::test_cipher()).error().display(),
              "数据库错误: column 3 (level) holds text, expected a 32-bit integer");
    ASSERT_EQ(raw.exec("UPDATE skills SET level = 2.5"), "");
    EXPECT_EQ(db().get_skills(test::test_cipher()).error().display(),
              "数据库错误: column 3 (level) holds a real, expected a 32-bit integer");
    // A NULL notes value fails the seal check: the skill is left out of the list and export names
    // the cell.
    ASSERT_EQ(raw.exec("UPDATE skills SET level = 1, notes = NULL"), "");
    EXPECT_EQ(db().get_skills(test::test_cipher()).value(), std::vector<Skill>{});
    EXPECT_EQ(db().export_data(test::test_cipher()).error().display(),
              "数据校验失败: skills/s/notes");
    ASSERT_EQ(raw.exec("UPDATE skills SET notes = " + sealed_sql("skills", "s", "notes", "")), "");
    EXPECT_EQ(db().get_skills(test::test_cipher()).value().size(), 1U);
}

// A read in steps gives every skill once, opened, in id order, whatever the step's size and
// wherever its ends fall.
TEST_F(DatabaseTest, SkillsReadInStepsAreTheWholeListInIdOrder) {
    const auto first = make_category("a");
    const auto second = make_category("b");
    for (int i = 0; i < 7; ++i) {
        make_skill(i % 2 == 0 ? first.id : second.id, "技能 " + std::to_string(i), 1 + i % 5);
    }
    std::vector<Skill> whole = db().get_skills(test::test_cipher()).value();
    // Sorted by id so it matches the stepped read, which must come in id order.
    std::ranges::sort(whole, {}, &Skill::id);
    // Limits below, at and above the seven skills: 3 gives steps of 3, 3 and 1; 7 gives 7, then an
    // empty step; 8 gives a single step of 7.
    for (const std::int64_t limit : {1, 3, 7, 8}) {
        std::vector<Skill> stepped;
        for (;;) {
            // An empty after starts at the first id; each later step starts after the last id
            // already read.
            const std::string after = stepped.empty() ? "" : stepped.back().id;
            std::vector<DamagedRecord> unreadable;
            const auto step = db().get_skills_after(test::test_cipher(), after, limit, unreadable);
            EXPECT_TRUE(unreadable.empty());
            ASSERT_TRUE(step.has_value()) << step.error().display();
            ASSERT_LE(std::ssize(*step), limit);
            stepped.insert(stepped.end(), step->begin(), step->end());
            // A step shorter than the limit is the last one.
            if (std::ssize(*step) < limit) {
                break;
            }
        }
        EXPECT_EQ(stepped, whole) << "steps of " << limit;
    }
}

TEST_F(DatabaseTest, ConcurrentCreationsGetDistinctSortOrders) {
    constexpr int threads = 4;
    constexpr int per_thread = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Four threads each create 25 categories at once through the same Database.
        workers.emplace_back([this] {
            for (int i = 0; i < per_thread; ++i) {
                EXPECT_TRUE(
                    db().create_category(test::test_cipher(), {"c", std::nullopt, std::nullopt})
                        .has_value());
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    const auto categories = db().get_categories(test::test_cipher()).value();
    ASSERT_EQ(categories.size(), static_cast<std::size_t>(threads * per_thread));
    // The 100 sort orders must run exactly 1 to 100 in the returned order, so no two creations
    // took the same number and none was skipped.
    for (std::size_t i = 0; i < categories.size(); ++i) {
        EXPECT_EQ(categories[i].sort_order, static_cast<int>(i) + 1);
    }
}

}  // namespace
}  // namespace lumenvine
