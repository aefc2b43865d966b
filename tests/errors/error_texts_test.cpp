/*
 * Checks the error text table and its filler: error_text fills {name} placeholders from the given
 * values in the order they appear, the rows have unique names and balanced braces, and each
 * AppError variant's display equals its row's text filled with the variant's payload. The last
 * test ties the table to the variant list through std::variant_size_v, so a variant added without
 * a case stops it.
 */
#include "errors/error_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "errors/app_error.hpp"

namespace lumenvine {
namespace {

TEST(ErrorTexts, PlaceholdersAreFilledInTheOrderTheyStand) {
    EXPECT_EQ(error_text(ErrorText::locked), "应用已锁定");
    EXPECT_EQ(error_text(ErrorText::not_found, {"abc"}), "未找到记录: abc");
    // Two placeholders, filled left to right by "100" and then "4096".
    EXPECT_EQ(error_text(ErrorText::file_incomplete, {"100", "4096"}),
              "文件不完整: 100 字节，应为 4096 字节");
    EXPECT_EQ(error_text(ErrorText::field_kind, {"第 3 个技能", "level", "整数", "字符串"}),
              "第 3 个技能的字段 \"level\" 应为整数，而是字符串");
    // A value is never read as a placeholder; one left without a value stays as written.
    EXPECT_EQ(error_text(ErrorText::not_found, {"{detail}"}), "未找到记录: {detail}");
    // One value for two placeholders fills the first and leaves {expected} as written.
    EXPECT_EQ(error_text(ErrorText::file_incomplete, {"100"}),
              "文件不完整: 100 字节，应为 {expected} 字节");
}

TEST(ErrorTexts, NamesAreUniqueAndEveryTextIsFilledOrWhole) {
    std::set<std::string_view> names;
    for (const auto& row : error_texts) {
        SCOPED_TRACE(row.name);
        // insert's second is false for a name already seen, so a duplicate fails here.
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_FALSE(row.text.empty());
        EXPECT_FALSE(row.kind.empty());
        // Equal counts of { and } are the one brace check, so a placeholder left open or a stray
        // brace fails it.
        EXPECT_EQ(std::count(row.text.begin(), row.text.end(), '{'),
                  std::count(row.text.begin(), row.text.end(), '}'));
    }
}

// Each variant's text is its row's: the row names the variant as its kind, and what the
// variant shows is that row's text with the payload where the detail stands.
TEST(ErrorTexts, EachVariantShowsTheTextOfItsKindsRow) {
    // A variant, the row its text should come from, and the payload expected where the row's
    // detail stands, empty for variants with no payload.
    struct VariantCase {
        AppError error;
        ErrorText row;
        std::string detail;
    };
    const std::vector<VariantCase> cases = {
        {AppError::crypto("x"), ErrorText::crypto, "x"},
        {AppError::database(1, "disk I/O error"), ErrorText::database, "disk I/O error"},
        {AppError::serialize("bad"), ErrorText::serialize, "bad"},
        {AppError::master_password_not_set(), ErrorText::password_not_set, ""},
        {AppError::master_password_wrong(), ErrorText::password_wrong, ""},
        {AppError::app_locked(), ErrorText::locked, ""},
        {AppError::not_found("id-1"), ErrorText::not_found, "id-1"},
        {AppError::import_refused("m"), ErrorText::import, "m"},
        {AppError::integrity_failure("skills/a/name"), ErrorText::integrity, "skills/a/name"},
        {AppError::backup_damaged("文件过短"), ErrorText::backup_damaged, "文件过短"},
        {AppError::backup_password_needed(), ErrorText::backup_password, ""},
        {AppError::category_deleted(), ErrorText::category_deleted, ""},
        {AppError::sync_failure("同步不可用"), ErrorText::sync_failed, "同步不可用"},
        {AppError::backup_failed("disk full"), ErrorText::backup_failed, "disk full"},
        {AppError::text_too_long(std::string(error_text(ErrorText::name_too_long))),
         ErrorText::name_too_long, ""},
        {AppError::sync_password_wrong(), ErrorText::sync_password_wrong, ""},
        {AppError::recovery_code_wrong(), ErrorText::recovery_code_wrong, ""},
        {AppError::request_refused(error_text(ErrorText::skill_missing)), ErrorText::skill_missing,
         ""},
    };
    // One case per alternative of AppError::Kind; a new variant changes the count and stops the
    // test before the loop.
    ASSERT_EQ(cases.size(), std::variant_size_v<AppError::Kind>);
    for (const auto& c : cases) {
        const ErrorTextRow& row = error_text_row(c.row);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.role, ErrorTextRole::whole);
        const std::string debug = c.error.debug();
        // The debug text up to its first '(' is the variant name, e.g. NotFound from
        // NotFound("id-1"); with no '(' find gives npos and the whole text is taken.
        EXPECT_EQ(debug.substr(0, debug.find('(')), row.kind);
        // The detail is the only value filled in; for a payload-free variant it is an empty
        // string.
        EXPECT_EQ(c.error.display(), error_text(c.row, {c.detail}));
    }
}

}  // namespace
}  // namespace lumenvine
