#include "commands/dispatcher.hpp"

#include <array>
#include <optional>
#include <utility>

#include "commands/session.hpp"
#include "crypto/secret.hpp"
#include "models/args.hpp"
#include "models/json_writer.hpp"

namespace lumenvine {
namespace {

enum class Command {
    check_has_master_password,
    setup_master_password,
    unlock,
    lock,
    is_unlocked,
    get_categories,
    create_category,
    update_category,
    delete_category,
    get_skills,
    create_skill,
    update_skill,
    delete_skill,
    get_dashboard,
    get_settings,
    save_settings,
    export_data,
    wipe_all_data,
};

constexpr std::array<std::pair<std::string_view, Command>, 18> command_names{{
    {"check_has_master_password", Command::check_has_master_password},
    {"setup_master_password", Command::setup_master_password},
    {"unlock", Command::unlock},
    {"lock", Command::lock},
    {"is_unlocked", Command::is_unlocked},
    {"get_categories", Command::get_categories},
    {"create_category", Command::create_category},
    {"update_category", Command::update_category},
    {"delete_category", Command::delete_category},
    {"get_skills", Command::get_skills},
    {"create_skill", Command::create_skill},
    {"update_skill", Command::update_skill},
    {"delete_skill", Command::delete_skill},
    {"get_dashboard", Command::get_dashboard},
    {"get_settings", Command::get_settings},
    {"save_settings", Command::save_settings},
    {"export_data", Command::export_data},
    {"wipe_all_data", Command::wipe_all_data},
}};

std::optional<Command> find_command(std::string_view name) noexcept {
    for (const auto& [known, command] : command_names) {
        if (known == name) {
            return command;
        }
    }
    return std::nullopt;
}

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

Reply ok(std::string json) {
    return {Reply::Status::ok, std::move(json)};
}
Reply ok_null() {
    return ok("null");
}
Reply ok_bool(bool value) {
    return ok(value ? "true" : "false");
}
Reply rejected(const AppError& error) {
    return {Reply::Status::rejected, error.to_json()};
}
Reply rejected_text(std::string_view text) {
    return {Reply::Status::rejected, json_string(text)};
}

template <class T>
Reply ok_record(const T& value) {
    std::string out;
    append_json(out, value);
    return ok(std::move(out));
}

Reply answer(const Status& status) {
    return status ? ok_null() : rejected(status.error());
}

template <class T>
Reply answer(const Result<T>& result) {
    return result ? ok_record(*result) : rejected(result.error());
}

// The invalid-arguments text names the key and the command and ends with the reader's message.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view message) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(message);
    return text;
}

// One required argument, decoded; the error is the complete rejection text.
class Decoder {
public:
    Decoder(const Args& args, std::string_view command) : args_(args), command_(command) {}

    tl::expected<std::string, std::string> text(std::string_view key) const {
        auto value = args_.text(key);
        if (!value) {
            return tl::unexpected(invalid_args(command_, key, value.error()));
        }
        if (!*value) {
            return tl::unexpected(missing(key));
        }
        return std::move(**value);
    }

    template <class Record>
    tl::expected<Record, std::string> record(std::string_view key) const {
        auto value = args_.record<Record>(key);
        if (!value) {
            return tl::unexpected(invalid_args(command_, key, value.error()));
        }
        if (!*value) {
            return tl::unexpected(missing(key));
        }
        return std::move(**value);
    }

    // For the password: copied into a buffer that wipes itself, the reader's copy wiped at once.
    tl::expected<SecretString, std::string> secret_text(std::string_view key) const {
        auto value = args_.text(key);
        if (!value) {
            return tl::unexpected(invalid_args(command_, key, value.error()));
        }
        if (!*value) {
            return tl::unexpected(missing(key));
        }
        SecretString secret(**value);
        secure_wipe(**value);
        return secret;
    }

private:
    std::string missing(std::string_view key) const {
        std::string message = "command ";
        message.append(command_).append(" missing required key ").append(key);
        return invalid_args(command_, key, message);
    }

    const Args& args_;
    std::string_view command_;
};

template <class Record, class Operation>
Reply with_record(const Decoder& decoder, std::string_view key, AppState& state,
                  Operation operation) {
    const auto record = decoder.record<Record>(key);
    if (!record) {
        return rejected_text(record.error());
    }
    if (auto gate = require_unlocked(state); !gate) {
        return rejected(gate.error());
    }
    return answer(operation(*record));
}

Reply with_id(const Decoder& decoder, AppState& state,
              Status (Database::*operation)(std::string_view) const) {
    const auto id = decoder.text("id");
    if (!id) {
        return rejected_text(id.error());
    }
    if (auto gate = require_unlocked(state); !gate) {
        return rejected(gate.error());
    }
    return answer((state.db.*operation)(*id));
}

template <class Operation>
Reply gated(AppState& state, Operation operation) {
    if (auto gate = require_unlocked(state); !gate) {
        return rejected(gate.error());
    }
    return operation();
}

Reply run(AppState& state, Command command, std::string_view name, const Args& args) {
    const Decoder decoder(args, name);
    const Database& db = state.db;
    switch (command) {
        case Command::check_has_master_password: {
            const auto stored = check_has_master_password(state);
            return stored ? ok_bool(*stored) : rejected(stored.error());
        }
        case Command::setup_master_password: {
            const auto password = decoder.secret_text("password");
            if (!password) {
                return rejected_text(password.error());
            }
            return answer(setup_master_password(state, password->view()));
        }
        case Command::unlock: {
            const auto password = decoder.secret_text("password");
            if (!password) {
                return rejected_text(password.error());
            }
            return answer(unlock(state, password->view()));
        }
        case Command::lock:
            lock(state);
            return ok_null();
        case Command::is_unlocked:
            return ok_bool(is_unlocked(state));
        case Command::get_categories:
            return gated(state, [&] { return answer(db.get_categories()); });
        case Command::create_category:
            return with_record<CreateCategoryRequest>(
                decoder, "req", state, [&](const auto& req) { return db.create_category(req); });
        case Command::update_category:
            return with_record<UpdateCategoryRequest>(
                decoder, "req", state, [&](const auto& req) { return db.update_category(req); });
        case Command::delete_category:
            return with_id(decoder, state, &Database::delete_category);
        case Command::get_skills:
            return gated(state, [&] { return answer(db.get_skills()); });
        case Command::create_skill:
            return with_record<CreateSkillRequest>(
                decoder, "req", state, [&](const auto& req) { return db.create_skill(req); });
        case Command::update_skill:
            return with_record<UpdateSkillRequest>(
                decoder, "req", state, [&](const auto& req) { return db.update_skill(req); });
        case Command::delete_skill:
            return with_id(decoder, state, &Database::delete_skill);
        case Command::get_dashboard:
            return gated(state, [&] { return answer(db.get_dashboard()); });
        case Command::get_settings:
            return ok_record(db.get_settings());
        case Command::save_settings: {
            const auto settings = decoder.record<AppSettings>("settings");
            if (!settings) {
                return rejected_text(settings.error());
            }
            return answer(db.save_settings(*settings));
        }
        case Command::export_data:
            return gated(state, [&] {
                const auto document = db.export_data();
                // The page receives the document as a string, not as an object.
                return document ? ok(json_string(*document)) : rejected(document.error());
            });
        case Command::wipe_all_data:
            return answer(wipe_all_data(state));
    }
    return rejected_text("unreachable command");
}

}  // namespace

Reply dispatch(AppState& state, std::string_view command, std::string_view args_json) noexcept {
    try {
        const auto found = find_command(command);
        if (!found) {
            std::string text = "Command ";
            text.append(command).append(" not found");
            return {Reply::Status::unknown_command, json_string(text)};
        }
        const auto args = Args::parse(args_json);
        if (!args) {
            std::string text = "invalid args for command `";
            text.append(command).append("`: ").append(args.error());
            return rejected_text(text);
        }
        return run(state, *found, command, *args);
    } catch (...) {
        // The one place that stops anything thrown below (in practice only allocation failure).
        // The text fits the short-string buffer, so building it allocates nothing.
        return {Reply::Status::rejected, "\"内部错误\""};
    }
}

}  // namespace lumenvine
