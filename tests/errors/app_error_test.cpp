/*
 * Checks each AppError variant's two text forms: display, the user-facing text with the payload
 * added, and debug, the variant name with its payload quoted and escaped or as a named structure.
 * It also checks that to_json wraps the display text in one JSON string, even when a payload holds
 * bytes that are not valid UTF-8.
 */
#include "errors/app_error.hpp"

#include <gtest/gtest.h>

namespace lumenvine {
namespace {

// One variant with the exact display and debug texts expected of it.
struct Case {
    AppError error;
    std::string display;
    std::string debug;
};

TEST(AppError, DisplayAndDebugFormsOfEveryVariant) {
    // The request_refused and text_too_long cases show variants whose display is their payload
    // alone, with no prefix.
    const std::vector<Case> cases = {
        {AppError::crypto("解密失败: bad tag"), "加密错误: 解密失败: bad tag",
         R"(Crypto("解密失败: bad tag"))"},
        {AppError::database(787, "FOREIGN KEY constraint failed"),
         "数据库错误: FOREIGN KEY constraint failed",
         R"(Database(SqliteFailure { extended_code: 787, message: "FOREIGN KEY constraint failed" }))"},
        {AppError::serialize("invalid UTF-8"), "序列化错误: invalid UTF-8",
         R"(Serialize(JsonFailure { message: "invalid UTF-8" }))"},
        {AppError::master_password_not_set(), "主密码未设置", "MasterPasswordNotSet"},
        {AppError::master_password_wrong(), "主密码错误", "MasterPasswordWrong"},
        {AppError::app_locked(), "应用已锁定", "AppLocked"},
        {AppError::not_found("abc"), "未找到记录: abc", R"(NotFound("abc"))"},
        {AppError::import_refused("第 1 个技能缺少 \"name\""), "导入失败: 第 1 个技能缺少 \"name\"",
         R"(ImportRefused("第 1 个技能缺少 \"name\""))"},
        {AppError::integrity_failure("skills/abc/name"), "数据校验失败: skills/abc/name",
         R"(IntegrityFailure("skills/abc/name"))"},
        {AppError::backup_damaged("file ends early"), "备份已损坏: file ends early",
         R"(BackupDamaged("file ends early"))"},
        {AppError::sync_failure("文件损坏: 数据不完整"), "同步失败: 文件损坏: 数据不完整",
         R"(SyncFailure("文件损坏: 数据不完整"))"},
        {AppError::backup_password_needed(), "需要该备份的主密码", "BackupPasswordNeeded"},
        {AppError::category_deleted(), "所属分类已删除，请先恢复分类", "CategoryDeleted"},
        {AppError::backup_failed("No space left on device"), "备份失败: No space left on device",
         R"(BackupFailed("No space left on device"))"},
        {AppError::text_too_long("名称过长（最多 200 个字符）"), "名称过长（最多 200 个字符）",
         R"(TextTooLong("名称过长（最多 200 个字符）"))"},
        {AppError::sync_password_wrong(), "同步密码错误", "SyncPasswordWrong"},
        {AppError::recovery_code_wrong(), "恢复码错误", "RecoveryCodeWrong"},
        {AppError::request_refused("技能不能依赖自己"), "技能不能依赖自己",
         R"(RequestRefused("技能不能依赖自己"))"},
        {AppError::request_refused("技能不存在"), "技能不存在", R"(RequestRefused("技能不存在"))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

TEST(AppError, DebugFormEscapesQuotesAndControls) {
    EXPECT_EQ(AppError::not_found("a\"b\\c\nd\x01").debug(), R"(NotFound("a\"b\\c\nd\u{1}"))");
}

TEST(AppError, SerializesAsOneJsonStringOfTheDisplayText) {
    EXPECT_EQ(AppError::app_locked().to_json(), R"("应用已锁定")");
    // The display text is escaped for JSON: the quote and newline in the payload come back as \"
    // and \n inside the one string.
    EXPECT_EQ(AppError::not_found("x\"y\n").to_json(), R"("未找到记录: x\"y\n")");
}

TEST(AppError, SerializationSurvivesInvalidUtf8InAPayload) {
    // Byte 0xff is not valid UTF-8; the test asks only for a quoted string keeping the prefix and
    // the text before that byte, not how the byte itself is written.
    const std::string json = AppError::database(1, "bad \xff byte").to_json();
    EXPECT_EQ(json.front(), '"');
    EXPECT_EQ(json.back(), '"');
    EXPECT_NE(json.find("数据库错误: bad "), std::string::npos);
}

}  // namespace
}  // namespace lumenvine
