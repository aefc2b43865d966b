#include "errors/app_error.hpp"

#include <cstdio>

#include "base/json_string.hpp"

namespace lumenvine {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Clang 14 (the fuzzing build) does not deduce aggregate template arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Quoted and escaped, as a debug printer shows a text.
std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string AppError::display() const {
    return std::visit(
        Overloaded{
            [](const error::Crypto& e) { return "加密错误: " + e.message; },
            [](const error::Database& e) { return "数据库错误: " + e.cause.message; },
            [](const error::Serialize& e) { return "序列化错误: " + e.cause.message; },
            [](const error::MasterPasswordNotSet&) { return std::string("主密码未设置"); },
            [](const error::MasterPasswordWrong&) { return std::string("主密码错误"); },
            [](const error::AppLocked&) { return std::string("应用已锁定"); },
            [](const error::NotFound& e) { return "未找到记录: " + e.id; },
            [](const error::ImportRefused& e) { return "导入失败: " + e.message; },
            [](const error::IntegrityFailure& e) { return "数据校验失败: " + e.record; },
            [](const error::BackupDamaged& e) { return "备份已损坏: " + e.message; },
            [](const error::BackupPasswordNeeded&) { return std::string("需要该备份的主密码"); },
            [](const error::CategoryDeleted&) {
                return std::string("所属分类已删除，请先恢复分类");
            },
            [](const error::SyncFailure& e) { return "同步失败: " + e.message; },
            [](const error::BackupFailed& e) { return "备份失败: " + e.message; },
            [](const error::TextTooLong& e) { return e.message; },
            [](const error::SyncPasswordWrong&) { return std::string("同步密码错误"); },
            [](const error::RecoveryCodeWrong&) { return std::string("恢复码错误"); },
        },
        kind_);
}

std::string AppError::debug() const {
    return std::visit(
        Overloaded{
            [](const error::Crypto& e) { return "Crypto(" + debug_quote(e.message) + ")"; },
            [](const error::Database& e) {
                return "Database(SqliteFailure { extended_code: " +
                       std::to_string(e.cause.extended_code) +
                       ", message: " + debug_quote(e.cause.message) + " })";
            },
            [](const error::Serialize& e) {
                return "Serialize(JsonFailure { message: " + debug_quote(e.cause.message) + " })";
            },
            [](const error::MasterPasswordNotSet&) { return std::string("MasterPasswordNotSet"); },
            [](const error::MasterPasswordWrong&) { return std::string("MasterPasswordWrong"); },
            [](const error::AppLocked&) { return std::string("AppLocked"); },
            [](const error::NotFound& e) { return "NotFound(" + debug_quote(e.id) + ")"; },
            [](const error::ImportRefused& e) {
                return "ImportRefused(" + debug_quote(e.message) + ")";
            },
            [](const error::IntegrityFailure& e) {
                return "IntegrityFailure(" + debug_quote(e.record) + ")";
            },
            [](const error::BackupDamaged& e) {
                return "BackupDamaged(" + debug_quote(e.message) + ")";
            },
            [](const error::BackupPasswordNeeded&) { return std::string("BackupPasswordNeeded"); },
            [](const error::CategoryDeleted&) { return std::string("CategoryDeleted"); },
            [](const error::SyncFailure& e) {
                return "SyncFailure(" + debug_quote(e.message) + ")";
            },
            [](const error::BackupFailed& e) {
                return "BackupFailed(" + debug_quote(e.message) + ")";
            },
            [](const error::TextTooLong& e) {
                return "TextTooLong(" + debug_quote(e.message) + ")";
            },
            [](const error::SyncPasswordWrong&) { return std::string("SyncPasswordWrong"); },
            [](const error::RecoveryCodeWrong&) { return std::string("RecoveryCodeWrong"); },
        },
        kind_);
}

std::string AppError::to_json() const {
    // Invalid UTF-8 in an engine message is replaced rather than failing the answer.
    std::string out;
    append_json_string(out, display());
    return out;
}

}  // namespace lumenvine
