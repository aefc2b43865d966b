/*
 * Tests the text size limits: check_text_size counts code points rather than bytes or UTF-16
 * units, fails with a display text that names the field and its limit, and lets fields with no
 * limit of their own pass at any length, while check_text_sizes applies the same checks field by
 * field to records and requests.
 */
#include "models/text_limits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenvine {
namespace {

// Repeats piece the given number of times; for example, copies("名", 200) is 600 bytes but 200 code
// points.
std::string copies(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Folds the result into one string, so each case compares either "accepted" or the error's display
// text.
std::string size_problem(std::string_view field, const std::string& value) {
    const auto checked = check_text_size(field, value);
    return checked ? "accepted" : checked.error().display();
}

TEST(TextLimits, CountCodePointsNotBytes) {
    struct SizeCase {
        std::string field;
        std::string value;
        std::string answer;
    };
    const std::vector<SizeCase> cases{
        {"name", copies("x", 200), "accepted"},
        {"name", copies("名", 200), "accepted"},    // 600 bytes
        {"name", copies("🦀", 200), "accepted"},  // 800 bytes, 400 UTF-16 units
        {"name", copies("x", 201), "名称过长（最多 200 个字符）"},
        {"name", copies("🦀", 201), "名称过长（最多 200 个字符）"},
        {"icon", copies("🦀", 16), "accepted"},
        {"icon", copies("a", 17), "图标过长（最多 16 个字符）"},
        {"color", copies("f", 32), "accepted"},
        {"color", "#" + copies("f", 32), "颜色值过长（最多 32 个字符）"},
        {"notes", copies("é", 100'000), "accepted"},
        {"notes", copies("a", 100'001), "备注过长（最多 100000 个字符）"},
        {"category_id", copies("a", 1'000), "accepted"},  // no limit of its own
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(size_problem(c.field, c.value), c.answer) << c.field << " " << c.value.size();
    }
}

TEST(TextLimits, RecordsAndRequestsAreCheckedFieldByField) {
    Skill skill;
    skill.name = "Rust";
    skill.notes = copies("n", 100'001);
    // Only the notes field is over its limit here, so its message is the one reported.
    EXPECT_EQ(check_text_sizes(skill).error().display(), "备注过长（最多 100000 个字符）");
    skill.notes.clear();
    EXPECT_TRUE(check_text_sizes(skill));

    UpdateCategoryRequest update;
    update.name = "编程";
    update.icon = copies("📚", 17);
    EXPECT_EQ(check_text_sizes(update).error().display(), "图标过长（最多 16 个字符）");
    update.icon.reset();  // absent: the default is taken
    EXPECT_TRUE(check_text_sizes(update));

    CreateCategoryRequest create;
    // Both name and color exceed their limits, and the name's message is the one expected.
    create.name = copies("x", 201);
    create.color = copies("f", 33);
    EXPECT_EQ(check_text_sizes(create).error().display(), "名称过长（最多 200 个字符）");
}

}  // namespace
}  // namespace lumenvine
