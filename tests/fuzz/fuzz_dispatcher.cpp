// Fuzzes the command dispatcher on an in-memory database: arbitrary command names and argument
// texts, with the session locked or unlocked. Each input is a short sequence of calls that starts
// from the same stored state, so a finding replays on its own.
//
// Checked for every call: the answer is well formed (ok -> JSON of the command's result type;
// otherwise a JSON string), unknown names and only those get the not-found answer, a gated
// command never succeeds while locked, and a rejected call changes nothing stored or held.

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/session.hpp"
#include "models/json_writer.hpp"

namespace lumenvine {
namespace {

// The session's cipher for a key the target holds (also while the session is locked).
FieldCipher cipher_of(const Key32& key) {
    return field_cipher(key).value();
}

using json = nlohmann::json;

constexpr std::string_view password = "fuzz";

// The commands come from the dispatcher's own table, so a new row is fuzzed without a change here.
bool in_table(std::string_view command) {
    return std::ranges::find(command_table(), command, &CommandInfo::name) != command_table().end();
}

bool needs_unlock(std::string_view command) {
    const auto row = std::ranges::find(command_table(), command, &CommandInfo::name);
    return row != command_table().end() && row->gate == Gate::unlocked;
}

// Commands that write files beside the database (a sync folder, backups): an in-memory
// database has no data directory of its own, and arbitrary paths must not reach the disk.
constexpr std::array<std::string_view, 7> outside_the_database{
    "set_sync_folder", "leave_sync_folder", "sync_now",     "get_sync_status",
    "create_backup",   "restore_backup",    "list_backups",
};

bool fuzzed(std::string_view command) {
    return std::ranges::find(outside_the_database, command) == outside_the_database.end();
}

enum class Shape { boolean, null, array, object, string, object_or_null };

// Results other than null; every other command of the table answers null.
struct ShapeRow {
    std::string_view command;
    Shape shape;
};
constexpr std::array<ShapeRow, 33> result_shapes{{
    {"check_has_master_password", Shape::boolean},
    {"is_unlocked", Shape::boolean},
    {"get_categories", Shape::array},
    {"get_skills", Shape::array},
    {"get_skill_history", Shape::array},
    {"list_deleted", Shape::array},
    {"create_category", Shape::object},
    {"create_skill", Shape::object},
    {"get_dashboard", Shape::object},
    {"get_settings", Shape::object},
    {"get_preferences", Shape::object},
    {"import_data", Shape::object},
    {"get_progress_overview", Shape::object},
    {"export_data", Shape::string},
    {"list_backups", Shape::array},
    {"create_backup", Shape::object},
    {"get_note_versions", Shape::array},
    {"get_integrity_report", Shape::array},
    {"get_wipe_recovery", Shape::object_or_null},
    {"restore_wipe_recovery", Shape::object},
    {"create_recovery_code", Shape::object},
    {"unlock_with_recovery_code", Shape::object},
    {"get_changes", Shape::object},
    {"get_requirements", Shape::array},
    {"log_practice", Shape::object},
    {"update_practice", Shape::object},
    {"get_practice", Shape::array},
    {"start_practice", Shape::object},
    {"stop_practice", Shape::object},
    {"get_running_practice", Shape::object_or_null},
    {"save_skill_plan", Shape::object},
    {"get_skill_plans", Shape::array},
    {"get_practice_overview", Shape::object},
}};

std::optional<Shape> result_shape(std::string_view command) {
    if (!in_table(command)) {
        return std::nullopt;
    }
    const auto row = std::ranges::find(result_shapes, command, &ShapeRow::command);
    return row != result_shapes.end() ? row->shape : Shape::null;
}

bool has_shape(const json& value, Shape shape) {
    switch (shape) {
        case Shape::boolean:
            return value.is_boolean();
        case Shape::null:
            return value.is_null();
        case Shape::array:
            return value.is_array();
        case Shape::object:
            return value.is_object();
        case Shape::string:
            return value.is_string();
        case Shape::object_or_null:
            return value.is_object() || value.is_null();
    }
    return false;
}

[[noreturn]] void fail_check(const char* what, std::string_view command, std::string_view detail) {
    std::fprintf(stderr, "CHECK FAILED: %s\n  command: %.*s\n  detail: %.*s\n", what,
                 static_cast<int>(command.size()), command.data(), static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

void check(bool ok, const char* what, std::string_view command, std::string_view detail) {
    if (!ok) {
        fail_check(what, command, detail);
    }
}

// Everything a call could change: the stored data, the settings, the vault row and the session.
struct Snapshot {
    std::string data;
    std::string settings;
    std::string vault;
    std::optional<std::array<std::uint8_t, Key32::size>> key;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// One in-memory database for the whole run, reset before each input, with the vault set up
// once: no file, no log and no sync stand between the fuzzer and the dispatcher.
class Fixture {
public:
    Fixture() {
        // Fewer and cheaper allocations inside the engine (each one costs AddressSanitizer a
        // stack trace): no memory statistics, and a larger per-connection lookaside.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 512, 1024);
        auto opened = Database::open(":memory:");
        if (!opened) {
            fail_check("open", "", opened.error().debug());
        }
        state_ = std::make_unique<AppState>(std::move(*opened));
        if (auto set = setup_master_password(*state_, password); !set) {
            fail_check("setup", "", set.error().debug());
        }
        row_ = state_->db.get_master_key().value();
        key_ = state_->data_key.copy().value();
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
    ~Fixture() = default;

    AppState& state() { return *state_; }

    // The same start for every input: the vault row as set up, one category holding one skill,
    // default settings, and the session locked or unlocked.
    // An input whose calls changed nothing stored leaves that start as it was, so only the
    // session is set again.
    void reset(bool unlocked) {
        if (unlocked) {
            state_->data_key.store(key_);
        } else {
            state_->data_key.clear();
        }
        if (!changed_) {
            return;
        }
        changed_ = false;
        known_.reset();
        const Database& db = state_->db;
        check(db.wipe_all().has_value(), "reset: wipe", "", "");
        check(db.save_master_key(row_.salt, row_.verifier, row_.encrypted_data_key).has_value(),
              "reset: vault row", "", "");
        auto category =
            db.create_category(cipher_of(key_), {"Languages", std::nullopt, std::nullopt});
        check(category.has_value(), "reset: category", "", "");
        auto skill = db.create_skill(cipher_of(key_), {category->id, "C++", 3, 40, 5, "notes"});
        check(skill.has_value(), "reset: skill", "", "");
        category_id_ = category->id;
        skill_id_ = skill->id;
    }

    // The snapshot before a call. A refusal changes nothing and an input of refusals leaves the
    // start as it was, so the stored part taken once holds until a call succeeds; only the
    // session is read again.
    const Snapshot& before_call() {
        if (!known_) {
            known_ = snapshot();
        } else {
            known_->key = session_key();
        }
        return *known_;
    }

    // No row written and the same session, or else (a write undone) the same snapshot.
    bool unchanged_since(const Snapshot& before, std::int64_t changes_before) const {
        if (state_->db.total_changes() == changes_before) {
            return session_key() == before.key;
        }
        return snapshot() == before;
    }

    std::optional<std::array<std::uint8_t, Key32::size>> session_key() const {
        std::optional<std::array<std::uint8_t, Key32::size>> bytes;
        if (auto key = state_->data_key.copy()) {
            bytes.emplace();
            std::ranges::copy(key->bytes(), bytes->begin());
        }
        return bytes;
    }

    void note_success(std::string_view command) {
        known_.reset();
        if (std::ranges::find(read_only_commands, command) == read_only_commands.end()) {
            changed_ = true;
        }
    }

    Snapshot snapshot() const {
        const Database& db = state_->db;
        Snapshot shot;
        shot.data = db.export_data(cipher_of(key_)).value_or("<export failed>");
        for (const Skill& skill : db.get_skills(cipher_of(key_)).value_or(std::vector<Skill>{})) {
            shot.data += "\n" + skill.id + ": " + to_json(db.get_skill_history(skill.id).value());
        }
        const AppSettings settings = db.get_settings();
        shot.settings =
            std::to_string(settings.auto_lock_minutes) + "," + std::to_string(settings.max_level);
        if (auto row = db.get_master_key()) {
            shot.vault = row->salt + "|" + row->verifier + "|" + row->encrypted_data_key;
        }
        shot.key = session_key();
        return shot;
    }

    // "@c" and "@s" in an argument text stand for the newest category and skill ids, so that
    // updates and deletes can reach real rows.
    std::string with_ids(std::string text) const {
        for (const auto& [marker, id] : {std::pair{std::string_view("@c"), &category_id_},
                                         std::pair{std::string_view("@s"), &skill_id_}}) {
            for (auto at = text.find(marker); at != std::string::npos;
                 at = text.find(marker, at + id->size())) {
                text.replace(at, marker.size(), *id);
            }
        }
        return text;
    }

    void note_created(std::string_view command, const json& result) {
        if (!result.is_object() || !result.contains("id") || !result["id"].is_string()) {
            return;
        }
        if (command == "create_category") {
            category_id_ = result["id"].get<std::string>();
        } else if (command == "create_skill") {
            skill_id_ = result["id"].get<std::string>();
        }
    }

private:
    // Commands that change nothing stored (the session is set again for every input anyway).
    static constexpr std::array<std::string_view, 13> read_only_commands{
        "check_has_master_password",
        "unlock",
        "lock",
        "is_unlocked",
        "get_categories",
        "get_skills",
        "get_dashboard",
        "get_settings",
        "export_data",
        "get_skill_history",
        "get_progress_overview",
        "get_changes",
        "get_requirements"};

    std::unique_ptr<AppState> state_;
    bool changed_ = true;
    std::optional<Snapshot> known_;
    MasterKeyRow row_;
    Key32 key_;
    std::string category_id_;
    std::string skill_id_;
};

Fixture& fixture() {
    static Fixture instance;  // one per fuzzing process
    return instance;
}

bool valid_utf8(const std::string& text) {
    try {
        (void)json(text).dump();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

void check_call(Fixture& fx, std::string_view command, const std::string& args) {
    const bool known = in_table(command);
    const bool gated = needs_unlock(command);
    const bool was_unlocked = is_unlocked(fx.state());
    const Snapshot before = fx.before_call();
    const std::int64_t changes_before = fx.state().db.total_changes();

    const Reply reply = dispatch(fx.state(), command, args);

    const json answer = json::parse(reply.json, nullptr, false);
    check(!answer.is_discarded(), "answer is not JSON", command, reply.json);

    if (!known) {
        check(reply.status == Reply::Status::unknown_command, "unknown name not refused", command,
              reply.json);
        check(answer.is_string(), "not-found answer is not a string", command, reply.json);
        const std::string name(command);
        const std::string text = answer.get<std::string>();
        if (valid_utf8(name)) {
            check(text == "Command " + name + " not found", "not-found text", command, text);
        } else {
            check(text.starts_with("Command ") && text.ends_with(" not found"), "not-found text",
                  command, text);
        }
        check(fx.unchanged_since(before, changes_before), "unknown command changed state", command,
              args);
        return;
    }
    check(reply.status != Reply::Status::unknown_command, "known name reported unknown", command,
          reply.json);

    if (reply.status == Reply::Status::rejected) {
        check(answer.is_string(), "rejection is not a JSON string", command, reply.json);
        check(fx.unchanged_since(before, changes_before), "rejected call changed state", command,
              args);
        return;
    }

    fx.note_success(command);
    check(!(gated && !was_unlocked), "gated command ran while locked", command, args);
    const auto shape = result_shape(command);
    check(shape && has_shape(answer, *shape), "result has the wrong JSON type", command,
          reply.json);
    if (command == "export_data") {
        const json document = json::parse(answer.get<std::string>(), nullptr, false);
        check(document.is_object() && document.size() == 2 && document.contains("categories") &&
                  document.contains("skills"),
              "export document", command, reply.json);
    }
    fx.note_created(command, answer);
}

}  // namespace
}  // namespace lumenvine

// Every allocation records a stack trace and every free goes through the quarantine; two
// frames and a small quarantine keep that cheap (replay a finding with
// ASAN_OPTIONS=malloc_context_size=30 for full allocation stacks).
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=2:quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumenvine;
    FuzzedDataProvider input(data, size);
    Fixture& fx = fixture();

    const auto flags = input.ConsumeIntegral<std::uint8_t>();
    fx.reset((flags & 1U) != 0);
    // setup_master_password, unlock and change_master_password run Argon2id (cheap in this build,
    // but still the slowest calls): allowed only when the input asks for it, and at most once
    // per input.
    bool slow_call_allowed = (flags & 2U) != 0;

    for (int call = 0; call < 8 && input.remaining_bytes() > 0; ++call) {
        const auto pick = input.ConsumeIntegral<std::uint8_t>();
        const auto table = command_table();
        std::string name = pick < 224 ? std::string(table[pick % table.size()].name)
                                      : input.ConsumeRandomLengthString(48);
        if (!fuzzed(name)) {
            continue;
        }
        std::string args = fx.with_ids(input.ConsumeRandomLengthString(1024));
        if (name == "setup_master_password" || name == "unlock" ||
            name == "change_master_password") {
            if (!slow_call_allowed) {
                continue;
            }
            slow_call_allowed = false;
        }
        check_call(fx, name, args);
    }
    return 0;
}
