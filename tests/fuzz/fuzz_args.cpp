// Fuzzes the reading of a call's arguments: Args::parse over arbitrary text, then every argument
// the dispatcher can ask for. A record that decodes must come back unchanged when written out
// again as an object and as an array and read a second time.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "models/args.hpp"

namespace lumenvine {
namespace {

using json = nlohmann::json;

// Prints the failed check and aborts, which libFuzzer reports as a crash with this input.
[[noreturn]] void fail_check(const char* what, std::string_view detail) {
    std::fprintf(stderr, "CHECK FAILED: %s\n  %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

template <class T>
json field(const std::optional<T>& value) {
    // An absent optional becomes JSON null; the round trip relies on the parser reading null back
    // as absent.
    return value ? json(*value) : json(nullptr);
}

// The record's fields in order; absent optionals as null, which reads back as absent.
json fields_of(const CreateCategoryRequest& r) {
    return json::array({r.name, field(r.icon), field(r.color)});
}
json fields_of(const UpdateCategoryRequest& r) {
    return json::array({r.id, r.name, field(r.icon), field(r.color)});
}
json fields_of(const CreateSkillRequest& r) {
    return json::array({r.category_id, r.name, field(r.level), field(r.progress),
                        field(r.target_level), field(r.notes)});
}
json fields_of(const UpdateSkillRequest& r) {
    return json::array({r.id, r.category_id, r.name, field(r.level), field(r.progress),
                        field(r.target_level), field(r.notes)});
}
json fields_of(const AppSettings& r) {
    return json::array({r.auto_lock_minutes, r.max_level});
}

template <class Record>
std::vector<std::string_view> names_of() {
    // Names in the same order as the values fields_of gives for the same record; check_round_trip
    // pairs them index by index, so the two must stay aligned.
    if constexpr (std::is_same_v<Record, CreateCategoryRequest>) {
        return {"name", "icon", "color"};
    } else if constexpr (std::is_same_v<Record, UpdateCategoryRequest>) {
        return {"id", "name", "icon", "color"};
    } else if constexpr (std::is_same_v<Record, CreateSkillRequest>) {
        return {"category_id", "name", "level", "progress", "target_level", "notes"};
    } else if constexpr (std::is_same_v<Record, UpdateSkillRequest>) {
        return {"id", "category_id", "name", "level", "progress", "target_level", "notes"};
    } else {
        // This branch serves AppSettings, the only other record decoded here.
        return {"auto_lock_minutes", "max_level"};
    }
}

template <class Record>
void check_round_trip(const Record& record, std::string_view key) {
    const json values = fields_of(record);
    json object = json::object();
    const auto names = names_of<Record>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        object[std::string(names[i])] = values[i];
    }
    // Writes the record under `key` both as an object keyed by field name and as a bare array,
    // e.g. {"settings":{"auto_lock_minutes":5,"max_level":10}} and {"settings":[5,10]}; both must
    // parse and decode to an equal record.
    for (const json& form : {object, values}) {
        const std::string text = json{{std::string(key), form}}.dump();
        auto args = Args::parse(text);
        if (!args) {
            fail_check("re-written arguments do not parse", text + " -> " + args.error());
        }
        auto again = args->record<Record>(key);
        // The outer layer carries a decoding error and the inner one presence; either failing is a
        // fault, since the key was just written.
        if (!again || !*again) {
            fail_check("re-written record does not decode",
                       text + " -> " + (again ? "absent" : again.error()));
        }
        if (!(**again == record)) {
            fail_check("record changed on the way round", text);
        }
    }
}

template <class Record>
void decode(const Args& args, std::string_view key) {
    // A decoding error must carry a message; a record absent under the key is not an error and is
    // skipped.
    auto record = args.record<Record>(key);
    if (!record) {
        if (record.error().empty()) {
            fail_check("empty decoding error", key);
        }
        return;
    }
    if (*record) {
        check_round_trip(**record, key);
    }
}

}  // namespace
}  // namespace lumenvine

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumenvine;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto args = Args::parse(text);
    // Text that does not parse must say why; nothing further is checked on it.
    if (!args) {
        if (args.error().empty()) {
            fail_check("empty parse error", text);
        }
        return 0;
    }
    // These two text lookups check nothing but that any error they give has a message.
    for (const std::string_view key : {"password", "id"}) {
        auto value = args->text(key);
        if (!value && value.error().empty()) {
            fail_check("empty decoding error", key);
        }
    }
    // All four request types read the same "req" key, so each input puts one value through every
    // request decoder.
    decode<CreateCategoryRequest>(*args, "req");
    decode<UpdateCategoryRequest>(*args, "req");
    decode<CreateSkillRequest>(*args, "req");
    decode<UpdateSkillRequest>(*args, "req");
    decode<AppSettings>(*args, "settings");
    // Returning 0 keeps the input in play; failures are reported only by abort.
    return 0;
}
