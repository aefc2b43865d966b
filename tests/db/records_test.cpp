// Categories, skills, the dashboard and the export, through a real database file.

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>

#include "db/database.hpp"
#include "fixture.hpp"
#include "models/export_document.hpp"
#include "models/json_writer.hpp"

namespace lumenvine {
namespace {

using test::DatabaseTest;
using test::RawConnection;

// Collects each category's sort_order in the order get_categories returns the categories, so the
// sequence shows both the stored numbers and the list order.
std::vector<std::int32_t> sort_orders(const Database& db) {
    std::vector<std::int32_t> orders;
    const auto categories = db.get_categories(test::test_cipher()).value();
    for (const auto& category : categories) {
        orders.push_back(category.sort_order);
    }
    return orders;
}

// Each new category gets one more than the largest sort_order still stored. Here a, b and c get 1,
// 2 and 3. Deleting c leaves a largest of 2, so d gets 3 again. Deleting b leaves 1 and 3, so e
// gets 4 and the gap at 2 stays empty.
TEST_F(DatabaseTest, SortOrderIsOneMoreThanTheLargest) {
    const auto a = make_category("a");
    const auto b = make_category("b");
    const auto c = make_category("c");
    EXPECT_EQ(sort_orders(db()), (std::vector<std::int32_t>{1, 2, 3}));

    ASSERT_TRUE(db().delete_category(c.id).has_value());
    EXPECT_EQ(make_category("d").sort_order, 3);  // the largest value is handed out again

    ASSERT_TRUE(db().delete_category(b.id).has_value());
    EXPECT_EQ(make_category("e").sort_order, 4);  // gaps below it are never filled
    EXPECT_EQ(sort_orders(db()), (std::vector<std::int32_t>{1, 3, 4}));
    // The whole record is compared, so a's id, name and created_at are unchanged, and it still
    // leads the list because its sort_order of 1 is the lowest.
    EXPECT_EQ(db().get_categories(test::test_cipher()).value().front(), a);
}

// Missing icon and colour take the defaults asserted here. The id is checked as a lowercase random
// UUID, and created_at as UTC text ending in +00:00.
TEST_F(DatabaseTest, CategoryDefaultsAndUpdates) {
    const auto created =
        db().create_category(test::test_cipher(), {"编程", std::nullopt, std::nullopt}).value();
    EXPECT_EQ(created.name, "编程");
    EXPECT_EQ(created.icon, "📚");
    EXPECT_EQ(created.color, "#30b0c7");
    // The fixed 4 opening the third group and the 8, 9, a or b opening the fourth are the version
    // and variant digits of a random (version 4) UUID.
    EXPECT_TRUE(std::regex_match(
        created.id,
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // The fraction is optional, and when present it has either three or six digits, so both
    // millisecond and microsecond stamps pass.
    EXPECT_TRUE(
        std::regex_match(created.created_at,
                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6})?\+00:00)")));
    EXPECT_EQ(db().get_categories(test::test_cipher()).value(),
              std::vector<SkillCategory>{created});

    // A NUL inside a text is kept, not cut off.
    const std::string with_nul("a\0b", 3);
    // The string is built with an explicit length of 3 because a plain literal would end at the
    // NUL. The icon and the stored name must both come back with all three bytes.
    EXPECT_EQ(
        db().create_category(test::test_cipher(), {with_nul, with_nul, std::nullopt}).value().icon,
        with_nul);
    EXPECT_EQ(db().get_categories(test::test_cipher()).value().back().name, with_nul);

    // Only an absent icon takes the default; an empty string given explicitly is stored and read
    // back as empty.
    const auto empty_icon = db().create_category(test::test_cipher(), {"x", "", "red"}).value();
    EXPECT_EQ(empty_icon.icon, "");
    EXPECT_EQ(db().get_categories(test::test_cipher()).value().back(), empty_icon);

    // An update without icon and colour resets both; sort_order and created_at stay.
    ASSERT_TRUE(
        db().update_category(test::test_cipher(), {empty_icon.id, "y", std::nullopt, std::nullopt})
            .has_value());
    // Starting from the created record carries id, sort_order and created_at over unchanged, so
    // only the reset fields and the new name differ.
    auto expected = empty_icon;
    expected.name = "y";
    expected.icon = "📚";
    expected.color = "#30b0c7";
    EXPECT_EQ(db().get_categories(test::test_cipher()).value().back(), expected);

    // Updating an unknown id fails with an error that carries the id. Deleting an unknown id still
    // succeeds, and the count of 3 (the first category, the NUL one and the renamed one) shows
    // nothing was removed.
    const auto missing =
        db().update_category(test::test_cipher(), {"no-such-id", "z", std::nullopt, std::nullopt});
    EXPECT_EQ(missing.error().display(), "未找到记录: no-such-id");
    EXPECT_TRUE(db().delete_category("no-such-id").has_value());
    EXPECT_EQ(db().get_categories(test::test_cipher()).value().size(), 3U);
}

// A skill created with every optional field absent gets level 1, progress 0, target 5 and empty
// notes. Its started_at and updated_at are the same stamp.
TEST_F(DatabaseTest, SkillDefaultsAndUpdates) {
    const auto category = make_category("c");
    const auto other = make_category("d");
    const auto created =
        db().create_skill(test::test_cipher(), {category.id, "Rust", std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt})
            .value();
    EXPECT_EQ(created.category_id, category.id);
    EXPECT_EQ(created.level, 1);
    EXPECT_EQ(created.progress, 0);
    EXPECT_EQ(created.target_level, 5);
    EXPECT_EQ(created.notes, "");
    EXPECT_EQ(created.started_at, created.updated_at);
    EXPECT_EQ(db().get_skills(test::test_cipher()).value(), std::vector<Skill>{created});

    // This first update sets values different from every default, so the next update's fallback to
    // the defaults can be seen.
    ASSERT_TRUE(
        db().update_skill(test::test_cipher(), {created.id, category.id, "Rust", 4, 50, 6, "notes"})
            .has_value());
    // Absent fields fall back to the defaults, so notes are cleared; the skill moves category.
    ASSERT_TRUE(
        db().update_skill(test::test_cipher(), {created.id, other.id, "Rust 2", std::nullopt,
                                                std::nullopt, std::nullopt, std::nullopt})
            .has_value());
    const auto updated = db().get_skills(test::test_cipher()).value().at(0);
    EXPECT_EQ(updated.category_id, other.id);
    EXPECT_EQ(updated.name, "Rust 2");
    // Level, progress, target and notes were all absent in the second update, so each is back at
    // its default rather than at 4, 50, 6 and "notes".
    EXPECT_EQ(updated.level, 1);
    EXPECT_EQ(updated.progress, 0);
    EXPECT_EQ(updated.target_level, 5);
    EXPECT_EQ(updated.notes, "");
    // started_at is never rewritten by an update; only updated_at moves.
    EXPECT_EQ(updated.started_at, created.started_at);
    EXPECT_GT(updated.updated_at, created.updated_at);  // same day and format, so text order works

    // Updating an unknown id fails naming it, while deleting an unknown id succeeds. Deleting the
    // real skill leaves the list empty.
    const auto missing =
        db().update_skill(test::test_cipher(), {"nope", other.id, "n", 1, 0, 5, std::nullopt});
    EXPECT_EQ(missing.error().display(), "未找到记录: nope");
    EXPECT_TRUE(db().delete_skill("nope").has_value());
    ASSERT_TRUE(db().delete_skill(created.id).has_value());
    EXPECT_TRUE(db().get_skills(test::test_cipher()).value().empty());
}

// Both creating a skill in an unknown category and moving a skill there are refused by the
// database's foreign key. The error carries SQLite's extended result code and message in its debug
// form.
TEST_F(DatabaseTest, UnknownCategoryIsRefusedByTheForeignKey) {
    const auto category = make_category("c");
    const auto skill = make_skill(category.id, "kept");

    const auto created = db().create_skill(test::test_cipher(), {"ghost", "s", 1, 0, 5, "n"});
    EXPECT_EQ(created.error().display(), "数据库错误: FOREIGN KEY constraint failed");
    EXPECT_EQ(created.error().debug(),
              "Database(SqliteFailure { extended_code: 787, message: \"FOREIGN KEY constraint "
              "failed\" })");
    const auto moved =
        db().update_skill(test::test_cipher(), {skill.id, "ghost", "changed", 3, 3, 3, "n"});
    EXPECT_EQ(moved.error().display(), "数据库错误: FOREIGN KEY constraint failed");
    // The whole stored skill equals the one made before, so the failed update changed no field,
    // not even the name.
    EXPECT_EQ(db().get_skills(test::test_cipher()).value(),
              std::vector<Skill>{skill});  // nothing stored
}

// Removing a category also removes its skills. The raw count confirms the rows are gone from the
// table, not only absent from get_skills.
TEST_F(DatabaseTest, DeletingACategoryDeletesItsSkills) {
    const auto gone = make_category("gone");
    const auto kept = make_category("kept");
    make_skill(gone.id, "a");
    make_skill(gone.id, "b");
    const auto survivor = make_skill(kept.id, "c");
    ASSERT_TRUE(db().delete_category(gone.id).has_value());
    EXPECT_EQ(db().get_skills(test::test_cipher()).value(), std::vector<Skill>{survivor});
    RawConnection raw(file());
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM skills"), std::vector<std::string>{"1"});
}

// b-cat gets sort_order 1 and a-cat gets 2. Yet a-cat's skill comes first in the skill list, so
// skills follow category id, not category sort_order.
TEST_F(DatabaseTest, SkillsAreOrderedByCategoryIdThenNameBytewise) {
    // Categories created so that sort_order and id order disagree.
    RawConnection raw(file());
    // Builds one VALUES tuple (id, name, icon, color, sort_order, created_at) with each text
    // sealed for its own table, row and column. The raw insert can choose the ids while the
    // Database can still open the texts.
    const auto planted = [](const char* id, const char* name, int sort_order) {
        using test::sealed_sql;
        return std::string("('") + id + "', " + sealed_sql("skill_categories", id, "name", name) +
               ", " + sealed_sql("skill_categories", id, "icon", "i") + ", " +
               sealed_sql("skill_categories", id, "color", "c") + ", " +
               std::to_string(sort_order) + ", 't')";
    };
    ASSERT_EQ(raw.exec("INSERT INTO skill_categories VALUES " + planted("b-cat", "B", 1) + ", " +
                       planted("a-cat", "A", 2)),
              "");
    // The names are chosen to test byte order. 'A' (0x41) and 'Z' (0x5A) sort before '_' (0x5F),
    // which sorts before lowercase letters. The UTF-8 bytes of Chinese text start above 0x7F, so
    // it comes last.
    for (const char* name : {"中文", "beta", "Zeta", "alpha", "Alpha", "_x"}) {
        make_skill("b-cat", name);
    }
    make_skill("a-cat", "z");
    std::vector<std::string> order;
    const auto skills = db().get_skills(test::test_cipher()).value();
    for (const auto& skill : skills) {
        order.push_back(skill.category_id + "/" + skill.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a-cat/z", "b-cat/Alpha", "b-cat/Zeta", "b-cat/_x",
                                               "b-cat/alpha", "b-cat/beta", "b-cat/中文"}));
    EXPECT_EQ(db().get_categories(test::test_cipher()).value().front().id,
              "b-cat");  // categories by sort_order
}

// An empty database gives default figures. With levels 1, 2 and 4 the average is 7/3. Mastered
// counts a level at or above its own target: b (2 against 2) and c (4 against 3), not a (1 against
// 5). A category with no skills reports 0 skills and an average of 0.0.
TEST_F(DatabaseTest, DashboardFigures) {
    const auto empty = db().get_dashboard(test::test_cipher()).value();
    EXPECT_EQ(empty, DashboardStats{});

    const auto first = make_category("first");
    const auto lonely = make_category("lonely");
    make_skill(first.id, "a", 1, 5);
    make_skill(first.id, "b", 2, 2);  // level equal to its own target: mastered
    make_skill(first.id, "c", 4, 3);  // above its target: mastered
    const auto stats = db().get_dashboard(test::test_cipher()).value();
    EXPECT_EQ(stats.total_skills, 3);
    EXPECT_EQ(stats.total_categories, 2);
    EXPECT_EQ(stats.avg_level, 7.0 / 3.0);
    EXPECT_EQ(stats.mastered_count, 2);
    EXPECT_EQ(stats.category_stats,
              (std::vector<CategoryStat>{{"first", 3, 7.0 / 3.0}, {"lonely", 0, 0.0}}));
}

// Even with no records, the export is the exact two-key document with two-space indentation and no
// trailing newline.
TEST_F(DatabaseTest, ExportOfAnEmptyDatabase) {
    EXPECT_EQ(db().export_data(test::test_cipher()).value(),
              "{\n  \"categories\": [],\n  \"skills\": []\n}");
}

// The text mixes a quote, a backslash, an emoji, control bytes 0x01 and 0x1f, a newline and a tab,
// and is used as both a category name and a skill name.
TEST_F(DatabaseTest, ExportKeepsTextsAndListOrders) {
    const std::string tricky = "引号\"\\ 表情😀 控制\x01\x1f\n\t end";
    const auto second = make_category("second");
    const auto first = db().create_category(test::test_cipher(), {tricky, "🚀", "#000"}).value();
    make_skill(first.id, "b");
    make_skill(first.id, tricky);
    make_skill(second.id, "a");

    const std::string text = db().export_data(test::test_cipher()).value();
    EXPECT_NE(text.find(R"("name": "引号\"\\ 表情😀 控制\u0001\u001f\n\t end")"), std::string::npos);
    const auto document = nlohmann::json::parse(text);
    // Reparsing and dumping with nlohmann's defaults must give the same bytes. Its objects keep
    // keys sorted, so the export's keys must be sorted too.
    EXPECT_EQ(document.dump(2), text);  // sorted keys, two-space indent, nothing after the brace
    ASSERT_EQ(document["categories"].size(), 2U);
    // "second" was created first and so has the lower sort_order. Categories therefore follow
    // sort_order, not name.
    EXPECT_EQ(document["categories"][0]["id"], second.id);
    EXPECT_EQ(document["categories"][1]["name"], tricky);
    EXPECT_EQ(document["categories"][1].begin().key(), "color");

    // Skills in the export follow the same order get_skills returns, and each object's first key
    // is category_id because keys are sorted.
    const auto skills = db().get_skills(test::test_cipher()).value();
    ASSERT_EQ(document["skills"].size(), skills.size());
    for (std::size_t i = 0; i < skills.size(); ++i) {
        EXPECT_EQ(document["skills"][i]["id"], skills[i].id);
        EXPECT_EQ(document["skills"][i]["name"], skills[i].name);
        EXPECT_EQ(document["skills"][i].begin().key(), "category_id");
    }
}

// The name is validly sealed, so reading passes the seal check, but its plain bytes are not UTF-8.
// The export names the field and byte 1, where 0xff follows the 'A'.
TEST_F(DatabaseTest, ExportOfInvalidUtf8IsASerializeError) {
    RawConnection raw(file());
    using test::sealed_sql;
    ASSERT_EQ(raw.exec("INSERT INTO skill_categories VALUES ('c', " +
                       sealed_sql("skill_categories", "c", "name", "A\xff") + ", " +
                       sealed_sql("skill_categories", "c", "icon", "i") + ", " +
                       sealed_sql("skill_categories", "c", "color", "#fff") + ", 1, 't')"),
              "");
    EXPECT_EQ(db().export_data(test::test_cipher()).error().display(),
              "序列化错误: stored text is not valid UTF-8: categories[0].name at byte 1");
}

// The list and the export are written straight from the rows; they must say exactly what the
// records would, and fail as reading the records would.
TEST_F(DatabaseTest, RowWrittenListAndExportMatchTheRecords) {
    // The names test escaping (quotes, a tab, a newline, an emoji) and an empty name. One skill
    // has level and target 0.
    const auto first = make_category("语言 \"quoted\"");
    const auto second = make_category("Tab\there");
    make_skill(first.id, "C++\n", 3, 5);
    make_skill(second.id, "吉他 🎸", 7, 2);
    const auto unnamed = make_skill(first.id, "", 0, 0);
    RawConnection raw(file());
    using test::sealed_sql;
    // Stored notes that are not UTF-8: the answer replaces them, the export refuses them.
    ASSERT_EQ(raw.exec("UPDATE skills SET notes = " +
                       sealed_sql("skills", unnamed.id, "notes",
                                  "A\xff"
                                  "B") +
                       " WHERE id = '" + unnamed.id + "'"),
              "");

    // get_skills_json builds its text straight from the rows, yet it must equal to_json of the
    // records get_skills decodes.
    const auto skills = db().get_skills(test::test_cipher()).value();
    EXPECT_EQ(db().get_skills_json(test::test_cipher()).value().json, to_json(skills));
    // Finds the position of the empty-named skill in list order, because the export names the bad
    // field by that same index.
    const auto bad = std::ranges::find(skills, "", &Skill::name) - skills.begin();
    EXPECT_EQ(db().export_data(test::test_cipher()).error().display(),
              "序列化错误: stored text is not valid UTF-8: skills[" + std::to_string(bad) +
                  "].notes at byte 1");

    // With valid notes restored, the export must match, byte for byte, the document written from
    // the records read back.
    ASSERT_EQ(
        raw.exec("UPDATE skills SET notes = " + sealed_sql("skills", unnamed.id, "notes", "fine") +
                 " WHERE id = '" + unnamed.id + "'"),
        "");
    EXPECT_EQ(db().export_data(test::test_cipher()).value(),
              write_export_document(db().get_categories(test::test_cipher()).value(),
                                    db().get_skills(test::test_cipher()).value())
                  .value());
}

// One way of damaging stored rows, with what the skill lists and the export must then report.
struct DamagedRows {
    // Label shown by SCOPED_TRACE when a case fails.
    const char* damage;
    // The damage as SQL, given the ids of the category and of the skills "a" and "b".
    std::function<std::string(const std::string& category, const std::string& a,
                              const std::string& b)>
        sql;
    std::string list_error;    // what get_skills and get_skills_json both report; empty: b is
                               // left out of them
    std::string export_error;  // what export_data reports
};

// Each case damages rows behind the Database's back and checks that get_skills, get_skills_json
// and export_data fail, or leave b out, just as reading the records would.
TEST_F(DatabaseTest, RowWrittenListAndExportFailLikeTheRecordReads) {
    using test::sealed_sql;
    // The message for a level column holding text. It is shared by the cases where a bad text is
    // also present, because the storage failure wins.
    const std::string mismatch =
        "数据库错误: column 3 (level) holds text, expected a 32-bit integer";
    const auto where = [](const std::string& id) { return " WHERE id = '" + id + "'"; };
    const std::vector<DamagedRows> cases = {
        {"a level that is text",
         [&](auto&, auto&, auto& b) { return "UPDATE skills SET level = 'x'" + where(b); },
         mismatch, mismatch},
        // A storage failure outranks a text the export cannot write, wherever each is.
        {"bad category text, then a bad level",
         [&](auto& c, auto&, auto& b) {
             // The category name is sealed properly but is not UTF-8. Alone it would only stop the
             // export, but together with the text level the level error is what all three calls
             // report.
             return "UPDATE skill_categories SET name = " +
                    sealed_sql("skill_categories", c, "name", "\xff") + where(c) +
                    "; UPDATE skills SET level = 'x'" + where(b);
         },
         mismatch, mismatch},
        {"bad skill text, then a bad level",
         [&](auto&, auto& a, auto& b) {
             return "UPDATE skills SET name = " + sealed_sql("skills", a, "name", "a\xff") +
                    where(a) + "; UPDATE skills SET level = 'x'" + where(b);
         },
         mismatch, mismatch},
        {"a level outside 32 bits",
         [&](auto&, auto& a, auto&) { return "UPDATE skills SET level = 2147483648" + where(a); },
         "数据库错误: column 3 (level) holds 2147483648, outside the range of a 32-bit integer",
         "数据库错误: column 3 (level) holds 2147483648, outside the range of a 32-bit integer"},
        {"notes that are no envelope",
         [&](auto&, auto&, auto& b) { return "UPDATE skills SET notes = NULL" + where(b); }, "",
         ""},
    };
    // Each case wipes everything and builds fresh rows, so the ids differ between cases. That is
    // why the damage is a function of the ids.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        ASSERT_TRUE(db().wipe_all().has_value());
        const auto category = make_category("c");
        const auto a = make_skill(category.id, "a");
        const auto b = make_skill(category.id, "b");
        // The default export error names b's notes. It can only be built after b exists.
        const std::string notes_error = "数据校验失败: skills/" + b.id + "/notes";
        RawConnection raw(file());
        // As with every raw exec in these tests, an empty string means the SQL ran without error.
        ASSERT_EQ(raw.exec(c.sql(category.id, a.id, b.id)), "");
        const std::string export_error = c.export_error.empty() ? notes_error : c.export_error;
        // An empty list_error means the damaged b is left out while a is still listed, and both
        // list forms must agree on that.
        if (c.list_error.empty()) {
            EXPECT_EQ(db().get_skills(test::test_cipher()).value(), std::vector<Skill>{a});
            EXPECT_EQ(db().get_skills_json(test::test_cipher()).value().json,
                      to_json(std::vector<Skill>{a}));
        } else {
            EXPECT_EQ(db().get_skills(test::test_cipher()).error().display(), c.list_error);
            EXPECT_EQ(db().get_skills_json(test::test_cipher()).error().display(), c.list_error);
        }
        // The export never leaves a record out; each case expects an error.
        EXPECT_EQ(db().export_data(test::test_cipher()).error().display(), export_error);
    }
}

}  // namespace
}  // namespace lumenvine
