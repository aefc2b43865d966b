/*
 * Renders an AppError's variant in three forms. display() gives the user-facing text, mostly an
 * entry of the error text table filled with the variant's message, id or record. debug() gives a
 * form that names the alternative and quotes its fields. to_json() puts display()'s text into a
 * JSON string. Both visits list one lambda for each alternative through Overloaded, so an
 * alternative without a matching lambda stops the build.
 */
#include "errors/app_error.hpp"

#include <cstdio>

#include "base/json_string.hpp"
#include "errors/error_texts.hpp"

namespace lumenvine {
namespace {

// Inherits every lambda's call operator, so std::visit calls the one whose parameter type matches
// the active alternative.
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

// Most alternatives fill a table text. TextTooLong and RequestRefused return their message
// unchanged, because it is already the full text.
std::string AppError::display() const {
    return std::visit(
        Overloaded{
            [](const error::Crypto& e) { return error_text(ErrorText::crypto, {e.message}); },
            [](const error::Database& e) {
                // Only the engine's message is shown to the user; the extended code appears only
                // in debug().
                return error_text(ErrorText::database, {e.cause.message});
            },
            [](const error::Serialize& e) {
                return error_text(ErrorText::serialize, {e.cause.message});
            },
            [](const error::MasterPasswordNotSet&) {
                return error_text(ErrorText::password_not_set);
            },
            [](const error::MasterPasswordWrong&) { return error_text(ErrorText::password_wrong); },
            [](const error::AppLocked&) { return error_text(ErrorText::locked); },
            [](const error::NotFound& e) { return error_text(ErrorText::not_found, {e.id}); },
            [](const error::ImportRefused& e) {
                return error_text(ErrorText::import, {e.message});
            },
            [](const error::IntegrityFailure& e) {
                return error_text(ErrorText::integrity, {e.record});
            },
            [](const error::BackupDamaged& e) {
                return error_text(ErrorText::backup_damaged, {e.message});
            },
            [](const error::BackupPasswordNeeded&) {
                return error_text(ErrorText::backup_password);
            },
            [](const error::CategoryDeleted&) { return error_text(ErrorText::category_deleted); },
            [](const error::SyncFailure& e) {
                return error_text(ErrorText::sync_failed, {e.message});
            },
            [](const error::BackupFailed& e) {
                return error_text(ErrorText::backup_failed, {e.message});
            },
            // The message is the whole text: one of the table's texts of this kind.
            [](const error::TextTooLong& e) { return e.message; },
            [](const error::SyncPasswordWrong&) {
                return error_text(ErrorText::sync_password_wrong);
            },
            [](const error::RecoveryCodeWrong&) {
                return error_text(ErrorText::recovery_code_wrong);
            },
            [](const error::RequestRefused& e) { return e.message; },
        },
        kind_);
}

std::string AppError::debug() const {
    return std::visit(
        Overloaded{
            [](const error::Crypto& e) { return "Crypto(" + debug_quote(e.message) + ")"; },
            [](const error::Database& e) {
                // The Database case shows both the extended code and the quoted engine message,
                // for example Database(SqliteFailure { extended_code: 5, message: "database is
                // locked" }).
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
            [](const error::RequestRefused& e) {
                return "RequestRefused(" + debug_quote(e.message) + ")";
            },
        },
        kind_);
}

std::string AppError::to_json() const {
    // Invalid UTF-8 in an engine message is replaced rather than failing the answer.
    std::string out;
    // `out` starts empty, so the answer holds only what append_json_string writes for display()'s
    // text.
    append_json_string(out, display());
    return out;
}

}  // namespace lumenvine
