// Typed texts at rest: stored only sealed, refused when altered or moved, and files of earlier
// versions sealed at their first unlock with no plain copy left behind.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "fixture.hpp"
#include "support/stored_bytes.hpp"

namespace lumenvine {
namespace {

using test::DatabaseTest;
using test::flip_stored_byte;
using test::RawConnection;
using test::test_cipher;

// Every file under the directory (database, -wal, -shm, anything else) that holds `marker`.
std::vector<std::string> files_holding(const std::filesystem::path& dir, std::string_view marker) {
    // Walks the directory tree, reads each regular file whole, and records its file name, not its
    // full path, when the marker bytes appear anywhere in it.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() &&
            test::read_file(entry.path()).find(marker) != std::string::npos) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

// Shorthand for the user-facing text of an error.
std::string message_of(const AppError& error) {
    return error.display();
}

// Every typed text is written with a MARKER prefix, including through an update. The test then
// checks the raw storage: the columns hold blobs, and no file in the directory contains the plain
// marker.
TEST_F(DatabaseTest, TypedTextsReachTheFileOnlySealed) {
    const auto category =
        db().create_category(test_cipher(), {"MARKER-cat-name", "MARKER-icon", "MARKER-color"});
    ASSERT_TRUE(category) << category.error().debug();
    const auto skill = db().create_skill(
        test_cipher(), {category->id, "MARKER-skill-name", 2, 30, 4, "MARKER-notes 笔记"});
    ASSERT_TRUE(skill);
    ASSERT_TRUE(db().update_skill(
        test_cipher(), {skill->id, category->id, "MARKER-renamed", 3, 40, 4, "MARKER-notes-2"}));

    RawConnection raw(file());
    // DISTINCT over the joined type names gives a single row of "blobblobblob" only if every row
    // stores all three texts as blobs.
    EXPECT_EQ(raw.column("SELECT DISTINCT typeof(name) || typeof(icon) || typeof(color) "
                         "FROM skill_categories"),
              std::vector<std::string>{"blobblobblob"});
    EXPECT_EQ(raw.column("SELECT DISTINCT typeof(name) || typeof(notes) FROM skills"),
              std::vector<std::string>{"blobblob"});
    // While the connection is open the WAL holds the latest pages; none of them may be plain.
    EXPECT_EQ(files_holding(dir_.path(), "MARKER"), std::vector<std::string>{});
    // The scan is repeated after the Database is destroyed, to cover whatever closing the
    // connection leaves in the directory.
    db_.reset();
    EXPECT_EQ(files_holding(dir_.path(), "MARKER"), std::vector<std::string>{});
}

// Each tampering moves or alters a sealed value with raw SQL. Reads must then skip the record, the
// integrity report must name it by table, id and column, and the export must refuse it.
TEST_F(DatabaseTest, AlteredOrMovedValuesFailClosedNamingTheRecord) {
    const auto category = make_category("Languages");
    const auto other = make_category("Music");
    const auto a = make_skill(category.id, "Rust");
    const auto b = make_skill(category.id, "Go");
    // One tampering with a label for the trace, the SQL to run, and the record path the refusal
    // must name.
    struct Case {
        const char* what;
        std::string tamper;  // SQL run behind the Database's back
        std::string record;  // what the refusal names
    };
    const std::vector<Case> cases{
        {"notes swapped between rows",
         "UPDATE skills SET notes = (SELECT notes FROM skills WHERE id = '" + b.id +
             "') WHERE id = '" + a.id + "'",
         "skills/" + a.id + "/notes"},
        {"name moved to notes", "UPDATE skills SET notes = name WHERE id = '" + b.id + "'",
         "skills/" + b.id + "/notes"},
        {"plain text planted", "UPDATE skills SET name = 'Rust' WHERE id = '" + a.id + "'",
         "skills/" + a.id + "/name"},
        {"category name from another category",
         "UPDATE skill_categories SET name = (SELECT name FROM skill_categories WHERE id = '" +
             other.id + "') WHERE id = '" + category.id + "'",
         "skill_categories/" + category.id + "/name"},
        {"truncated colour",
         "UPDATE skill_categories SET color = substr(color, 1, 10) WHERE id = '" + other.id + "'",
         "skill_categories/" + other.id + "/color"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection raw(file());
        // Releasing the outermost savepoint commits the tamper, so the Database sees it. The undo
        // comes from the updates at the end of the loop, not from a rollback.
        ASSERT_EQ(raw.exec("SAVEPOINT tamper"), "");
        // Each case starts from the untouched rows: tamper, read, then undo.
        ASSERT_EQ(raw.exec(c.tamper), "");
        ASSERT_EQ(raw.exec("RELEASE tamper"), "");
        const std::string expected = "数据校验失败: " + c.record;
        // The lists leave the record out and the report names it.
        const auto report = db().get_integrity_report(test_cipher());
        ASSERT_TRUE(report) << report.error().debug();
        ASSERT_FALSE(report->empty());
        const DamagedRecord& first = report->front();
        EXPECT_EQ(first.table + "/" + first.id + "/" + first.column, c.record);
        const auto skills = db().get_skills(test_cipher());
        ASSERT_TRUE(skills) << skills.error().debug();
        const auto categories = db().get_categories(test_cipher());
        ASSERT_TRUE(categories) << categories.error().debug();
        // Damage to a skill leaves both categories readable, which gives 2. Damage to a category
        // drops that category from the list, which gives 1.
        EXPECT_EQ(categories->size(), c.record.starts_with("skills/") ? 2U : 1U);
        EXPECT_TRUE(db().get_dashboard(test_cipher()));
        // No listed skill's id may appear in the damaged record's path, so a tampered skill is
        // left out of the list.
        for (const Skill& s : *skills) {
            EXPECT_FALSE(c.record.find(s.id) != std::string::npos) << s.id;
        }
        const auto exported = db().export_data(test_cipher());
        ASSERT_FALSE(exported);
        EXPECT_EQ(message_of(exported.error()), expected);
        // Put the stored values back through the Database for the next case.
        ASSERT_TRUE(db().update_skill(test_cipher(), {a.id, a.category_id, a.name, a.level,
                                                      a.progress, a.target_level, a.notes}));
        ASSERT_TRUE(db().update_skill(test_cipher(), {b.id, b.category_id, b.name, b.level,
                                                      b.progress, b.target_level, b.notes}));
        ASSERT_TRUE(db().update_category(
            test_cipher(), {category.id, category.name, category.icon, category.color}));
        ASSERT_TRUE(
            db().update_category(test_cipher(), {other.id, other.name, other.icon, other.color}));
        ASSERT_TRUE(db().get_skills(test_cipher()));
    }
}

// Flipping one stored byte in the skill's name drops the skill from the list and makes the export
// refuse it. Flipping the same byte again restores it, which the list of one skill confirms.
TEST_F(DatabaseTest, AFlippedBitInAnyPartOfAValueFailsClosed) {
    const auto skill = make_skill(make_category("Languages").id, "Rust");
    for (const int offset : {0, 5, 13, 15, 30}) {  // version, nonce, ciphertext, tag
        SCOPED_TRACE(offset);
        flip_stored_byte(file(), "skills", "name", skill.id, offset);
        // A value that fails its check leaves the skill out of the list instead of failing the
        // whole read.
        EXPECT_EQ(db().get_skills(test_cipher()).value(), std::vector<Skill>{});
        const auto exported = db().export_data(test_cipher());
        ASSERT_FALSE(exported);
        EXPECT_EQ(message_of(exported.error()), "数据校验失败: skills/" + skill.id + "/name");
        flip_stored_byte(file(), "skills", "name", skill.id, offset);
        EXPECT_EQ(db().get_skills(test_cipher()).value().size(), 1U);
    }
}

// A cipher built from a different key opens none of the stored values. The list is empty, the
// report names both records, and the export fails with the integrity prefix.
TEST_F(DatabaseTest, AnotherKeyOpensNothing) {
    make_skill(make_category("Languages").id, "Rust");
    auto other = FieldCipher::create(test::counting_field_key(77));
    ASSERT_TRUE(other);
    EXPECT_EQ(db().get_skills(*other).value(), std::vector<Skill>{});
    EXPECT_EQ(db().get_integrity_report(*other).value().size(), 2U);  // category and skill
    const auto exported = db().export_data(*other);
    ASSERT_FALSE(exported);
    // An rfind starting at position 0 returns 0 only when the message starts with the prefix.
    EXPECT_EQ(message_of(exported.error()).rfind("数据校验失败: ", 0), 0u);
}

// Names are ordered by byte value: "B" (0x42) comes before "a" (0x61). "a" comes before "ab" as
// its prefix, and "文" comes last because its first UTF-8 byte is 0xE6. The duplicate "a" is kept
// twice.
TEST_F(DatabaseTest, SkillsKeepByteOrderOfNamesWithinTheirCategory) {
    const auto category = make_category("c");
    for (const char* name : {"b", "B", "文", "a", "ab", "a"}) {
        make_skill(category.id, name);
    }
    std::vector<std::string> names;
    const auto skills = db().get_skills(test_cipher()).value();
    for (const Skill& s : skills) {
        names.push_back(s.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "a", "ab", "b", "文"}));
}

// The files earlier versions wrote: the four base tables alone, and the same with the history
// table and the name index; their texts plain.
struct EarlierFile {
    const char* what;
    const char* schema;
};
// The second layout adds the history table, its index, the skills index, and one history row for
// the skill s1 that the test inserts later.
const EarlierFile earlier_files[] = {
    {"four base tables",
     "CREATE TABLE master_key (id INTEGER PRIMARY KEY CHECK (id = 1), salt TEXT NOT NULL, "
     "verifier TEXT NOT NULL, encrypted_data_key TEXT NOT NULL);"
     "CREATE TABLE skill_categories (id TEXT PRIMARY KEY, name TEXT NOT NULL, icon TEXT DEFAULT "
     "'📚', color TEXT DEFAULT '#30b0c7', sort_order INTEGER DEFAULT 0, created_at TEXT NOT NULL);"
     "CREATE TABLE skills (id TEXT PRIMARY KEY, category_id TEXT NOT NULL, name TEXT NOT NULL, "
     "level INTEGER DEFAULT 1, progress INTEGER DEFAULT 0, target_level INTEGER DEFAULT 5, notes "
     "TEXT DEFAULT '', started_at TEXT NOT NULL, updated_at TEXT NOT NULL, FOREIGN KEY "
     "(category_id) REFERENCES skill_categories(id) ON DELETE CASCADE);"
     "CREATE TABLE settings (id INTEGER PRIMARY KEY CHECK (id = 1), auto_lock_minutes INTEGER "
     "DEFAULT 5, max_level INTEGER DEFAULT 5);"},
    {"with history and the name index",
     "CREATE TABLE master_key (id INTEGER PRIMARY KEY CHECK (id = 1), salt TEXT NOT NULL, "
     "verifier TEXT NOT NULL, encrypted_data_key TEXT NOT NULL);"
     "CREATE TABLE skill_categories (id TEXT PRIMARY KEY, name TEXT NOT NULL, icon TEXT DEFAULT "
     "'📚', color TEXT DEFAULT '#30b0c7', sort_order INTEGER DEFAULT 0, created_at TEXT NOT NULL);"
     "CREATE TABLE skills (id TEXT PRIMARY KEY, category_id TEXT NOT NULL, name TEXT NOT NULL, "
     "level INTEGER DEFAULT 1, progress INTEGER DEFAULT 0, target_level INTEGER DEFAULT 5, notes "
     "TEXT DEFAULT '', started_at TEXT NOT NULL, updated_at TEXT NOT NULL, FOREIGN KEY "
     "(category_id) REFERENCES skill_categories(id) ON DELETE CASCADE);"
     "CREATE TABLE settings (id INTEGER PRIMARY KEY CHECK (id = 1), auto_lock_minutes INTEGER "
     "DEFAULT 5, max_level INTEGER DEFAULT 5);"
     "CREATE TABLE skill_history (id INTEGER PRIMARY KEY, skill_id TEXT NOT NULL, level INTEGER, "
     "progress INTEGER, target_level INTEGER, recorded_at TEXT NOT NULL, FOREIGN KEY (skill_id) "
     "REFERENCES skills(id) ON DELETE CASCADE);"
     "CREATE INDEX skill_history_by_skill ON skill_history (skill_id, recorded_at);"
     "CREATE INDEX skills_by_category ON skills(category_id, name, level, id);"
     "INSERT INTO skill_history (skill_id, level, progress, target_level, recorded_at) VALUES "
     "('s1', 1, 0, 5, '2026-01-01T00:00:00+00:00');"},
};

// Uses a bare temporary directory instead of the database fixture, because the file must be
// written with raw SQL before any Database opens it.
class EarlierFileTest : public ::testing::TestWithParam<EarlierFile> {
protected:
    test::TempDir dir_;
    [[nodiscard]] std::filesystem::path file() const { return dir_.path() / "lumenvine.db"; }
};

// Writes an earlier layout with plain MARKER texts. Opening it must work without a key, and
// sealing must happen at finish_migrations. Afterwards no file may hold the plain texts, before or
// after reopening.
TEST_P(EarlierFileTest, OpensPlainAndIsSealedWithoutACopyAtItsFirstUnlock) {
    {
        // The inner block closes the raw connection before Database::open sees the file.
        RawConnection raw(file());
        // WAL mode means the later scans also cover the -wal and -shm files that old plain pages
        // could remain in.
        ASSERT_EQ(raw.exec("PRAGMA journal_mode=WAL"), "");
        ASSERT_EQ(raw.exec(GetParam().schema), "");
        ASSERT_EQ(raw.exec("INSERT INTO skill_categories VALUES ('c1', 'MARKER-cat', 'MARKER-i', "
                           "'MARKER-col', 1, '2026-01-01T00:00:00+00:00');"
                           "INSERT INTO skills VALUES ('s1', 'c1', 'MARKER-skill', 3, 50, 4, "
                           "'MARKER-notes', '2026-01-01T00:00:00+00:00', "
                           "'2026-01-02T00:00:00+00:00');"
                           "INSERT INTO settings VALUES (1, 7, 5);"),
                  "");
    }
    auto opened = Database::open(file());
    ASSERT_TRUE(opened) << opened.error().debug();
    // Before unlock the key is unknown: the texts wait, what needs no key works.
    EXPECT_TRUE(opened->has_pending_sealing().value());
    EXPECT_EQ(opened->get_settings().auto_lock_minutes, 7);
    EXPECT_FALSE(opened->has_master_key().value());

    // finish_migrations returns true when it sealed something. The second call returns false
    // because nothing is left to seal.
    EXPECT_TRUE(opened->finish_migrations(test_cipher()).value());
    EXPECT_FALSE(opened->has_pending_sealing().value());
    EXPECT_FALSE(opened->finish_migrations(test_cipher()).value());  // once only

    const auto categories = opened->get_categories(test_cipher()).value();
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0], (SkillCategory{"c1", "MARKER-cat", "MARKER-i", "MARKER-col", 1,
                                            "2026-01-01T00:00:00+00:00"}));
    const auto skills = opened->get_skills(test_cipher()).value();
    ASSERT_EQ(skills.size(), 1u);
    EXPECT_EQ(skills[0].notes, "MARKER-notes");
    // The history row planted with the layout survives sealing.
    EXPECT_EQ(opened->get_skill_history("s1").value().size(), 1u);

    // After sealing, no file in the directory, WAL files included, may still hold a plain MARKER
    // text.
    EXPECT_EQ(files_holding(dir_.path(), "MARKER"), std::vector<std::string>{});
    // Assigning the new Database replaces the old one, so the scan after it covers the files left
    // once that connection has closed.
    opened = Database::open(file());  // the old connection closes here
    EXPECT_EQ(files_holding(dir_.path(), "MARKER"), std::vector<std::string>{});
    EXPECT_EQ(opened->get_skills(test_cipher()).value(), skills);
}

// Instances are named by their index, because gtest test names may only hold letters, digits and
// underscores, and the labels contain spaces.
INSTANTIATE_TEST_SUITE_P(Kinds, EarlierFileTest, ::testing::ValuesIn(earlier_files),
                         [](const ::testing::TestParamInfo<EarlierFile>& kind) {
                             return std::to_string(kind.index);
                         });

}  // namespace
}  // namespace lumenvine
