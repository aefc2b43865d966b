/*
 * Parses the JSON argument object of a request and reads typed values from it. Args::parse feeds
 * nlohmann's SAX parser into a DomBuilder, which builds the same tree as the DOM parser and also
 * records every object key seen twice, as its key path. Each getter first refuses a key listed as
 * repeated, then gives nullopt when absent, the converted value, or an English message. record
 * fills a request struct through for_each_field and read_field, from an object by name or an array
 * by position. Every string in the tree is overwritten before release.
 */
#include "models/args.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/wipe.hpp"

namespace lumenvine {
namespace {

using json = ArgsJson;

// Texts may hold the master password; overwrite them before the memory is freed.
// Iterative, since a hostile document may nest very deeply.
void wipe_texts(json& root) noexcept {
    std::vector<json*> pending{&root};
    while (!pending.empty()) {
        json* value = pending.back();
        pending.pop_back();
        if (value->is_string()) {
            // get_ref yields the stored string itself, so the wipe reaches the bytes the tree will
            // free, not a copy.
            auto& text = value->get_ref<json::string_t&>();
            secure_wipe(text.data(), text.size());
        } else if (value->is_structured()) {
            // An explicit vector stands in for recursion, so a deeply nested document cannot
            // exhaust the call stack.
            for (auto& element : *value) {
                pending.push_back(&element);
            }
        }
    }
}

// Builds the document like nlohmann's own DOM parser, and also notes every object key that
// appears twice in the same object, as the path of object keys leading to it.
class DomBuilder {
public:
    DomBuilder() = default;
    // Copying is deleted because frames hold raw pointers into root and the destructor wipes root;
    // a copy would point into the other builder's tree.
    DomBuilder(const DomBuilder&) = delete;
    DomBuilder& operator=(const DomBuilder&) = delete;
    // Wipes whatever tree is still held, such as a partial one left after a parse error or a root
    // that parse refused for not being an object.
    ~DomBuilder() { wipe_texts(root); }

    // Every SAX callback returns true to let parsing go on; only parse_error returns false, which
    // makes sax_parse stop and return false.
    bool null() { return place(json(nullptr)); }
    bool boolean(bool value) { return place(json(value)); }
    bool number_integer(json::number_integer_t value) { return place(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return place(json(value)); }
    // Any text type: nlohmann's binary readers hand a std::string here whatever the JSON type.
    template <class Text>
    bool number_float(json::number_float_t value, const Text& /*text*/) {
        return place(json(value));
    }
    // Moves the parser's string into the tree instead of copying it.
    bool string(json::string_t& value) { return place(json(std::move(value))); }
    bool binary(json::binary_t& value) { return place(json(std::move(value))); }

    bool start_object(std::size_t /*size*/) { return open(json::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*size*/) { return open(json::array()); }
    bool end_array() { return close(); }

    // Checks the open object for the key before storing it as pending; the value that follows then
    // overwrites the first through operator[], so the tree keeps the last value while duplicates
    // still records the clash.
    bool key(json::string_t& key) {
        Frame& frame = frames_.back();
        if (frame.container->contains(key)) {
            note_duplicate(std::string(key.data(), key.size()));
        }
        frame.pending_key = std::move(key);
        return true;
    }

    // Keeps the library's message for Args::parse to return.
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& error) {
        error_ = error.what();
        return false;
    }

    json root;
    // Each entry is a key path: the keys under which the objects from the root were entered, then
    // the repeated key; e.g. {"a":{"b":1,"b":2}} gives ["a","b"], and {"x":1,"x":2} gives ["x"].
    std::vector<std::vector<std::string>> duplicates;
    std::string error_;

private:
    // One open container; container points at its slot inside root, which stays valid for the
    // reasons given at put.
    struct Frame {
        json* container;
        bool reached_by_keys;  // every step from the root to here was an object key
        // The key under which this container was put; empty for the root and for array elements.
        std::string entered_by;
        // The last key read in this object, used by the next value put into it.
        json::string_t pending_key;
    };

    // Puts a value where the parser is; returns its slot. Object members live in a std::map
    // and the open array only grows after its open child is closed, so slots stay valid.
    json* put(json value) {
        if (frames_.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame& frame = frames_.back();
        if (frame.container->is_object()) {
            // operator[] creates the member, or reuses the existing one when a key repeats.
            json& slot = (*frame.container)[frame.pending_key];
            slot = std::move(value);
            return &slot;
        }
        frame.container->push_back(std::move(value));
        return &frame.container->back();
    }

    bool place(json value) {
        put(std::move(value));
        return true;
    }

    bool open(json container) {
        // by_keys stays true only while every container from the root was reached through an
        // object key; one array on the way turns it false for all below it.
        const bool parent_is_object = !frames_.empty() && frames_.back().container->is_object();
        const bool by_keys =
            frames_.empty() || (parent_is_object && frames_.back().reached_by_keys);
        std::string entered_by;
        if (parent_is_object) {
            const json::string_t& key = frames_.back().pending_key;
            entered_by.assign(key.data(), key.size());
        }
        // The container is put first so the new frame can point at its slot inside the parent.
        json* slot = put(std::move(container));
        frames_.push_back(Frame{slot, by_keys, std::move(entered_by), {}});
        return true;
    }

    // Only the frame is dropped; the finished container stays in the tree.
    bool close() {
        frames_.pop_back();
        return true;
    }

    void note_duplicate(const std::string& key) {
        if (!frames_.back().reached_by_keys) {
            return;  // inside an array: no record field can be addressed there by name
        }
        std::vector<std::string> path;
        // Starts at 1 because the root frame was entered by no key.
        for (std::size_t i = 1; i < frames_.size(); ++i) {
            path.push_back(frames_[i].entered_by);
        }
        path.push_back(key);
        duplicates.push_back(std::move(path));
    }

    std::vector<Frame> frames_;
};

// An English phrase for messages; integers carry their value, e.g. 5 gives "the integer 5", while
// floats give no value.
std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::string:
            return "a string";
        case json::value_t::object:
            return "an object";
        case json::value_t::array:
            return "an array";
        case json::value_t::number_float:
            return "a number with a fraction or exponent";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "the integer " + std::string(value.dump().c_str());
        default:
            return "an unsupported value";
    }
}

// e.g. field_error("name", "missing") gives: field "name": missing.
std::string field_error(std::string_view name, std::string_view what) {
    return "field \"" + std::string(name) + "\": " + std::string(what);
}

tl::expected<std::string, std::string> read_text(std::string_view name, const json& value) {
    if (!value.is_string()) {
        return tl::unexpected(field_error(name, "expected a string, found " + describe(value)));
    }
    const auto& text = value.get_ref<const json::string_t&>();
    return std::string(text.data(), text.size());
}

// nlohmann stores non-negative integers as unsigned, so those are checked against max only, and
// negatives against both bounds; e.g. 3000000000 is refused and -5 is taken. Floats, strings and
// others fall through to the message.
tl::expected<std::int32_t, std::string> read_int32(std::string_view name, const json& value) {
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(max)) {
            return static_cast<std::int32_t>(value.get<std::uint64_t>());
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= min && number <= max) {
            return static_cast<std::int32_t>(number);
        }
    }
    // is_number_integer is true for unsigned values too, so any integer reaching here gets the
    // range note, e.g. "the integer 3000000000, outside the 32-bit signed range".
    const std::string found =
        describe(value) + (value.is_number_integer() ? ", outside the 32-bit signed range" : "");
    return tl::unexpected(
        field_error(name, "expected an integer in the 32-bit signed range, found " + found));
}

// Tells vector fields apart, so they are read as lists of records rather than as scalars.
template <class Value>
constexpr bool is_list = false;
template <class Item>
constexpr bool is_list<std::vector<Item>> = true;

// Declared ahead because read_object and read_list reach read_field, which in turn reaches
// read_list for list fields.
template <class Record, class Value>
tl::expected<void, std::string> read_field(Record& record, const Field<Record, Value>& field,
                                           const json* value, bool missing);

// A record inside a list: every field of its table, by key.
template <class Record>
tl::expected<Record, std::string> read_object(const json& object) {
    // for_each_field stops at the first field that returns false, and error keeps that field's
    // message.
    Record record{};
    std::string error;
    const bool complete = for_each_field<Record>([&](const auto& field, std::size_t /*index*/) {
        const auto member = object.find(field.name);
        const bool missing = member == object.end();
        auto read = read_field(record, field, missing ? nullptr : &*member, missing);
        if (!read) {
            error = std::move(read.error());
        }
        return static_cast<bool>(read);
    });
    if (!complete) {
        return tl::unexpected(std::move(error));
    }
    return record;
}

// A failing element prefixes its place, e.g. skills[2]: field "name": missing; a non-object
// element gives field "skills[2]": expected an object, found null.
template <class Item>
tl::expected<std::vector<Item>, std::string> read_list(std::string_view name, const json& value) {
    if (!value.is_array()) {
        return tl::unexpected(field_error(name, "expected an array, found " + describe(value)));
    }
    std::vector<Item> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const json& element = value[i];
        const std::string place = std::string(name) + "[" + std::to_string(i) + "]";
        if (!element.is_object()) {
            return tl::unexpected(
                field_error(place, "expected an object, found " + describe(element)));
        }
        auto item = read_object<Item>(element);
        if (!item) {
            return tl::unexpected(place + ": " + item.error());
        }
        items.push_back(std::move(*item));
    }
    return items;
}

// Reads one field; `value` is null when the field is missing or null (both mean absent).
template <class Record, class Value>
tl::expected<void, std::string> read_field(Record& record, const Field<Record, Value>& field,
                                           const json* value, bool missing) {
    // Any Value other than string, int32 or a vector is treated as optional and may be set to
    // nullopt; text covers both string and optional string, so optional int32 is read through
    // read_int32.
    constexpr bool optional = !std::is_same_v<Value, std::string> &&
                              !std::is_same_v<Value, std::int32_t> && !is_list<Value>;
    constexpr bool text =
        std::is_same_v<Value, std::string> || std::is_same_v<Value, std::optional<std::string>>;
    auto& member = record.*field.member;
    if (value == nullptr || value->is_null()) {
        if constexpr (optional) {
            member = std::nullopt;
            return {};
        } else if (missing) {
            return tl::unexpected(field_error(field.name, "missing"));
        } else {
            return tl::unexpected(
                field_error(field.name, is_list<Value> ? "expected an array, found null"
                                        : text         ? "expected a string, found null"
                                                       : "expected an integer in the 32-bit signed "
                                                         "range, found null"));
        }
    }
    // The reader is picked at compile time from Value, and each branch yields an expected of the
    // type the member takes.
    auto read = [&] {
        if constexpr (is_list<Value>) {
            return read_list<typename Value::value_type>(field.name, *value);
        } else if constexpr (text) {
            return read_text(field.name, *value);
        } else {
            return read_int32(field.name, *value);
        }
    }();
    if (!read) {
        return tl::unexpected(std::move(read.error()));
    }
    // For optional members this wraps the read value.
    member = std::move(*read);
    return {};
}

// Matches whole paths only: std::equal with both ranges compares lengths too, so {"a"} does not
// match ["a","b"].
bool is_duplicate(const std::vector<std::vector<std::string>>& duplicates,
                  std::initializer_list<std::string_view> path) {
    for (const auto& seen : duplicates) {
        if (std::equal(seen.begin(), seen.end(), path.begin(), path.end())) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Wipes the stored tree's strings before the members are destroyed.
Args::~Args() {
    wipe_texts(root_);
}

// Empty text gives an Args with an empty tree, in which every getter finds nothing and returns
// nullopt.
tl::expected<Args, std::string> Args::parse(std::string_view json_text) {
    Args args;
    if (json_text.empty()) {
        return args;
    }
    DomBuilder builder;
    if (!json::sax_parse(json_text.begin(), json_text.end(), &builder)) {
        return tl::unexpected(std::move(builder.error_));
    }
    if (!builder.root.is_object()) {
        return tl::unexpected("expected an object of arguments, found " + describe(builder.root));
    }
    // Tree and duplicate list are moved out before the builder's destructor runs its wipe.
    args.root_ = std::move(builder.root);
    args.duplicates_ = std::move(builder.duplicates);
    return args;
}

tl::expected<std::optional<std::string>, std::string> Args::text(std::string_view key) const {
    // The repeat check comes first, so a key given twice is refused even when both values are well
    // formed.
    if (is_duplicate(duplicates_, {key})) {
        return tl::unexpected("argument \"" + std::string(key) + "\" given twice");
    }
    const auto found = root_.find(key);
    if (found == root_.end()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        return tl::unexpected("expected a string, found " + describe(*found));
    }
    return found->get<std::string>();
}

tl::expected<std::optional<std::int32_t>, std::string> Args::int32(std::string_view key) const {
    if (is_duplicate(duplicates_, {key})) {
        return tl::unexpected("argument \"" + std::string(key) + "\" given twice");
    }
    const auto found = root_.find(key);
    if (found == root_.end()) {
        return std::nullopt;
    }
    // Passes the key as the field name, so unlike the other getters its message reads e.g. field
    // "count": expected an integer in the 32-bit signed range, found null.
    auto value = read_int32(std::string(key).c_str(), *found);
    if (!value) {
        return tl::unexpected(std::move(value.error()));
    }
    return *value;
}

tl::expected<std::optional<std::vector<std::string>>, std::string> Args::texts(
    std::string_view key) const {
    if (is_duplicate(duplicates_, {key})) {
        return tl::unexpected("argument \"" + std::string(key) + "\" given twice");
    }
    const auto found = root_.find(key);
    if (found == root_.end()) {
        return std::nullopt;
    }
    // Every item must be a string; the first one that is not ends the read.
    if (!found->is_array()) {
        return tl::unexpected("expected an array of strings, found " + describe(*found));
    }
    std::vector<std::string> values;
    values.reserve(found->size());
    for (const auto& item : *found) {
        if (!item.is_string()) {
            return tl::unexpected("expected an array of strings, found an array holding " +
                                  describe(item));
        }
        values.push_back(item.get<std::string>());
    }
    return values;
}

tl::expected<std::optional<bool>, std::string> Args::flag(std::string_view key) const {
    if (is_duplicate(duplicates_, {key})) {
        return tl::unexpected("argument \"" + std::string(key) + "\" given twice");
    }
    const auto found = root_.find(key);
    if (found == root_.end()) {
        return std::nullopt;
    }
    // Only JSON true or false is taken; 1 or "true" are refused.
    if (!found->is_boolean()) {
        return tl::unexpected("argument \"" + std::string(key) + "\" must be true or false");
    }
    return found->get<bool>();
}

tl::expected<std::optional<std::int64_t>, std::string> Args::int64(std::string_view key) const {
    if (is_duplicate(duplicates_, {key})) {
        return tl::unexpected("argument \"" + std::string(key) + "\" given twice");
    }
    const auto found = root_.find(key);
    if (found == root_.end()) {
        return std::nullopt;
    }
    // Signed integers pass as they are; unsigned ones only up to the int64 maximum, so
    // 9223372036854775808 is refused; floats fail is_number_integer.
    if (found->is_number_integer() &&
        (!found->is_number_unsigned() ||
         found->get<std::uint64_t>() <=
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        return found->get<std::int64_t>();
    }
    return tl::unexpected("expected an integer in the 64-bit signed range, found " +
                          describe(*found));
}

// An object is read by field name, with repeats inside it checked by the path {key, field}; an
// array is read by position and must hold exactly one element per field.
template <class Record>
tl::expected<std::optional<Record>, std::string> Args::record(std::string_view key) const {
    if (is_duplicate(duplicates_, {key})) {
        return tl::unexpected("argument \"" + std::string(key) + "\" given twice");
    }
    const auto found = root_.find(key);
    if (found == root_.end()) {
        return std::nullopt;
    }
    Record record{};
    std::string error;
    const auto failed = [&](tl::expected<void, std::string> read) {
        if (!read) {
            error = std::move(read.error());
            return true;
        }
        return false;
    };
    if (found->is_object()) {
        const bool complete = for_each_field<Record>([&](const auto& field, std::size_t /*index*/) {
            // e.g. {"req":{"name":"a","name":"b"}} recorded ["req","name"], so reading "req" stops
            // here.
            if (is_duplicate(duplicates_, {key, field.name})) {
                error = "field \"" + std::string(field.name) + "\" given twice";
                return false;
            }
            const auto member = found->find(field.name);
            const bool missing = member == found->end();
            return !failed(read_field(record, field, missing ? nullptr : &*member, missing));
        });
        if (!complete) {
            return tl::unexpected(std::move(error));
        }
        return record;
    }
    if (found->is_array()) {
        constexpr std::size_t count = field_count<Record>;
        if (found->size() != count) {
            return tl::unexpected("expected an array of " + std::to_string(count) +
                                  " fields, found " + std::to_string(found->size()) + " elements");
        }
        const bool complete = for_each_field<Record>([&](const auto& field, std::size_t index) {
            // missing is false because every position exists, so a null at a required position
            // reports found null rather than missing.
            return !failed(read_field(record, field, &(*found)[index], false));
        });
        if (!complete) {
            return tl::unexpected(std::move(error));
        }
        return record;
    }
    return tl::unexpected("expected an object or an array, found " + describe(*found));
}

// record's body is in this file, so these lines emit it for each request type listed; a further
// type needs its own line here.
template tl::expected<std::optional<CreateCategoryRequest>, std::string>
    Args::record<CreateCategoryRequest>(std::string_view) const;
template tl::expected<std::optional<UpdateCategoryRequest>, std::string>
    Args::record<UpdateCategoryRequest>(std::string_view) const;
template tl::expected<std::optional<CreateSkillRequest>, std::string>
    Args::record<CreateSkillRequest>(std::string_view) const;
template tl::expected<std::optional<UpdateSkillRequest>, std::string>
    Args::record<UpdateSkillRequest>(std::string_view) const;
template tl::expected<std::optional<AppSettings>, std::string> Args::record<AppSettings>(
    std::string_view) const;
template tl::expected<std::optional<Preferences>, std::string> Args::record<Preferences>(
    std::string_view) const;
template tl::expected<std::optional<SetRequirementsRequest>, std::string>
    Args::record<SetRequirementsRequest>(std::string_view) const;
template tl::expected<std::optional<LogPracticeRequest>, std::string>
    Args::record<LogPracticeRequest>(std::string_view) const;
template tl::expected<std::optional<PracticeSession>, std::string> Args::record<PracticeSession>(
    std::string_view) const;
template tl::expected<std::optional<SkillPlan>, std::string> Args::record<SkillPlan>(
    std::string_view) const;
template tl::expected<std::optional<PracticeSkip>, std::string> Args::record<PracticeSkip>(
    std::string_view) const;

}  // namespace lumenvine
