// Import: merge by id in one transaction, refusals that leave the file as it was, and the
// history rows that imported skills get.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "fixture.hpp"
#include "models/export_document.hpp"

namespace lumenvine {
namespace {

using nlohmann::json;
using test::DatabaseTest;
using test::RawConnection;

// Ids in v4 form that match no stored record, so documents can add new ones.
const std::string new_category = "7a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";
const std::string new_skill = "8b2c3d4e-5f6a-4b7c-9d8e-9fa0b1c2d3e4";

// Fixture with two categories and two skills. Rust is created with explicit values and notes, so
// it has one history row of {2, 10, 5}.
class Import : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        languages_ = make_category("语言");
        music_ = make_category("音乐");
        rust_ = db().create_skill(test::test_cipher(),
                                  {languages_.id, "Rust", 2, 10, 5, std::string("n")})
                    .value();
        piano_ = make_skill(music_.id, "Piano", 1);
    }

    // The stored files' bytes: a refused import must not have touched any of them.
    std::string file_bytes() const {
        std::string bytes;
        // Both the main file and its "-wal" file are read, separated by a NUL, so a write landing
        // in either one changes the result.
        for (const char* suffix : {"", "-wal"}) {
            bytes += test::read_file(file().string() + suffix) + '\0';
        }
        return bytes;
    }

    // All history rows as one string in a fixed order (skill, time, id), so two snapshots compare
    // with ==.
    std::string history_rows() {
        RawConnection raw(file());
        std::string rows;
        for (const auto& row : raw.column(
                 "SELECT skill_id || ' ' || level || ' ' || progress || ' ' || target_level || ' ' "
                 "|| recorded_at FROM skill_history ORDER BY skill_id, recorded_at, id")) {
            rows += row + "\n";
        }
        return rows;
    }

    SkillCategory languages_;
    SkillCategory music_;
    Skill rust_;
    Skill piano_;
};

TEST_F(Import, MergesByIdAddingAndReplacingButDeletingNothing) {
    // Same id as the stored Languages, so its fields are replaced rather than added.
    const SkillCategory renamed{languages_.id, "Languages", "🗣",
                                "#000000",     9,           "2020-01-01T00:00:00+00:00"};
    const SkillCategory added{new_category, "Art", "🎨", "#ff0000", 3, "2021-06-07T08:09:10+00:00"};
    // Rust moves to the new category with new values; a new skill joins the stored Music.
    const Skill rust{rust_.id,
                     new_category,
                     "Rust",
                     4,
                     80,
                     6,
                     "more",
                     rust_.started_at,
                     "2030-01-01T00:00:00+00:00"};
    const Skill drawing{new_skill,
                        music_.id,
                        "Drawing",
                        1,
                        0,
                        5,
                        "",
                        "2021-06-07T08:09:10+00:00",
                        "2021-06-07T08:09:10+00:00"};
    const auto document = write_export_document({renamed, added}, {rust, drawing}).value();

    const auto counts = db().import_data(test::test_cipher(), document);
    ASSERT_TRUE(counts) << counts.error().display();
    // Counts are the records in the document, with replaced and added counted alike; the repeated
    // import below again reports {2, 2} while changing nothing.
    EXPECT_EQ(*counts, (ImportCounts{2, 2}));

    const auto categories = db().get_categories(test::test_cipher()).value();
    // Music is not in the document and is still there: the merge deletes nothing.
    EXPECT_EQ(categories, (std::vector<SkillCategory>{music_, added, renamed}));
    std::vector<Skill> expected{rust, piano_, drawing};
    // Skills come back ordered by category id, then name, so the expectation is sorted the same
    // way.
    std::ranges::sort(expected, {},
                      [](const Skill& s) { return std::pair(s.category_id, s.name); });
    EXPECT_EQ(db().get_skills(test::test_cipher()).value(), expected);

    // Rust keeps its history and gains the imported state; the new skill starts with one row.
    const auto history = db().get_skill_history(rust_.id).value();
    ASSERT_EQ(history.size(), 2U);
    EXPECT_EQ(history[0], (SkillHistoryEntry{2, 10, 5, rust_.updated_at}));
    // The imported row is stamped with the document's updated_at, not the time of the import.
    EXPECT_EQ(history[1], (SkillHistoryEntry{4, 80, 6, "2030-01-01T00:00:00+00:00"}));
    EXPECT_EQ(db().get_skill_history(new_skill).value(),
              (std::vector<SkillHistoryEntry>{{1, 0, 5, "2021-06-07T08:09:10+00:00"}}));

    // The same document again changes nothing and adds no history.
    const std::string exported = db().export_data(test::test_cipher()).value();
    const std::string rows = history_rows();
    EXPECT_EQ(db().import_data(test::test_cipher(), document).value(), (ImportCounts{2, 2}));
    EXPECT_EQ(db().export_data(test::test_cipher()).value(), exported);
    EXPECT_EQ(history_rows(), rows);
}

// Export, wipe, re-import: the document comes back identical, but Rust's history holds only the
// imported row because the wipe took the older ones.
TEST_F(Import, RoundTripThroughAnEmptyFileGivesTheSameDocument) {
    ASSERT_TRUE(
        db().update_skill(test::test_cipher(), {rust_.id, languages_.id, "Rust", 3, 50, 5, "x\ny"})
            .has_value());
    const std::string before = db().export_data(test::test_cipher()).value();
    ASSERT_TRUE(db().wipe_all().has_value());
    EXPECT_EQ(db().import_data(test::test_cipher(), before).value(), (ImportCounts{2, 2}));
    EXPECT_EQ(db().export_data(test::test_cipher()).value(), before);
    EXPECT_EQ(db().get_skill_history(rust_.id).value().size(), 1U);
}

TEST_F(Import, EveryRefusalLeavesTheFileByteForByte) {
    const std::string valid = db().export_data(test::test_cipher()).value();
    // Parses the valid export, applies one edit, and dumps it again, so each case breaks exactly
    // one thing.
    const auto edited = [&](auto edit) {
        json document = json::parse(valid);
        edit(document);
        return document.dump(2);
    };
    // "out of range" uses one below the smallest 32-bit int. "unknown category" points a skill at
    // a category that is in neither the document nor the file.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"not JSON", valid.substr(0, valid.size() / 2)},
        {"not an object", "[]"},
        {"no skills", R"({"categories": []})"},
        {"record not an object", edited([](json& d) { d["skills"][0] = 1; })},
        {"missing field", edited([](json& d) { d["categories"][1].erase("color"); })},
        {"wrong type", edited([](json& d) { d["skills"][1]["progress"] = "50"; })},
        {"out of range", edited([](json& d) { d["skills"][1]["level"] = -2147483649LL; })},
        {"bad id", edited([](json& d) { d["skills"][1]["id"] = "x"; })},
        {"bad timestamp", edited([](json& d) { d["categories"][0]["created_at"] = "yesterday"; })},
        {"id twice", edited([](json& d) { d["categories"][1]["id"] = d["categories"][0]["id"]; })},
        {"unknown category", edited([](json& d) { d["skills"][0]["category_id"] = new_category; })},
    };
    // A change made behind the records so that refused imports are not all no-ops on the data.
    ASSERT_TRUE(
        db().update_skill(test::test_cipher(), {rust_.id, languages_.id, "Rust", 5, 0, 5, ""})
            .has_value());
    // Snapshots are taken after that update, so they include it.
    const std::string exported = db().export_data(test::test_cipher()).value();
    const std::string bytes = file_bytes();
    for (const auto& [what, document] : cases) {
        SCOPED_TRACE(what);
        const auto refused = db().import_data(test::test_cipher(), document);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is<error::ImportRefused>()) << refused.error().debug();
        // Comparing the raw bytes, including the WAL, catches even a write that was later rolled
        // back.
        EXPECT_EQ(file_bytes(), bytes);
    }
    EXPECT_EQ(db().export_data(test::test_cipher()).value(), exported);
}

// The trigger aborts only the insert of the new skill. Rust's level change in the same document
// must be undone too, so the export and the history both stay as they were.
TEST_F(Import, AFailureWhileWritingUndoesTheWholeImport) {
    const Skill second{new_skill,
                       music_.id,
                       "Drawing",
                       1,
                       0,
                       5,
                       "",
                       "2021-06-07T08:09:10+00:00",
                       "2021-06-07T08:09:10+00:00"};
    Skill first = rust_;
    first.level = 5;
    const auto document = write_export_document({languages_}, {first, second}).value();
    const std::string exported = db().export_data(test::test_cipher()).value();
    const std::string rows = history_rows();
    {
        RawConnection raw(file());
        // The error's message from the trigger reaches display() after the "数据库错误: " prefix.
        ASSERT_EQ(
            raw.exec("CREATE TRIGGER refuse_drawing BEFORE INSERT ON skills WHEN NEW.id = '" +
                     std::string(new_skill) + "' BEGIN SELECT RAISE(ABORT, 'no drawing'); END"),
            "");
    }
    EXPECT_EQ(db().import_data(test::test_cipher(), document).error().display(),
              "数据库错误: no drawing");
    EXPECT_EQ(db().export_data(test::test_cipher()).value(), exported);
    EXPECT_EQ(history_rows(), rows);
}

}  // namespace
}  // namespace lumenvine
