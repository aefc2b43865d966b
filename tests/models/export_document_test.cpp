/*
 * Tests for write_export_document, which writes categories and skills as JSON text or returns a
 * Serialize error. The expected layout is the one nlohmann's dump(2) gives: two-space indentation,
 * sorted keys, no final newline and raw UTF-8.
 */
#include "models/export_document.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lumenvine {
namespace {

TEST(ExportDocument, EmptyIsFourLines) {
    // The empty arrays each stay on their own line, which gives exactly four lines.
    const auto text = write_export_document({}, {});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "{\n  \"categories\": [],\n  \"skills\": []\n}");
}

TEST(ExportDocument, SortedKeysIndentationAndEscapes) {
    const std::vector<SkillCategory> categories{
        {"c-1", "语言 \"Lang\"", "🦀", "#fff", 1, "2024-05-06T07:08:09.123456+00:00"},
        {"c-2", "b\\s", "", "", -7, "t"},
    };
    const std::vector<Skill> skills{
        {"s-1", "c-1", "Rust😀", 3, 40, 5, "line1\nline2\ttab\r\b\f\x01\x1f\x7f", "t0", "t1"},
    };
    const auto text = write_export_document(categories, skills);
    ASSERT_TRUE(text.has_value()) << text.error().display();
    EXPECT_EQ(*text, R"({
  "categories": [
    {
      "color": "#fff",
      "created_at": "2024-05-06T07:08:09.123456+00:00",
      "icon": "🦀",
      "id": "c-1",
      "name": "语言 \"Lang\"",
      "sort_order": 1
    },
    {
      "color": "",
      "created_at": "t",
      "icon": "",
      "id": "c-2",
      "name": "b\\s",
      "sort_order": -7
    }
  ],
  "skills": [
    {
      "category_id": "c-1",
      "id": "s-1",
      "level": 3,
      "name": "Rust😀",
      "notes": "line1\nline2\ttab\r\b\f\u0001\u001f)"
                     "\x7f"
                     R"(",
      "progress": 40,
      "started_at": "t0",
      "target_level": 5,
      "updated_at": "t1"
    }
  ]
})");

    // A general JSON library reads the same values back and writes the same layout.
    const auto parsed = nlohmann::json::parse(*text);
    EXPECT_EQ(parsed["skills"][0]["notes"], skills[0].notes);
    EXPECT_EQ(parsed["categories"][0]["name"], categories[0].name);
    // Parsing the text and dumping it with indentation 2 gives back the same bytes.
    EXPECT_EQ(parsed.dump(2), *text);
}

TEST(ExportDocument, InvalidUtf8IsASerializeError) {
    // The second notes end in a lead byte with nothing after it. The error counts skills from
    // zero, and byte 4 is the offset after "bad ".
    const std::vector<Skill> skills{
        {"s-1", "c-1", "ok", 1, 0, 5, "fine", "t", "t"},
        {"s-2", "c-1", "ok", 1, 0, 5, "bad \xc3", "t", "t"},
    };
    const auto text = write_export_document({}, skills);
    ASSERT_FALSE(text.has_value());
    EXPECT_TRUE(text.error().is<error::Serialize>());
    EXPECT_EQ(text.error().display(),
              "序列化错误: stored text is not valid UTF-8: skills[1].notes at byte 4");
}

}  // namespace
}  // namespace lumenvine
