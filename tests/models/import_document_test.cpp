/*
 * Tests for read_import_document and for the is_record_id and is_record_timestamp checks it
 * applies. A fixed set of categories and skills is exported with write_export_document. The test
 * edits that export as nlohmann JSON to build each faulty document, then reads it with a callback
 * that reports one further category as already stored. A refused document displays the import
 * prefix and one message, naming the record by kind and by its position counted from 1, then the
 * field. A valid timestamp in another form is rewritten to the backend's form.
 */
#include "models/import_document.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "models/export_document.hpp"

namespace lumenvine {
namespace {

using nlohmann::json;

// Every id has the lower-case version 4 form that is_record_id accepts. stored_category appears in
// no record; it is the one id the read callback knows.
const std::string category_a = "0b4c1f3e-8d2a-4e6f-9a1b-2c3d4e5f6a7b";
const std::string category_b = "1c5d2a4f-9e3b-4f70-8b2c-3d4e5f6a7b8c";
const std::string skill_a = "2d6e3b5a-af4c-4081-a93d-4e5f6a7b8c9d";
const std::string skill_b = "3e7f4c6b-b05d-4192-ba4e-5f6a7b8c9dae";
const std::string stored_category = "4f805d7c-c16e-42a3-8b5f-6a7b8c9daebf";

// The categories hold an empty name, icon and colour, the lowest 32-bit sort_order, and timestamps
// with six fraction digits and with none.
const std::vector<SkillCategory> categories{
    {category_a, "编程 \"code\"", "🦀", "#30b0c7", 1, "2024-05-06T07:08:09.123456+00:00"},
    {category_b, "", "", "", -2147483648, "2024-02-29T23:59:59+00:00"},
};
// The skills hold the highest 32-bit level, a target_level of -1, and fractions of 3 and 9 digits.
const std::vector<Skill> skills{
    {skill_a, category_a, "Rust", 3, 40, 5, "line\n\ttab \\ \u00e9",
     "2024-05-06T07:08:09.100+00:00", "2024-05-07T00:00:00.000000001+00:00"},
    {skill_b, category_b, "C++", 2147483647, 0, -1, "", "1999-12-31T23:59:59.999+00:00",
     "1999-12-31T23:59:59.999+00:00"},
};

// value() throws if writing fails, which fails every test that uses the export.
std::string export_text() {
    return write_export_document(categories, skills).value();
}

// The callback answers whether a category id not found in the document exists; it says yes only
// for stored_category.
Result<ImportDocument> read(const std::string& text) {
    return read_import_document(text, [](std::string_view id) { return id == stored_category; });
}

// Gives "accepted" or the displayed error, so each case compares a single string.
std::string problem(const std::string& text) {
    const auto document = read(text);
    return document ? "accepted" : document.error().display();
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Parses the export, lets the edit change it, and writes it back with two-space indentation.
std::string edited(const std::function<void(json&)>& edit) {
    json document = json::parse(export_text());
    edit(document);
    return document.dump(2);
}

// The read records equal the written ones, and writing them again gives the same text. So
// timestamps already in the backend's form pass through unchanged.
TEST(ImportDocument, ReadsBackWhatTheExportWrites) {
    const auto document = read(export_text());
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(document->categories, categories);
    EXPECT_EQ(document->skills, skills);
    EXPECT_EQ(write_export_document(document->categories, document->skills).value(), export_text());
}

TEST(ImportDocument, IgnoresOtherKeysAndResolvesCategoriesAnywhere) {
    // Unknown keys are skipped at any depth, even one named categories inside another value. A
    // skill may name a category that only the callback knows.
    const std::string text = edited([](json& d) {
        d["version"] = {{"nested", json::array({1, {{"categories", 2}}})}};
        d["categories"][0]["extra"] = json::array({json::object(), "x"});
        d["skills"][1]["category_id"] = stored_category;
        // Skills listed before the categories they name.
        json reordered = json::object();
        reordered["skills"] = d["skills"];
        reordered["categories"] = d["categories"];
        d = reordered;
    });
    const auto document = read(text);
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(document->categories, categories);
    ASSERT_EQ(document->skills.size(), 2U);
    EXPECT_EQ(document->skills[1].category_id, stored_category);

    // Both lists may be empty.
    const auto empty = read(R"({"skills": [], "categories": []})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->categories.empty() && empty->skills.empty());
}

TEST(ImportDocument, NamesTheFirstProblemByRecordAndKey) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // Only the first problem is reported, and it follows this prefix.
    const std::string prefix = "导入失败: ";
    // Broken JSON is reported even when a record problem comes before it, as in the case of a
    // record's problem followed by broken JSON. Positions count from 1: the 16 bytes of
    // {"categories": [ put the error at byte 17, the empty text fails at byte 1, and for the
    // trailing text size + 1 is the blank and size + 2 is the x.
    const std::vector<Case> cases{
        {"not JSON", "{\"categories\": [", "文档不是有效的 JSON（第 17 个字节处）"},
        {"trailing text", export_text() + " x",
         "文档不是有效的 JSON（第 " + std::to_string(export_text().size() + 2) + " 个字节处）"},
        {"empty text", "", "文档不是有效的 JSON（第 1 个字节处）"},
        {"a record's problem, then broken JSON", R"({"categories": [{"id": 1}], "skills": [)",
         "文档不是有效的 JSON（第 40 个字节处）"},
        {"not an object", "[]", "文档不是 JSON 对象，而是数组"},
        {"a bare string", "\"x\"", "文档不是 JSON 对象，而是字符串"},
        {"no categories", R"({"skills": []})", "文档缺少 \"categories\" 数组"},
        {"no skills", R"({"categories": []})", "文档缺少 \"skills\" 数组"},
        {"skills an object", R"({"categories": [], "skills": {}})",
         "文档的 \"skills\" 不是数组，而是对象"},
        {"categories null", R"({"categories": null, "skills": []})",
         "文档的 \"categories\" 不是数组，而是空值"},
        {"list twice", R"({"categories": [], "skills": [], "skills": []})",
         "文档中 \"skills\" 出现了两次"},
        {"record not an object", edited([](json& d) { d["categories"][1] = "x"; }),
         "第 2 个分类不是 JSON 对象，而是字符串"},
        {"missing field", edited([](json& d) { d["skills"][1].erase("name"); }),
         "第 2 个技能缺少字段 \"name\""},
        {"text as number", edited([](json& d) { d["categories"][0]["color"] = 1; }),
         "第 1 个分类的字段 \"color\" 应为字符串，而是整数"},
        {"text as object", edited([](json& d) {
             // A type mismatch names the expected type and the found one. A number with a fraction
             // is told apart from an integer, and an integer outside the 32-bit range is quoted
             // with its value.
             d["skills"][0]["notes"] = {{"a", 1}};
         }),
         "第 1 个技能的字段 \"notes\" 应为字符串，而是对象"},
        {"null text", edited([](json& d) { d["categories"][0]["icon"] = nullptr; }),
         "第 1 个分类的字段 \"icon\" 应为字符串，而是空值"},
        {"number as text", edited([](json& d) { d["skills"][0]["level"] = "3"; }),
         "第 1 个技能的字段 \"level\" 应为整数，而是字符串"},
        {"number with a fraction", edited([](json& d) { d["skills"][1]["progress"] = 2.0; }),
         "第 2 个技能的字段 \"progress\" 应为整数，而是小数"},
        {"boolean", edited([](json& d) { d["skills"][1]["target_level"] = true; }),
         "第 2 个技能的字段 \"target_level\" 应为整数，而是布尔值"},
        {"above int32", edited([](json& d) { d["skills"][0]["level"] = 2147483648LL; }),
         "第 1 个技能的字段 \"level\" 超出 32 位有符号整数的范围: 2147483648"},
        {"below int32", edited([](json& d) { d["categories"][1]["sort_order"] = -2147483649LL; }),
         "第 2 个分类的字段 \"sort_order\" 超出 32 位有符号整数的范围: -2147483649"},
        {"id not lower-case",
         edited([](json& d) { d["categories"][0]["id"] = "0B4C1F3E-8D2A-4E6F-9A1B-2C3D4E5F6A7B"; }),
         "第 1 个分类的字段 \"id\" 不是有效的标识符（应为小写、带连字符的第 4 版 UUID）"},
        {"category_id not an id", edited([](json& d) { d["skills"][0]["category_id"] = "c-1"; }),
         "第 1 个技能的字段 \"category_id\" 不是有效的标识符（应为小写、带连字符的第 4 版 "
         "UUID）"},
        {"timestamp with a blank for T",
         edited([](json& d) { d["categories"][0]["created_at"] = "2024-05-06 07:08:09Z"; }),
         "第 1 个分类的字段 \"created_at\" 不是有效的时间戳: 2024-05-06 07:08:09Z"},
        {"no such day",
         edited([](json& d) { d["skills"][1]["started_at"] = "2023-02-29T00:00:00+00:00"; }),
         "第 2 个技能的字段 \"started_at\" 不是有效的时间戳: 2023-02-29T00:00:00+00:00"},
        {"a long refused value is quoted in part",
         edited([](json& d) { d["skills"][0]["updated_at"] = std::string(70, '9'); }),
         "第 1 个技能的字段 \"updated_at\" 不是有效的时间戳: " + std::string(64, '9') + "…"},
        {"name over 200 code points",
         edited([](json& d) { d["categories"][1]["name"] = repeated("名", 201); }),
         "第 2 个分类的字段 \"name\": 名称过长（最多 200 个字符）"},
        {"icon over 16 code points",
         edited([](json& d) { d["categories"][0]["icon"] = repeated("🦀", 17); }),
         "第 1 个分类的字段 \"icon\": 图标过长（最多 16 个字符）"},
        {"colour over 32 code points",
         edited([](json& d) { d["categories"][0]["color"] = std::string(33, 'f'); }),
         "第 1 个分类的字段 \"color\": 颜色值过长（最多 32 个字符）"},
        {"skill name over 200 code points",
         edited([](json& d) { d["skills"][1]["name"] = std::string(201, 'x'); }),
         "第 2 个技能的字段 \"name\": 名称过长（最多 200 个字符）"},
        {"notes over 100000 code points",
         edited([](json& d) { d["skills"][0]["notes"] = repeated("é", 100'001); }),
         "第 1 个技能的字段 \"notes\": 备注过长（最多 100000 个字符）"},
        {"fields checked in record order", edited([](json& d) {
             // level comes before updated_at in a skill, so its error is the one reported although
             // both fields are wrong.
             d["skills"][1]["updated_at"] = "later";
             d["skills"][1]["level"] = -0.5;
         }),
         "第 2 个技能的字段 \"level\" 应为整数，而是小数"},
        {"id twice", edited([](json& d) { d["skills"][1]["id"] = skill_a; }),
         "第 2 个技能的 \"id\" 与第 1 个技能相同: " + skill_a},
        {"unknown category", edited([](json& d) { d["skills"][1]["category_id"] = skill_b; }),
         "第 2 个技能的字段 \"category_id\" 指向不存在的分类: " + skill_b},
        {"a key twice in a record",
         R"({"categories": [{"id": ")" + category_a +
             R"(", "name": "a", "name": "b", "icon": "", "color": "", "sort_order": 1,
                 "created_at": "2024-01-01T00:00:00+00:00"}], "skills": []})",
         "第 1 个分类的字段 \"name\" 出现了两次"},
    };
    // A long refused value is quoted as its first 64 characters and an ellipsis. Length limits
    // count code points, so 201 copies of a three-byte character break the 200 limit. A repeated
    // id names the earlier record that holds it. A category_id fails when neither the document nor
    // the callback knows it.
    for (const Case& c : cases) {
        EXPECT_EQ(problem(c.text), prefix + c.message) << c.what;
    }
}

// An id has 36 characters: lower-case hex in groups of 8-4-4-4-12 joined by hyphens. The third
// group must begin with 4 and the fourth with 8, 9, a or b. With those two digits in place, all
// zeros and all f pass.
TEST(ImportDocument, RecordIdsAreVersion4InLowerCase) {
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases{
        {"0b4c1f3e-8d2a-4e6f-9a1b-2c3d4e5f6a7b", true},
        {"00000000-0000-4000-8000-000000000000", true},
        {"ffffffff-ffff-4fff-bfff-ffffffffffff", true},
        {"0b4c1f3e-8d2a-3e6f-9a1b-2c3d4e5f6a7b", false},  // version 3
        {"0b4c1f3e-8d2a-4e6f-ca1b-2c3d4e5f6a7b", false},  // another variant
        {"0b4c1f3e-8d2a-4e6f-9a1b-2c3d4e5f6a7", false},   // short
        {"0b4c1f3e-8d2a-4e6f-9a1b-2c3d4e5f6a7bc", false},
        {"0b4c1f3e8d2a-4e6f-9a1b-2c3d4e5f6a7b-", false},
        {"0b4c1f3e-8d2a-4e6f-9a1b-2c3d4e5f6a7g", false},
        {"{b4c1f3e-8d2a-4e6f-9a1b-2c3d4e5f6a7}", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_record_id(c.text), c.valid) << c.text;
    }
}

// 09:08:09.458000+02:00 becomes 07:08:09.458+00:00: the offset is removed, the instant kept, and
// the fraction shortened to three digits. Z and a lower-case t and z are accepted, and .1 is
// written as .100.
TEST(ImportDocument, TimestampsOfOtherProgramsAreTakenAsTheSameInstant) {
    const auto document = read(edited([](json& d) {
        d["categories"][0]["created_at"] = "2024-05-06T09:08:09.458000+02:00";
        d["skills"][0]["started_at"] = "2024-05-06T07:08:09Z";
        d["skills"][0]["updated_at"] = "2024-05-06t07:08:09.1z";
    }));
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(document->categories[0].created_at, "2024-05-06T07:08:09.458+00:00");
    EXPECT_EQ(document->skills[0].started_at, "2024-05-06T07:08:09+00:00");
    EXPECT_EQ(document->skills[0].updated_at, "2024-05-06T07:08:09.100+00:00");
}

// The backend's form has a four-digit year, a real day (2000 has 29 February, 1900 does not),
// hours 0 to 23, minutes and seconds 0 to 59, and only +00:00 as the offset. A fraction is left
// out when zero; otherwise it has 3, 6 or 9 digits, using the shortest of these that holds every
// nonzero digit.
TEST(ImportDocument, TimestampsAreTheBackendsOwnForm) {
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases{
        {"2024-05-06T07:08:09+00:00", true},
        {"2024-05-06T07:08:09.123+00:00", true},
        {"2024-05-06T07:08:09.123456+00:00", true},
        {"2024-05-06T07:08:09.123456789+00:00", true},
        {"2024-02-29T23:59:59.100+00:00", true},
        {"2000-02-29T00:00:00+00:00", true},
        {"0000-01-01T00:00:00+00:00", true},
        {"1900-02-29T00:00:00+00:00", false},  // not a leap year
        {"2024-04-31T00:00:00+00:00", false},
        {"2024-13-01T00:00:00+00:00", false},
        {"2024-00-01T00:00:00+00:00", false},
        {"2024-01-01T24:00:00+00:00", false},
        {"2024-01-01T00:60:00+00:00", false},
        {"2024-01-01T00:00:60+00:00", false},
        {"2024-05-06T07:08:09.000+00:00", false},        // whole seconds carry no fraction
        {"2024-05-06T07:08:09.123000+00:00", false},     // written as .123
        {"2024-05-06T07:08:09.123456000+00:00", false},  // written as .123456
        {"2024-05-06T07:08:09.1234+00:00", false},
        {"2024-05-06T07:08:09.1+00:00", false},
        {"2024-05-06T07:08:09.+00:00", false},
        {"2024-05-06T07:08:09Z", false},
        {"2024-05-06T07:08:09+01:00", false},
        {"2024-05-06 07:08:09+00:00", false},
        {"2024-5-06T07:08:09+00:00", false},
        {"+2024-05-06T07:08:09+00:00", false},
        {"2024-05-06T07:08:09.12a+00:00", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_record_timestamp(c.text), c.valid) << c.text;
    }
}

}  // namespace
}  // namespace lumenvine
