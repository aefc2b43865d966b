/*
 * Checks the JSON writer: to_json writes record fields in declaration order with no whitespace,
 * vectors become comma-joined arrays, doubles are printed so that strtod reads back the same
 * value, and append_json_string escapes quotes, backslashes and control characters while passing
 * other text through unchanged.
 */
#include "models/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace lumenvine {
namespace {

TEST(JsonWriter, RecordsKeepTheirFieldOrder) {
    const SkillCategory category{"c1", "编程", "📚", "#30b0c7", 3, "2024-01-02T03:04:05+00:00"};
    EXPECT_EQ(to_json(category),
              R"({"id":"c1","name":"编程","icon":"📚","color":"#30b0c7","sort_order":3,)"
              R"("created_at":"2024-01-02T03:04:05+00:00"})");

    // Out-of-range numbers (level -2, progress 101, the largest int as target) are written exactly
    // as stored, with no clamping, and empty notes become "".
    const Skill skill{"s1", "c1", "Rust", -2, 101, 2147483647, "", "t0", "t1"};
    EXPECT_EQ(to_json(skill),
              R"({"id":"s1","category_id":"c1","name":"Rust","level":-2,"progress":101,)"
              R"("target_level":2147483647,"notes":"","started_at":"t0","updated_at":"t1"})");

    // A default-constructed AppSettings writes 5 for both fields.
    EXPECT_EQ(to_json(AppSettings{}), R"({"auto_lock_minutes":5,"max_level":5})");
    // An empty vector writes "[]", and the elements of a non-empty one are joined by a bare comma.
    EXPECT_EQ(to_json(std::vector<Skill>{}), "[]");
    EXPECT_EQ(to_json(std::vector<SkillCategory>{category, category}),
              "[" + to_json(category) + "," + to_json(category) + "]");
}

TEST(JsonWriter, DashboardDoublesReadBackExactly) {
    // 7/3 needs seventeen significant digits to round-trip, hence 2.3333333333333335, while 0.0
    // keeps its ".0" so it still reads as a floating-point literal.
    const DashboardStats stats{3, 2, 7.0 / 3.0, 1, {{"空", 0, 0.0}, {"a", 3, 7.0 / 3.0}}};
    const std::string json = to_json(stats);
    EXPECT_EQ(json, R"({"total_skills":3,"total_categories":2,"avg_level":2.3333333333333335,)"
                    R"("mastered_count":1,"category_stats":[{"category_name":"空","skill_count":0,)"
                    R"("avg_level":0.0},{"category_name":"a","skill_count":3,)"
                    R"("avg_level":2.3333333333333335}]})");
    // Proves that the expected text parses back to the exact same double.
    EXPECT_EQ(std::strtod("2.3333333333333335", nullptr), 7.0 / 3.0);

    // Covers a value with no exact binary form (0.1), a tiny one, an exact one with many digits, a
    // large one and an integral one; each must survive being written and then parsed by strtod.
    for (const double value : {0.1, 1e-300, 123456789.125, 1e21, 5.0}) {
        std::string out;
        append_json_double(out, value);
        EXPECT_EQ(std::strtod(out.c_str(), nullptr), value) << out;
    }
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f/<>'", "\"\x7f/<>'\""},  // DEL, slash and HTML characters stay as they are
        {"😀 中文", "\"😀 中文\""},
        {"bad \xff\xc3(", "\"bad \xEF\xBF\xBD\xEF\xBF\xBD(\""},  // invalid UTF-8 becomes U+FFFD
        {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.json);
    }
}

}  // namespace
}  // namespace lumenvine
