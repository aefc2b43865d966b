#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumenvine {

// The storage engine's own error, kept as a value so its message is only
// formatted when the error is shown.
struct SqliteFailure {
    int extended_code = 0;
    std::string message;
};

// The JSON writer's own error.
struct JsonFailure {
    std::string message;
};

namespace error {
struct Crypto {
    std::string message;
};
struct Database {
    SqliteFailure cause;
};
struct Serialize {
    JsonFailure cause;
};
struct MasterPasswordNotSet {};
struct MasterPasswordWrong {};
struct AppLocked {};
struct NotFound {
    std::string id;
};
// An import document that cannot be taken in; the message names the record and field.
struct ImportRefused {
    std::string message;
};
// A stored value that fails its authentication: altered on disk or moved to another place.
struct IntegrityFailure {
    std::string record;  // table/id/column
};
// A backup file that cannot be read; the message says what is wrong with it.
struct BackupDamaged {
    std::string message;
};
// A backup sealed under another data key, opened without the password that was in force.
struct BackupPasswordNeeded {};
// A backup that could not be written, listed or deleted; the message says why.
struct BackupFailed {
    std::string message;
};
// A deleted skill brought back while its category is still deleted.
struct CategoryDeleted {};
// A sync that could not run, or a sync file that cannot be read; the message says which.
struct SyncFailure {
    std::string message;
};
// A typed text longer than its field takes; the message names the field and its size.
struct TextTooLong {
    std::string message;
};
// The sync set's own password does not open its header.
struct SyncPasswordWrong {};
// A recovery code that opens no recovery slot (mistyped, replaced or never made).
struct RecoveryCodeWrong {};
// A request the rules refuse as it stands (a practice of 0 minutes); the message is the whole
// text, one of the table's texts of this kind.
struct RequestRefused {
    std::string message;
};
}  // namespace error

// The backend's one failure type. Its display text is what the user sees.
class AppError {
public:
    using Kind =
        std::variant<error::Crypto, error::Database, error::Serialize, error::MasterPasswordNotSet,
                     error::MasterPasswordWrong, error::AppLocked, error::NotFound,
                     error::ImportRefused, error::IntegrityFailure, error::BackupDamaged,
                     error::BackupPasswordNeeded, error::CategoryDeleted, error::SyncFailure,
                     error::BackupFailed, error::TextTooLong, error::SyncPasswordWrong,
                     error::RecoveryCodeWrong, error::RequestRefused>;

    template <class Variant>
    requires std::is_constructible_v<Kind, Variant> AppError(
        Variant variant)  // NOLINT(google-explicit-constructor): any variant is an AppError
        : kind_(std::move(variant)) {}

    static AppError crypto(std::string message) { return error::Crypto{std::move(message)}; }
    static AppError database(int extended_code, std::string message) {
        return error::Database{{extended_code, std::move(message)}};
    }
    static AppError serialize(std::string message) {
        return error::Serialize{{std::move(message)}};
    }
    static AppError master_password_not_set() { return error::MasterPasswordNotSet{}; }
    static AppError master_password_wrong() { return error::MasterPasswordWrong{}; }
    static AppError app_locked() { return error::AppLocked{}; }
    static AppError not_found(std::string id) { return error::NotFound{std::move(id)}; }
    static AppError import_refused(std::string message) {
        return error::ImportRefused{std::move(message)};
    }
    static AppError integrity_failure(std::string record) {
        return error::IntegrityFailure{std::move(record)};
    }
    static AppError backup_damaged(std::string message) {
        return error::BackupDamaged{std::move(message)};
    }
    static AppError backup_password_needed() { return error::BackupPasswordNeeded{}; }
    static AppError category_deleted() { return error::CategoryDeleted{}; }
    static AppError sync_failure(std::string message) {
        return error::SyncFailure{std::move(message)};
    }
    static AppError backup_failed(std::string message) {
        return error::BackupFailed{std::move(message)};
    }
    static AppError text_too_long(std::string message) {
        return error::TextTooLong{std::move(message)};
    }
    static AppError sync_password_wrong() { return error::SyncPasswordWrong{}; }
    static AppError recovery_code_wrong() { return error::RecoveryCodeWrong{}; }
    static AppError request_refused(std::string message) {
        return error::RequestRefused{std::move(message)};
    }

    [[nodiscard]] const Kind& kind() const noexcept { return kind_; }
    template <class T>
    [[nodiscard]] bool is() const noexcept {
        return std::holds_alternative<T>(kind_);
    }

    // The Chinese text shown to the user. Never fails.
    [[nodiscard]] std::string display() const;
    // Variant name, with the payload's debug form in parentheses when it has one.
    [[nodiscard]] std::string debug() const;
    // The only serialized form: the display text as one JSON string.
    [[nodiscard]] std::string to_json() const;

    friend bool operator==(const AppError& a, const AppError& b) {
        return a.display() == b.display() && a.kind_.index() == b.kind_.index();
    }

private:
    Kind kind_;
};

template <class T>
using Result = tl::expected<T, AppError>;
using Status = tl::expected<void, AppError>;

inline tl::unexpected<AppError> fail(AppError error) {
    return tl::unexpected(std::move(error));
}

// Propagates the error of a Result/Status expression from the enclosing function.
#define LUMENVINE_TRY(expr)                              \
    do {                                                 \
        if (auto&& try_result_ = (expr); !try_result_) { \
            return fail(std::move(try_result_.error())); \
        }                                                \
    } while (false)

}  // namespace lumenvine
