/*
 * Names every failure text once in an enum and keeps one constexpr row per name, holding the
 * page's catalogue key, the kind it belongs to, whether it is a whole answer or a piece inside
 * one, and the exact text. An enumerator's value is also its row's index: a compile-time check
 * confirms each row stands at its enumerator's position, so looking a row up is a plain array
 * index with no search. error_text then fills the chosen row's placeholders with values given in
 * order.
 */
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace lumenvine {

// Every text the backend answers a failure with, named once. The page is generated from the
// table below (tools/page_tables/errors_ts), so it can tell each text's kind and translate it.
enum class ErrorText : unsigned char {
    // Order is binding: each enumerator's value must equal its row's index in error_texts, so a
    // new name goes where its row goes; the unsigned char base allows at most 256 names.
    password_not_set,
    password_wrong,
    locked,
    // Rows internal, not_ready and too_large have kinds that are no AppError variant; they are the
    // bridge's own whole answers.
    internal,
    not_ready,
    too_large,
    // Whole texts from crypto through integrity each carry one {detail} slot; the detail rows
    // further down name in their kind the whole text they are placed inside, e.g. hash_failed
    // (kind Crypto) fills the slot of crypto.
    crypto,
    database,
    serialize,
    not_found,
    import,
    integrity,
    hash_failed,
    hash_unreadable,
    derive_failed,
    encrypter_failed,
    encrypt_failed,
    // Among the Crypto details, this one's kind is ImportRefused, so the kind column, not the
    // position, tells where a text belongs.
    base64_failed,
    cipher_malformed,
    decrypter_failed,
    decrypt_failed,
    utf8_failed,
    data_key_unreadable,
    data_key_length,
    random_failed,
    // Its {position} slot takes digits only.
    not_json,
    unreadable,
    // Both carry a {number} slot for digits.
    category_number,
    skill_number,
    // From here to no_such_category the detail texts hold several named slots, filled strictly
    // left to right, so callers must pass values in the order the slots appear in the text.
    document_not_object,
    record_not_object,
    list_missing,
    key_twice,
    field_twice,
    list_not_array,
    same_id,
    field_missing,
    // Its {wanted} and {actual} slots take kind texts such as kind_string.
    field_kind,
    bad_id,
    out_of_range,
    bad_timestamp,
    no_such_category,
    // The first whole BackupDamaged text; not_backup through content_check are details placed
    // inside its {detail} slot.
    backup_damaged,
    // A whole answer of its own, with no slot to fill.
    backup_password,
    category_deleted,
    not_backup,
    // Filled by order, not by name: error_text(ErrorText::file_incomplete, {"10", "64"}) puts 10
    // into {number} and 64 into {expected}.
    file_short,
    backup_version,
    header_length,
    header_checksum,
    header_malformed,
    file_incomplete,
    file_trailing,
    check_unreadable,
    salt_unreadable,
    key_unwrap,
    key_mismatch,
    content_check,
    // The three image rows after this one are BackupDamaged details, not BackupFailed ones; only
    // no_data_dir and the two directory rows belong under this text.
    backup_failed,
    image_unopenable,
    image_unreadable,
    image_newer,
    no_data_dir,
    backup_dir_unreadable,
    backup_dir_uncreatable,
    // The whole SyncFailure text; the sync rows that follow are mostly its details.
    sync_failed,
    sync_set_replaced,
    sync_folder_unwritable,
    sync_folder_unreadable,
    sync_unavailable,
    sync_path_relative,
    sync_no_folder,
    device_name_empty,
    device_name_too_long,
    sync_local_unreadable,
    sync_leave_failed,
    // Though it sits among the sync details, this is a whole answer of its own variant.
    sync_password_wrong,
    sync_incomplete,
    sync_header_damaged,
    // Its {path} slot takes the folder as given.
    sync_folder_missing,
    // This row and sync_notice have kind SyncStatus, which is no AppError variant; both are whole
    // texts.
    sync_password_changed,
    sync_notice,
    // These name JSON value types and fit the {kind}, {wanted} and {actual} slots of the import
    // texts.
    kind_null,
    kind_boolean,
    kind_integer,
    kind_decimal,
    kind_string,
    kind_object,
    kind_array,
    kind_unknown,
    // Whole TextTooLong answers, each with its limit written into the text and no slot to fill.
    name_too_long,
    icon_too_long,
    color_too_long,
    notes_too_long,
    // The import-side detail for an overlong field, naming record and field, with a further
    // {detail} slot.
    field_too_long,
    recovery_code_wrong,
};

// Whether a text is a whole answer, or stands inside the detail of one.
enum class ErrorTextRole : unsigned char { whole, detail };

// One table row; id repeats the row's own position so the ordering check can compare the two.
struct ErrorTextRow {
    ErrorText id;
    std::string_view name;  // the page's catalogue key, after "error."
    // The AppError variant (or the bridge's own answer) the text is, or is found inside.
    std::string_view kind;
    // whole means the text is sent as an answer by itself; detail means it is set inside another
    // text.
    ErrorTextRole role;
    // Chinese, exactly as sent; {name} stands where a detail follows, {number}, {position}
    // and {expected} only for digits.
    std::string_view text;
};

namespace error_text_columns {
using enum ErrorTextRole;
// Appending a row: the page's type check then asks for its English text.
inline constexpr auto error_texts = std::to_array<ErrorTextRow>({
    {ErrorText::password_not_set, "passwordNotSet", "MasterPasswordNotSet", whole, "主密码未设置"},
    {ErrorText::password_wrong, "passwordWrong", "MasterPasswordWrong", whole, "主密码错误"},
    {ErrorText::locked, "locked", "AppLocked", whole, "应用已锁定"},
    {ErrorText::internal, "internal", "Internal", whole, "内部错误"},
    {ErrorText::not_ready, "notReady", "NotReady", whole, "应用尚未就绪"},
    {ErrorText::too_large, "tooLarge", "TooLarge", whole, "请求过大（超过 32 MiB），已拒绝"},
    {ErrorText::crypto, "crypto", "Crypto", whole, "加密错误: {detail}"},
    {ErrorText::database, "database", "Database", whole, "数据库错误: {detail}"},
    {ErrorText::serialize, "serialize", "Serialize", whole, "序列化错误: {detail}"},
    {ErrorText::not_found, "notFound", "NotFound", whole, "未找到记录: {detail}"},
    {ErrorText::import, "import", "ImportRefused", whole, "导入失败: {detail}"},
    {ErrorText::integrity, "integrity", "IntegrityFailure", whole, "数据校验失败: {detail}"},
    {ErrorText::hash_failed, "hashFailed", "Crypto", detail, "密码哈希失败: {detail}"},
    {ErrorText::hash_unreadable, "hashUnreadable", "Crypto", detail, "哈希解析失败: {detail}"},
    {ErrorText::derive_failed, "deriveFailed", "Crypto", detail, "密钥派生失败: {detail}"},
    {ErrorText::encrypter_failed, "encrypterFailed", "Crypto", detail, "创建加密器失败: {detail}"},
    {ErrorText::encrypt_failed, "encryptFailed", "Crypto", detail, "加密失败: {detail}"},
    {ErrorText::base64_failed, "base64Failed", "ImportRefused", detail,
     "Base64 解码失败: {detail}"},
    {ErrorText::cipher_malformed, "cipherMalformed", "Crypto", detail, "加密数据格式错误"},
    {ErrorText::decrypter_failed, "decrypterFailed", "Crypto", detail, "创建解密器失败: {detail}"},
    {ErrorText::decrypt_failed, "decryptFailed", "Crypto", detail, "解密失败: {detail}"},
    {ErrorText::utf8_failed, "utf8Failed", "Crypto", detail, "UTF-8 解码失败: {detail}"},
    {ErrorText::data_key_unreadable, "dataKeyUnreadable", "Crypto", detail,
     "数据密钥解码失败: {detail}"},
    {ErrorText::data_key_length, "dataKeyLength", "Crypto", detail, "数据密钥长度错误"},
    {ErrorText::random_failed, "randomFailed", "Crypto", detail, "随机数生成失败: {detail}"},
    {ErrorText::not_json, "notJson", "ImportRefused", detail,
     "文档不是有效的 JSON（第 {position} 个字节处）"},
    {ErrorText::unreadable, "unreadable", "ImportRefused", detail, "文档无法读取"},
    {ErrorText::category_number, "categoryNumber", "ImportRefused", detail, "第 {number} 个分类"},
    {ErrorText::skill_number, "skillNumber", "ImportRefused", detail, "第 {number} 个技能"},
    {ErrorText::document_not_object, "documentNotObject", "ImportRefused", detail,
     "文档不是 JSON 对象，而是{kind}"},
    {ErrorText::record_not_object, "recordNotObject", "ImportRefused", detail,
     "{record}不是 JSON 对象，而是{kind}"},
    {ErrorText::list_missing, "listMissing", "ImportRefused", detail, "文档缺少 \"{list}\" 数组"},
    {ErrorText::key_twice, "keyTwice", "ImportRefused", detail, "文档中 \"{key}\" 出现了两次"},
    {ErrorText::field_twice, "fieldTwice", "ImportRefused", detail,
     "{record}的字段 \"{field}\" 出现了两次"},
    {ErrorText::list_not_array, "listNotArray", "ImportRefused", detail,
     "文档的 \"{list}\" 不是数组，而是{kind}"},
    {ErrorText::same_id, "sameId", "ImportRefused", detail,
     "{record}的 \"id\" 与{other}相同: {id}"},
    {ErrorText::field_missing, "fieldMissing", "ImportRefused", detail,
     "{record}缺少字段 \"{field}\""},
    {ErrorText::field_kind, "fieldKind", "ImportRefused", detail,
     "{record}的字段 \"{field}\" 应为{wanted}，而是{actual}"},
    {ErrorText::bad_id, "badId", "ImportRefused", detail,
     "{record}的字段 \"{field}\" 不是有效的标识符（应为小写、带连字符的第 4 版 UUID）"},
    {ErrorText::out_of_range, "outOfRange", "ImportRefused", detail,
     "{record}的字段 \"{field}\" 超出 32 位有符号整数的范围: {value}"},
    {ErrorText::bad_timestamp, "badTimestamp", "ImportRefused", detail,
     "{record}的字段 \"{field}\" 不是有效的时间戳: {value}"},
    {ErrorText::no_such_category, "noSuchCategory", "ImportRefused", detail,
     "{record}的字段 \"category_id\" 指向不存在的分类: {id}"},
    {ErrorText::backup_damaged, "backupDamaged", "BackupDamaged", whole, "备份已损坏: {detail}"},
    {ErrorText::backup_password, "backupPassword", "BackupPasswordNeeded", whole,
     "需要该备份的主密码"},
    {ErrorText::category_deleted, "categoryDeleted", "CategoryDeleted", whole,
     "所属分类已删除，请先恢复分类"},
    {ErrorText::not_backup, "notBackup", "BackupDamaged", detail, "不是备份文件"},
    {ErrorText::file_short, "fileShort", "BackupDamaged", detail, "文件过短"},
    {ErrorText::backup_version, "backupVersion", "BackupDamaged", detail,
     "不支持的格式版本 {number}"},
    {ErrorText::header_length, "headerLength", "BackupDamaged", detail, "文件头长度错误"},
    {ErrorText::header_checksum, "headerChecksum", "BackupDamaged", detail, "文件头校验失败"},
    {ErrorText::header_malformed, "headerMalformed", "BackupDamaged", detail, "文件头格式错误"},
    {ErrorText::file_incomplete, "fileIncomplete", "BackupDamaged", detail,
     "文件不完整: {number} 字节，应为 {expected} 字节"},
    {ErrorText::file_trailing, "fileTrailing", "BackupDamaged", detail, "文件末尾有多余的数据"},
    {ErrorText::check_unreadable, "checkUnreadable", "BackupDamaged", detail,
     "主密码校验值无法读取"},
    {ErrorText::salt_unreadable, "saltUnreadable", "BackupDamaged", detail, "密钥盐无法读取"},
    {ErrorText::key_unwrap, "keyUnwrap", "BackupDamaged", detail, "数据密钥无法解开"},
    {ErrorText::key_mismatch, "keyMismatch", "BackupDamaged", detail, "数据密钥与文件头不符"},
    {ErrorText::content_check, "contentCheck", "BackupDamaged", detail, "内容校验失败"},
    {ErrorText::backup_failed, "backupFailed", "BackupFailed", whole, "备份失败: {detail}"},
    {ErrorText::image_unopenable, "imageUnopenable", "BackupDamaged", detail, "数据库映像无法打开"},
    {ErrorText::image_unreadable, "imageUnreadable", "BackupDamaged", detail, "数据库映像无法读取"},
    {ErrorText::image_newer, "imageNewer", "BackupDamaged", detail,
     "来自更新的版本 (数据库版本 {number})"},
    {ErrorText::no_data_dir, "noDataDir", "BackupFailed", detail, "没有数据目录"},
    {ErrorText::backup_dir_unreadable, "backupDirUnreadable", "BackupFailed", detail,
     "无法读取备份目录: {detail}"},
    {ErrorText::backup_dir_uncreatable, "backupDirUncreatable", "BackupFailed", detail,
     "无法创建备份目录: {detail}"},
    {ErrorText::sync_failed, "syncFailed", "SyncFailure", whole, "同步失败: {detail}"},
    {ErrorText::sync_set_replaced, "syncSetReplaced", "SyncFailure", detail,
     "同步文件夹中的同步集已更换"},
    {ErrorText::sync_folder_unwritable, "syncFolderUnwritable", "SyncFailure", detail,
     "同步文件夹无法写入: {detail}"},
    {ErrorText::sync_folder_unreadable, "syncFolderUnreadable", "SyncFailure", detail,
     "同步文件夹无法读取: {detail}"},
    {ErrorText::sync_unavailable, "syncUnavailable", "SyncFailure", detail, "同步不可用"},
    {ErrorText::sync_path_relative, "syncPathRelative", "SyncFailure", detail,
     "同步文件夹必须是绝对路径"},
    {ErrorText::sync_no_folder, "syncNoFolder", "SyncFailure", detail, "未设置同步文件夹"},
    {ErrorText::device_name_empty, "deviceNameEmpty", "SyncFailure", detail, "设备名称不能为空"},
    {ErrorText::device_name_too_long, "deviceNameTooLong", "SyncFailure", detail, "设备名称过长"},
    {ErrorText::sync_local_unreadable, "syncLocalUnreadable", "SyncFailure", detail,
     "无法读取本机记录"},
    {ErrorText::sync_leave_failed, "syncLeaveFailed", "SyncFailure", detail,
     "无法停止同步: {detail}"},
    {ErrorText::sync_password_wrong, "syncPasswordWrong", "SyncPasswordWrong", whole,
     "同步密码错误"},
    {ErrorText::sync_incomplete, "syncIncomplete", "SyncFailure", detail,
     "同步文件夹还不完整（缺少 set.lvset），请等同步工具传完后再试"},
    {ErrorText::sync_header_damaged, "syncHeaderDamaged", "SyncFailure", detail,
     "同步文件夹的 set.lvset 已损坏"},
    {ErrorText::sync_folder_missing, "syncFolderMissing", "SyncFailure", detail,
     "文件夹不存在: {path}"},
    {ErrorText::sync_password_changed, "syncPasswordChanged", "SyncStatus", whole,
     "同步密码已更换，请输入新的同步密码"},
    {ErrorText::sync_notice, "syncNotice", "SyncStatus", whole,
     "这台设备的数据来自备份或副本，已作为新设备加入"},
    {ErrorText::kind_null, "kindNull", "ImportRefused", detail, "空值"},
    {ErrorText::kind_boolean, "kindBoolean", "ImportRefused", detail, "布尔值"},
    {ErrorText::kind_integer, "kindInteger", "ImportRefused", detail, "整数"},
    {ErrorText::kind_decimal, "kindDecimal", "ImportRefused", detail, "小数"},
    {ErrorText::kind_string, "kindString", "ImportRefused", detail, "字符串"},
    {ErrorText::kind_object, "kindObject", "ImportRefused", detail, "对象"},
    {ErrorText::kind_array, "kindArray", "ImportRefused", detail, "数组"},
    {ErrorText::kind_unknown, "kindUnknown", "ImportRefused", detail, "未知值"},
    {ErrorText::name_too_long, "nameTooLong", "TextTooLong", whole, "名称过长（最多 200 个字符）"},
    {ErrorText::icon_too_long, "iconTooLong", "TextTooLong", whole, "图标过长（最多 16 个字符）"},
    {ErrorText::color_too_long, "colorTooLong", "TextTooLong", whole,
     "颜色值过长（最多 32 个字符）"},
    {ErrorText::notes_too_long, "notesTooLong", "TextTooLong", whole,
     "备注过长（最多 100000 个字符）"},
    {ErrorText::field_too_long, "fieldTooLong", "ImportRefused", detail,
     "{record}的字段 \"{field}\": {detail}"},
    {ErrorText::recovery_code_wrong, "recoveryCodeWrong", "RecoveryCodeWrong", whole, "恢复码错误"},
});
}  // namespace error_text_columns

using error_text_columns::error_texts;

// Runs at compile time over every row: row i must carry the enumerator whose value is i, e.g. row
// 3 must be internal; a swapped or doubled row, or one left out before the end, stops the build.
constexpr bool error_rows_in_order() {
    for (std::size_t i = 0; i < error_texts.size(); ++i) {
        if (static_cast<std::size_t>(error_texts[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(error_rows_in_order(), "a row stands where its ErrorText names it");

// Precondition: id must have a row in the table, since the index is not bounds-checked; the
// ordering check makes the index lead to the right row.
[[nodiscard]] constexpr const ErrorTextRow& error_text_row(ErrorText id) noexcept {
    return error_texts[static_cast<std::size_t>(id)];
}

// The text with its placeholders filled by `values` in the order they stand; a placeholder
// without a value is left as written.
[[nodiscard]] std::string error_text(ErrorText id,
                                     std::initializer_list<std::string_view> values = {});

}  // namespace lumenvine
