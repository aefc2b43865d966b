/*
 * Routes a command name and its JSON arguments to an operation through a constexpr table of rows.
 * Each row ties a name to a gate, an argument type, an operation and an effect; row() builds its
 * public CommandInfo and instantiates invoke for it. invoke takes the key-change lock, decodes the
 * argument with a Decoder, passes the gate, builds a FieldCipher when the operation needs one, and
 * turns the result into a Reply. The unlocked gate also hands out the data key. dispatch finds the
 * row, notes user activity to the idle lock, and after an ok reply passes the row's effect to
 * sync.
 */
#include "commands/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <utility>

#include "commands/backups.hpp"
#include "commands/session.hpp"
#include "commands/sync_commands.hpp"
#include "crypto/field_envelope.hpp"
#include "crypto/secret.hpp"
#include "crypto/subkeys.hpp"
#include "errors/error_texts.hpp"
#include "models/args.hpp"
#include "models/json_writer.hpp"

namespace lumenvine {
namespace {

// append_json_string writes the text as one quoted, escaped JSON string; this returns just that
// string.
std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

Reply ok(std::string json) {
    return {Reply::Status::ok, std::move(json)};
}
// A rejection built from an AppError carries that error's own JSON.
Reply rejected(const AppError& error) {
    return {Reply::Status::rejected, error.to_json()};
}
// Decoding and parsing failures have no AppError, so their message is sent as a plain JSON string.
Reply rejected_text(std::string_view text) {
    return {Reply::Status::rejected, json_string(text)};
}

// A result as the page receives it: unit as null, a boolean as true or false, a text (the export
// document) as one JSON string, a record or list as its JSON object or array.
Reply success() {
    return ok("null");
}
Reply success(bool value) {
    return ok(value ? "true" : "false");
}
// As a non-template overload, this wins over the template below for std::string. An export
// document is therefore sent as a JSON string, not passed to append_json.
Reply success(const std::string& text) {
    return ok(json_string(text));
}
// JsonText already holds JSON, such as get_skills_json's output, and is sent unchanged.
Reply success(JsonText&& text) {
    return ok(std::move(text.json));
}
// Records and lists are serialised by append_json for their type.
template <class T>
Reply success(const T& value) {
    std::string out;
    append_json(out, value);
    return ok(std::move(out));
}

// An error becomes a rejection. A successful void result answers null; any other value goes to the
// matching success overload.
template <class T>
Reply answer(Result<T>&& result) {
    if (!result) {
        return rejected(result.error());
    }
    if constexpr (std::is_void_v<T>) {
        return success();
    } else {
        return success(std::move(*result));
    }
}

// Operations that cannot fail (is_unlocked, get_settings).
template <class T>
Reply answer(const T& value) {
    return success(value);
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
    // Holds references only. The Args and the command name must outlive the Decoder, which invoke
    // builds as a temporary for one decode call.
    Decoder(const Args& args, std::string_view command) : args_(args), command_(command) {}

    // The reader answers in two layers. An error means the value is there but of the wrong type;
    // an empty optional means the key is absent, which is refused as missing.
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

    // A count that starts at 0 (a revision): refused like a value of the wrong type otherwise.
    tl::expected<std::int64_t, std::string> count(std::string_view key) const {
        auto value = args_.int64(key);
        if (!value) {
            return tl::unexpected(invalid_args(command_, key, value.error()));
        }
        if (!*value) {
            return tl::unexpected(missing(key));
        }
        if (**value < 0) {
            return tl::unexpected(invalid_args(
                command_, key, "expected an integer from 0, found " + std::to_string(**value)));
        }
        return **value;
    }

    tl::expected<std::int32_t, std::string> int32(std::string_view key) const {
        auto value = args_.int32(key);
        if (!value) {
            return tl::unexpected(invalid_args(command_, key, value.error()));
        }
        if (!*value) {
            return tl::unexpected(missing(key));
        }
        return **value;
    }

    // Refused like a value of the wrong type: the operation never sees it.
    tl::expected<std::int32_t, std::string> int32_within(std::string_view key, std::int32_t low,
                                                         std::int32_t high) const {
        // Missing or wrongly typed values pass through with their own message. Only an integer out
        // of range gets the range text, e.g. -900 against -840 to 840.
        auto value = int32(key);
        if (value && (*value < low || *value > high)) {
            return tl::unexpected(invalid_args(command_, key,
                                               "expected an integer from " + std::to_string(low) +
                                                   " to " + std::to_string(high) + ", found " +
                                                   std::to_string(*value)));
        }
        return value;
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
        // The reader's string is wiped right after the copy, so only the SecretString keeps the
        // password.
        SecretString secret(**value);
        secure_wipe(**value);
        return secret;
    }

    tl::expected<std::vector<std::string>, std::string> texts(std::string_view key) const {
        auto value = args_.texts(key);
        if (!value) {
            return tl::unexpected(invalid_args(command_, key, value.error()));
        }
        if (!*value) {
            return tl::unexpected(missing(key));
        }
        return std::move(**value);
    }

    // An argument that may be left out, false then.
    tl::expected<bool, std::string> optional_flag(std::string_view key) const {
        // Absent means false; a value of the wrong type is still refused.
        auto value = args_.flag(key);
        if (!value) {
            return tl::unexpected(invalid_args(command_, key, value.error()));
        }
        return value->value_or(false);
    }

    // A text that may be left out.
    tl::expected<std::optional<std::string>, std::string> optional_text(
        std::string_view key) const {
        // An absent text stays an empty optional and reaches the operation as such.
        auto value = args_.text(key);
        if (!value) {
            return tl::unexpected(invalid_args(command_, key, value.error()));
        }
        return std::move(*value);
    }

    // An argument that may be left out; a present one is decoded as secret_text.
    tl::expected<std::optional<SecretString>, std::string> optional_secret_text(
        std::string_view key) const {
        auto value = args_.text(key);
        if (!value) {
            return tl::unexpected(invalid_args(command_, key, value.error()));
        }
        if (!*value) {
            return std::optional<SecretString>();
        }
        SecretString secret(**value);
        secure_wipe(**value);
        return std::optional<SecretString>(std::move(secret));
    }

private:
    // The full text repeats the command twice, e.g. invalid args `id` for command `get_practice`:
    // command get_practice missing required key id.
    std::string missing(std::string_view key) const {
        std::string message = "command ";
        message.append(command_).append(" missing required key ").append(key);
        return invalid_args(command_, key, message);
    }

    const Args& args_;
    std::string_view command_;
};

// The argument column: where a command's one argument is found and how it is decoded.
struct NoArgs {
    static constexpr std::string_view key{};
};

struct Password {
    static constexpr std::string_view key = "password";
    // pass hands the operation a view into the SecretString, which lives in invoke until the reply
    // is built.
    static auto decode(const Decoder& decoder) { return decoder.secret_text(key); }
    static std::string_view pass(const SecretString& password) { return password.view(); }
};

struct Id {
    static constexpr std::string_view key = "id";
    static auto decode(const Decoder& decoder) { return decoder.text(key); }
    static std::string_view pass(const std::string& id) { return id; }
};

// A name the user gives (this device's, for sync).
struct Name {
    static constexpr std::string_view key = "name";
    static auto decode(const Decoder& decoder) { return decoder.text(key); }
    static std::string_view pass(const std::string& name) { return name; }
};

// A fixed text usable as a template argument.
template <std::size_t size>
struct FixedName {
    constexpr FixedName(const char (&text)[size]) {  // NOLINT: implicit, for row<"name", ...>
        std::copy_n(text, size, chars);
    }
    [[nodiscard]] constexpr std::string_view view() const { return {chars, size - 1}; }
    char chars[size]{};
};

struct Document {
    static constexpr std::string_view key = "document";
    static auto decode(const Decoder& decoder) { return decoder.text(key); }
    static std::string_view pass(const std::string& document) { return document; }
};

// The offset of the page's clock from UTC: UTC-14:00 to UTC+14:00.
struct UtcOffset {
    static constexpr std::string_view key = "utc_offset_minutes";
    // 840 minutes is 14 hours, the widest offset accepted either side of UTC.
    static auto decode(const Decoder& decoder) { return decoder.int32_within(key, -840, 840); }
    static std::chrono::minutes pass(std::int32_t minutes) { return std::chrono::minutes(minutes); }
};

// The revision the page's records reflect (get_changes).
struct Since {
    static constexpr std::string_view key = "since";
    static auto decode(const Decoder& decoder) { return decoder.count(key); }
    static std::int64_t pass(std::int64_t revision) { return revision; }
};

// The current password and the new one, each in a buffer that wipes itself.
struct PasswordChange {
    static constexpr std::string_view key = "password";
    static constexpr std::string_view second_key = "new_password";
    struct Passwords {
        SecretString current;
        SecretString next;
    };
    static tl::expected<Passwords, std::string> decode(const Decoder& decoder) {
        auto current = decoder.secret_text(key);
        if (!current) {
            return tl::unexpected(std::move(current.error()));
        }
        auto next = decoder.secret_text(second_key);
        if (!next) {
            return tl::unexpected(std::move(next.error()));
        }
        return Passwords{std::move(*current), std::move(*next)};
    }
    static const Passwords& pass(const Passwords& passwords) { return passwords; }
};

// The sync folder, the password that makes or opens its set, and whether to make the folder
// when it does not exist.
struct SyncFolderChoice {
    static constexpr std::string_view key = "path";
    static constexpr std::string_view second_key = "password";
    static constexpr std::string_view third_key = "create";
    struct Choice {
        std::string path;
        SecretString password;
        bool create = false;
    };
    static tl::expected<Choice, std::string> decode(const Decoder& decoder) {
        auto path = decoder.text(key);
        if (!path) {
            return tl::unexpected(std::move(path.error()));
        }
        auto password = decoder.secret_text(second_key);
        if (!password) {
            return tl::unexpected(std::move(password.error()));
        }
        auto create = decoder.optional_flag(third_key);
        if (!create) {
            return tl::unexpected(std::move(create.error()));
        }
        return Choice{std::move(*path), std::move(*password), *create};
    }
    static const Choice& pass(const Choice& choice) { return choice; }
};

// The backup to restore, and the master password that was in force when it was made (needed
// only for a backup of another data key).
struct BackupChoice {
    static constexpr std::string_view key = "id";
    static constexpr std::string_view second_key = "password";
    struct Choice {
        std::string id;
        std::optional<SecretString> password;
    };
    // An absent password decodes to an empty optional, not a refusal; only an id is required.
    static tl::expected<Choice, std::string> decode(const Decoder& decoder) {
        auto id = decoder.text(key);
        if (!id) {
            return tl::unexpected(std::move(id.error()));
        }
        auto password = decoder.optional_secret_text(second_key);
        if (!password) {
            return tl::unexpected(std::move(password.error()));
        }
        return Choice{std::move(*id), std::move(*password)};
    }
    static const Choice& pass(const Choice& choice) { return choice; }
};

// A category to merge and the one that takes its skills: two different ids.
struct MergeChoice {
    static constexpr std::string_view key = "id";
    static constexpr std::string_view second_key = "target_id";
    struct Choice {
        std::string source_id;
        std::string target_id;
    };
    static tl::expected<Choice, std::string> decode(const Decoder& decoder) {
        auto source = decoder.text(key);
        if (!source) {
            return tl::unexpected(std::move(source.error()));
        }
        auto target = decoder.text(second_key);
        if (!target) {
            return tl::unexpected(std::move(target.error()));
        }
        // Equal ids are refused while decoding, before the gate, so even a locked session gets
        // this invalid-args text.
        if (*source == *target) {
            return tl::unexpected(invalid_args("merge_categories", second_key,
                                               "a category cannot be merged into itself"));
        }
        return Choice{std::move(*source), std::move(*target)};
    }
    static const Choice& pass(const Choice& choice) { return choice; }
};

// The note of a practice the timer ends; it may be left out.
struct PracticeNote {
    static constexpr std::string_view key = "note";
    static auto decode(const Decoder& decoder) { return decoder.optional_text(key); }
    static const std::optional<std::string>& pass(const std::optional<std::string>& note) {
        return note;
    }
};

// Several skills at once.
struct SkillIds {
    static constexpr std::string_view key = "ids";
    static auto decode(const Decoder& decoder) { return decoder.texts(key); }
    static const std::vector<std::string>& pass(const std::vector<std::string>& ids) { return ids; }
};

// Several skills and the category they move to.
struct SkillMove {
    static constexpr std::string_view key = "ids";
    static constexpr std::string_view second_key = "category_id";
    struct Move {
        std::vector<std::string> ids;
        std::string category_id;
    };
    static tl::expected<Move, std::string> decode(const Decoder& decoder) {
        auto ids = decoder.texts(key);
        if (!ids) {
            return tl::unexpected(std::move(ids.error()));
        }
        auto category = decoder.text(second_key);
        if (!category) {
            return tl::unexpected(std::move(category.error()));
        }
        return Move{std::move(*ids), std::move(*category)};
    }
    static const Move& pass(const Move& move) { return move; }
};

// The argument's key comes from the FixedName, and the decoded record is passed by reference.
template <class Record, FixedName name>
struct RecordArgument {
    static constexpr std::string_view key = name.view();
    static auto decode(const Decoder& decoder) { return decoder.record<Record>(key); }
    static const Record& pass(const Record& record) { return record; }
};

// Req names the argument "req" and Settings names it "settings"; both decode through Args::record.
template <class Request>
using Req = RecordArgument<Request, "req">;
using Settings = RecordArgument<AppSettings, "settings">;

// The interface languages as a refusal lists them: "zh-CN" or "en".
std::string language_choices() {
    std::string out;
    for (std::size_t i = 0; i < interface_languages.size(); ++i) {
        if (i > 0) {
            out += i + 1 == interface_languages.size() ? " or " : ", ";
        }
        out.append("\"").append(interface_languages[i]).append("\"");
    }
    return out;
}

// Preferences with a language the page has a catalogue for.
struct PreferencesArgument {
    static constexpr std::string_view key = "preferences";
    // The record is decoded first. Its language must appear in interface_languages, and a
    // contrast, when present, in contrast_choices. Each refusal names save_preferences directly,
    // since this argument type has no other command.
    static tl::expected<Preferences, std::string> decode(const Decoder& decoder) {
        auto value = decoder.record<Preferences>(key);
        if (value &&
            std::ranges::find(interface_languages, value->language) == interface_languages.end()) {
            return tl::unexpected(invalid_args(
                "save_preferences", key,
                "unknown language \"" + value->language + "\", expected " + language_choices()));
        }
        if (value && value->contrast &&
            std::ranges::find(contrast_choices, *value->contrast) == contrast_choices.end()) {
            return tl::unexpected(invalid_args("save_preferences", key,
                                               "unknown contrast \"" + *value->contrast +
                                                   "\", expected \"system\", \"more\" or "
                                                   "\"standard\""));
        }
        return value;
    }
    static const Preferences& pass(const Preferences& preferences) { return preferences; }
};

// Whether an operation reads or writes typed texts and so takes the session's cipher first.
template <auto operation, class... Values>
constexpr bool takes_cipher =
    std::is_invocable_v<decltype(operation), const Database&, const FieldCipher&,
                        const Values&...> ||
    std::is_invocable_v<decltype(operation), AppState&, const FieldCipher&, const Values&...>;

// The operation column: a member of Database runs on state.db, anything else on the state; one
// that takes the cipher gets it made from the key the gate handed out.
template <auto operation, class... Values>
decltype(auto) perform(AppState& state, const FieldCipher* cipher, const Values&... values) {
    // A member function pointer means a Database member, invoked on a const view of state.db, so
    // table operations on the database cannot use its non-const members.
    constexpr bool on_database = std::is_member_function_pointer_v<decltype(operation)>;
    if constexpr (on_database && takes_cipher<operation, Values...>) {
        return std::invoke(operation, std::as_const(state.db), *cipher, values...);
    } else if constexpr (on_database) {
        return std::invoke(operation, std::as_const(state.db), values...);
    } else if constexpr (takes_cipher<operation, Values...>) {
        return std::invoke(operation, state, *cipher, values...);
    } else {
        return std::invoke(operation, state, values...);
    }
}

template <auto operation, class... Values>
Reply perform_and_answer(AppState& state, const std::optional<Key32>& key,
                         const Values&... values) {
    // A cipher is made only for operations that take one, from the key the unlocked gate returned;
    // a failure to make it rejects the call before the operation runs.
    std::optional<FieldCipher> cipher;
    if constexpr (takes_cipher<operation, Values...>) {
        auto made = field_cipher(*key);
        if (!made) {
            return rejected(made.error());
        }
        cipher.emplace(std::move(*made));
    }
    // held stays null for operations that take no cipher; perform dereferences it only in its
    // cipher branches.
    const FieldCipher* held = cipher ? &*cipher : nullptr;
    using Outcome = decltype(perform<operation>(state, held, values...));
    // A void operation cannot fail and answers null.
    if constexpr (std::is_void_v<Outcome>) {
        perform<operation>(state, held, values...);
        return success();
    } else {
        return answer(perform<operation>(state, held, values...));
    }
}

// The operations that change the data key take the key-change lock exclusively themselves;
// every other runs under it shared (see AppState::key_change).
template <auto operation>
constexpr bool changes_key = false;

// Operations that change the data key get an empty lock here, since they lock key_change
// exclusively themselves. Holding it shared in the same thread would block them.
template <auto operation>
std::shared_lock<std::shared_mutex> key_change_guard(AppState& state) {
    if constexpr (changes_key<operation>) {
        return {};
    } else {
        return std::shared_lock(state.key_change);
    }
}

// One call through one row: decode, then the gate, then the operation.
template <class Argument, Gate gate, auto operation>
Reply invoke(AppState& state, const Args& args, std::string_view name) {
    // The guard is taken before decoding and held until the reply is built, so the key cannot
    // change between the gate and the operation.
    const auto guard = key_change_guard<operation>(state);
    static_assert(
        gate != Gate::if_password_stored || !std::is_member_pointer_v<decltype(operation)>,
        "only a session operation can apply its own gate");
    // The unlocked gate hands out the key; only that gate can give an operation the cipher.
    const auto pass_gate = [&]() -> Result<std::optional<Key32>> {
        if constexpr (gate == Gate::unlocked) {
            auto key = require_unlocked(state);
            if (!key) {
                return fail(std::move(key.error()));
            }
            return std::optional<Key32>(std::move(*key));
        }
        return std::optional<Key32>();
    };
    if constexpr (std::is_same_v<Argument, NoArgs>) {
        // With no argument, an operation that takes the cipher must sit behind the unlocked gate,
        // where the key comes from.
        static_assert(gate == Gate::unlocked || !takes_cipher<operation>);
        auto gated = pass_gate();
        if (!gated) {
            return rejected(gated.error());
        }
        return perform_and_answer<operation>(state, *gated);
    } else {
        // Arguments are decoded before the gate, so malformed arguments are refused with their
        // text even while locked.
        const auto value = Argument::decode(Decoder(args, name));
        if (!value) {
            return rejected_text(value.error());
        }
        auto gated = pass_gate();
        if (!gated) {
            return rejected(gated.error());
        }
        return perform_and_answer<operation>(state, *gated, Argument::pass(*value));
    }
}

// One table entry: the public description plus a pointer to its own instantiation of invoke.
struct Row {
    CommandInfo info;
    Reply (*invoke)(AppState& state, const Args& args, std::string_view name);
};

template <class Argument>
constexpr std::string_view second_key() {
    // Argument types without a second_key give an empty view in the table.
    if constexpr (requires { Argument::second_key; }) {
        return Argument::second_key;
    } else {
        return {};
    }
}

template <FixedName name, Gate gate, class Argument, auto operation, Effect effect,
          Activity activity = Activity::user>
constexpr Row row() {
    // CommandInfo is filled in the order name, argument key, gate, second key, activity and
    // effect.
    return {{name.view(), Argument::key, gate, second_key<Argument>(), activity, effect},
            &invoke<Argument, gate, operation>};
}

// Operations that need more than the table's columns give them.
Status change_password(AppState& state, const PasswordChange::Passwords& passwords) {
    // An adapter that passes the two secret buffers as views to change_master_password.
    return change_master_password(state, passwords.current.view(), passwords.next.view());
}

// The recovery code and the password to set with it, each in a buffer that wipes itself.
struct RecoveryUnlock {
    static constexpr std::string_view key = "code";
    static constexpr std::string_view second_key = "new_password";
    struct Secrets {
        SecretString code;
        SecretString new_password;
    };
    static tl::expected<Secrets, std::string> decode(const Decoder& decoder) {
        auto code = decoder.secret_text(key);
        if (!code) {
            return tl::unexpected(std::move(code.error()));
        }
        auto new_password = decoder.secret_text(second_key);
        if (!new_password) {
            return tl::unexpected(std::move(new_password.error()));
        }
        return Secrets{std::move(*code), std::move(*new_password)};
    }
    static const Secrets& pass(const Secrets& secrets) { return secrets; }
};

Result<RecoveryCodeAnswer> unlock_with_code(AppState& state,
                                            const RecoveryUnlock::Secrets& secrets) {
    return unlock_with_recovery_code(state, secrets.code.view(), secrets.new_password.view());
}

// These four operations take the key-change lock exclusively themselves. The specializations come
// before rows instantiates invoke, so key_change_guard sees them.
template <>
constexpr bool changes_key<&setup_master_password> = true;
template <>
constexpr bool changes_key<&change_password> = true;
template <>
constexpr bool changes_key<&create_recovery_code> = true;
template <>
constexpr bool changes_key<&unlock_with_code> = true;

Result<ProgressOverview> progress_overview_now(AppState& state, const FieldCipher& cipher,
                                               std::chrono::minutes utc_offset) {
    // The time is taken when the call runs, paired with the page's UTC offset.
    return state.db.get_progress_overview(cipher, utc_offset, std::chrono::system_clock::now());
}

Status change_sync_password_of(AppState& state, const PasswordChange::Passwords& passwords) {
    return change_sync_password(state, passwords.current.view(), passwords.next.view());
}

Result<SyncJoined> choose_sync_folder(AppState& state, const SyncFolderChoice::Choice& choice) {
    return set_sync_folder(state, choice.path, choice.password.view(), choice.create);
}

// A backup first, so that an import can be undone; but only of a document that will be taken,
// so that a refused one leaves no backup behind.
Result<ImportCounts> import_after_backup(AppState& state, const FieldCipher& cipher,
                                         std::string_view document) {
    // The key is fetched again because the table hands this operation only the cipher, and the
    // backup needs the key itself.
    auto key = require_unlocked(state);
    if (!key) {
        return fail(std::move(key.error()));
    }
    // The document is checked first; a refused one returns here with no backup made and nothing
    // imported.
    auto records = state.db.check_import(document);
    if (!records) {
        return fail(std::move(records.error()));
    }
    if (auto saved = back_up_before_change(state, *key, BackupReason::before_import); !saved) {
        return fail(std::move(saved.error()));
    }
    return state.db.import_checked(cipher, *records);
}

Result<ImportCounts> restore_chosen_backup(AppState& state, const BackupChoice::Choice& choice) {
    // Turns the optional SecretString into an optional view for restore_backup; the buffer
    // outlives the call.
    return restore_backup(state, choice.id,
                          choice.password ? std::optional(choice.password->view()) : std::nullopt);
}

Status merge_chosen(AppState& state, const MergeChoice::Choice& choice) {
    return state.db.merge_categories(choice.source_id, choice.target_id);
}

Status move_chosen(AppState& state, const SkillMove::Move& move) {
    return state.db.move_skills(move.ids, move.category_id);
}

// Practice is checked against the clock of the call.
TimePoint now() {
    return std::chrono::system_clock::now();
}
Result<PracticeSession> log_practice_now(AppState& state, const FieldCipher& cipher,
                                         const LogPracticeRequest& req) {
    return state.db.log_practice(cipher, req, now());
}
Result<PracticeSession> update_practice_now(AppState& state, const FieldCipher& cipher,
                                            const PracticeSession& session) {
    return state.db.update_practice(cipher, session, now());
}
Result<RunningPractice> start_practice_now(AppState& state, std::string_view skill_id) {
    return state.db.start_practice(skill_id, now());
}
Result<PracticeSession> stop_practice_now(AppState& state, const FieldCipher& cipher,
                                          const std::optional<std::string>& note) {
    return state.db.stop_practice(cipher, note, now());
}
Result<PracticeOverview> practice_overview_now(AppState& state, std::chrono::minutes utc_offset) {
    return state.db.get_practice_overview(utc_offset, now());
}

using enum Gate;
using enum Effect;

// Every command the page can call. Adding a command is adding a row.
constexpr std::array rows{
    //  name, gate, argument, operation, effect[, activity]
    row<"check_has_master_password", open, NoArgs, &check_has_master_password, none>(),
    row<"setup_master_password", if_password_stored, Password, &setup_master_password, unlocks>(),
    row<"unlock", open, Password, &unlock, unlocks>(),
    row<"lock", open, NoArgs, &lock, locks>(),
    row<"is_unlocked", open, NoArgs, &is_unlocked, none>(),
    row<"get_categories", unlocked, NoArgs, &Database::get_categories, none>(),
    row<"create_category", unlocked, Req<CreateCategoryRequest>, &Database::create_category,
        writes>(),
    row<"update_category", unlocked, Req<UpdateCategoryRequest>, &Database::update_category,
        writes>(),
    row<"delete_category", unlocked, Id, &Database::delete_category, writes>(),
    row<"get_skills", unlocked, NoArgs, &Database::get_skills_json, none>(),
    row<"create_skill", unlocked, Req<CreateSkillRequest>, &Database::create_skill, writes>(),
    row<"update_skill", unlocked, Req<UpdateSkillRequest>, &Database::update_skill, writes>(),
    row<"delete_skill", unlocked, Id, &Database::delete_skill, writes>(),
    row<"get_dashboard", unlocked, NoArgs, &Database::get_dashboard, none>(),
    row<"get_settings", open, NoArgs, &Database::get_settings, none>(),
    row<"save_settings", open, Settings, &Database::save_settings, none>(),
    row<"export_data", unlocked, NoArgs, &Database::export_data, none>(),
    row<"wipe_all_data", unlocked, NoArgs, &wipe_all_data, wipes>(),
    row<"import_data", unlocked, Document, &import_after_backup, writes>(),
    row<"get_skill_history", unlocked, Id, &Database::get_skill_history, none>(),
    row<"change_master_password", unlocked, PasswordChange, &change_password, none>(),
    row<"get_progress_overview", unlocked, UtcOffset, &progress_overview_now, none>(),
    row<"set_sync_folder", unlocked, SyncFolderChoice, &choose_sync_folder, none>(),
    row<"leave_sync_folder", unlocked, NoArgs, &leave_sync_folder, none>(),
    row<"sync_now", unlocked, NoArgs, &sync_now, none>(),
    row<"get_sync_status", unlocked, NoArgs, &get_sync_status, none>(),
    row<"get_preferences", open, NoArgs, &Database::get_preferences, none>(),
    row<"save_preferences", open, PreferencesArgument, &Database::save_preferences, none>(),
    row<"create_backup", unlocked, NoArgs, &create_backup, none>(),
    row<"list_backups", unlocked, NoArgs, &list_backups, none>(),
    row<"restore_backup", unlocked, BackupChoice, &restore_chosen_backup, writes>(),
    row<"list_deleted", unlocked, NoArgs, &Database::list_deleted, none>(),
    row<"restore_deleted", unlocked, Id, &Database::restore_deleted, writes>(),
    row<"forget_deleted", unlocked, Id, &Database::forget_deleted, none>(),
    row<"get_sync_revision", unlocked, NoArgs, &get_sync_revision, none, Activity::poll>(),
    row<"get_note_versions", unlocked, Id, &Database::get_note_versions, none>(),
    row<"restore_note_version", unlocked, Id, &Database::restore_note_version, writes>(),
    row<"get_integrity_report", unlocked, NoArgs, &Database::get_integrity_report, none>(),
    row<"get_wipe_recovery", open, NoArgs, &get_wipe_recovery, none>(),
    row<"restore_wipe_recovery", open, Password, &restore_wipe_recovery, unlocks>(),
    row<"discard_wipe_recovery", open, NoArgs, &discard_wipe_recovery, none>(),
    row<"wipe_everything", unlocked, Password, &wipe_everything, wipes>(),
    row<"change_sync_password", unlocked, PasswordChange, &change_sync_password_of, none>(),
    row<"create_recovery_code", unlocked, NoArgs, &create_recovery_code, none>(),
    row<"unlock_with_recovery_code", open, RecoveryUnlock, &unlock_with_code, unlocks>(),
    row<"set_device_name", unlocked, Name, &set_device_name, none>(),
    row<"merge_categories", unlocked, MergeChoice, &merge_chosen, writes>(),
    row<"move_skills", unlocked, SkillMove, &move_chosen, writes>(),
    row<"delete_skills", unlocked, SkillIds, &Database::delete_skills, writes>(),
    row<"get_changes", unlocked, Since, &Database::get_changes, none, Activity::poll>(),
    row<"get_requirements", unlocked, NoArgs, &Database::get_requirements, none>(),
    row<"set_requirements", unlocked, Req<SetRequirementsRequest>, &Database::set_requirements,
        writes>(),
    // Practice sessions are not carried by the sync yet: their writes change nothing it sends.
    row<"log_practice", unlocked, Req<LogPracticeRequest>, &log_practice_now, none>(),
    row<"update_practice", unlocked, Req<PracticeSession>, &update_practice_now, none>(),
    row<"delete_practice", unlocked, Id, &Database::delete_practice, none>(),
    row<"get_practice", unlocked, Id, &Database::get_practice, none>(),
    row<"start_practice", unlocked, Id, &start_practice_now, none>(),
    row<"stop_practice", unlocked, PracticeNote, &stop_practice_now, none>(),
    row<"cancel_practice", unlocked, NoArgs, &Database::cancel_practice, none>(),
    row<"get_running_practice", unlocked, NoArgs, &Database::get_running_practice, none>(),
    row<"save_skill_plan", unlocked, Req<SkillPlan>, &Database::save_skill_plan, none>(),
    row<"get_skill_plans", unlocked, NoArgs, &Database::get_skill_plans, none>(),
    row<"skip_practice_day", unlocked, Req<PracticeSkip>, &Database::skip_practice_day, none>(),
    row<"unskip_practice_day", unlocked, Req<PracticeSkip>, &Database::unskip_practice_day, none>(),
    row<"get_practice_overview", unlocked, UtcOffset, &practice_overview_now, none>(),
};

// The CommandInfo part of each row, copied at compile time in table order for command_table.
constexpr auto infos = [] {
    std::array<CommandInfo, rows.size()> out{};
    std::transform(rows.begin(), rows.end(), out.begin(), [](const Row& r) { return r.info; });
    return out;
}();

// A linear search by name; if two rows shared a name, the first would be found.
const Row* find_row(std::string_view name) noexcept {
    const auto found = std::ranges::find(rows, name, [](const Row& r) { return r.info.name; });
    return found == rows.end() ? nullptr : &*found;
}

}  // namespace

// The table's text as one JSON string, written out so that answering it needs no allocation.
constexpr std::string_view internal_error_answer = "\"内部错误\"";
// The answer with its two quote marks removed must equal the error table's internal text.
static_assert(internal_error_answer.substr(1, internal_error_answer.size() - 2) ==
              error_text_row(ErrorText::internal).text);

Reply dispatch(AppState& state, std::string_view command, std::string_view args_json) noexcept {
    try {
        const Row* found = find_row(command);
        // Unknown names count as activity too. Only rows marked poll, such as get_sync_revision
        // and get_changes, are not noted to the idle lock.
        if (found == nullptr || found->info.activity == Activity::user) {
            state.idle_lock.note_command();
        }
        // An unknown name gets its own status, distinct from a rejection.
        if (found == nullptr) {
            std::string text = "Command ";
            text.append(command).append(" not found");
            return {Reply::Status::unknown_command, json_string(text)};
        }
        // Arguments are parsed only once the command is known, so an unknown command with bad JSON
        // still reports unknown_command.
        const auto args = Args::parse(args_json);
        if (!args) {
            std::string text = "invalid args for command `";
            text.append(command).append("`: ").append(args.error());
            return rejected_text(text);
        }
        // The name is passed on so that decoding errors can quote the command.
        Reply reply = found->invoke(state, *args, command);
        // Sync learns of the effect only when the command succeeded; a rejected write changes
        // nothing it follows.
        if (reply.status == Reply::Status::ok) {
            note_effect_for_sync(state, found->info.effect);
        }
        return reply;
    } catch (...) {
        // The one place that stops anything thrown below (in practice only allocation failure).
        // The text fits the short-string buffer, so building it allocates nothing.
        return {Reply::Status::rejected, std::string(internal_error_answer)};
    }
}

// A view of the constexpr infos array in table order, valid for the whole program.
std::span<const CommandInfo> command_table() noexcept {
    return infos;
}

}  // namespace lumenvine
