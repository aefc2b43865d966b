/*
 * Checks an export document while it streams through nlohmann::json's SAX parser, without building
 * a JSON tree. read_import_document hands the text to a DocumentReader, which tracks its place in
 * the document: before the root, at top-level keys, inside a list, inside a record, or after. Each
 * record's fields go into one reused array of FieldValue slots. When the record closes they are
 * checked in table order, and the built record is appended to the ImportDocument. Skill references
 * are checked only after a successful parse, first against the document's category ids and then
 * against the stored-category lookup.
 */
#include "models/import_document.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/utf8.hpp"
#include "models/text_limits.hpp"
#include "models/timestamp.hpp"

namespace lumenvine {
namespace {

using json = nlohmann::json;

// How a field is checked: id by is_record_id, int32 by range, timestamp by normalizing it, text by
// its size limit.
enum class Form { id, text, int32, timestamp };

// A field's key in the document; its index in the table is also its slot in
// DocumentReader::fields_.
struct FieldSpec {
    std::string_view key;
    Form form;
};

// Fields in record order, from the records' field tables: a record's problems are reported in
// this order, whatever the order of its keys in the document.
template <class Record>
inline constexpr auto fields_of_record = [] {
    // The index passed by for_each_field becomes the slot position, so specs, fields_ and take()
    // all agree on field order.
    std::array<FieldSpec, field_count<Record>> specs{};
    for_each_field<Record>([&](const auto& field, auto index) {
        using Value = typename std::decay_t<decltype(field)>::value_type;
        // Any other member type stops compilation, which is why take() can treat every non-string
        // field as int32.
        static_assert(std::is_same_v<Value, std::string> || std::is_same_v<Value, std::int32_t>,
                      "the import reads texts and 32-bit integers");
        // Non-text fields are the 32-bit integers allowed by the static_assert.
        Form form = Form::int32;
        if constexpr (std::is_same_v<Value, std::string>) {
            form = field.form == TextForm::record_id   ? Form::id
                   : field.form == TextForm::timestamp ? Form::timestamp
                                                       : Form::text;
        }
        specs[index] = {field.name, form};
        return true;
    });
    return specs;
}();
// Both lists reuse one slot array, so it is sized to the larger of the two tables.
constexpr auto& category_fields = fields_of_record<SkillCategory>;
constexpr auto& skill_fields = fields_of_record<Skill>;
constexpr std::size_t max_fields = std::max(category_fields.size(), skill_fields.size());

// The JSON kind of a value as its event reports it; binary values are reported as null.
enum class Kind { null, boolean, integer, real, text, object, array };

// Names used inside refusal messages; the fallback only covers values outside the enumerators.
std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::null:
            return "空值";
        case Kind::boolean:
            return "布尔值";
        case Kind::integer:
            return "整数";
        case Kind::real:
            return "小数";
        case Kind::text:
            return "字符串";
        case Kind::object:
            return "对象";
        case Kind::array:
            return "数组";
    }
    return "未知值";
}

// One record field as read from the document.
struct FieldValue {
    // Set by record_key when the key is met and cleared at each record's start; it detects both a
    // missing key and a repeated one.
    bool present = false;
    // Reset to null at the key, then overwritten by the value's scalar or open event.
    Kind kind = Kind::null;
    std::string text;         // a string's value; an integer's decimal form when out of range
    bool fits_int32 = false;  // integers only
    // Stays 0 when the integer is out of range, so only fits_int32 tells a real 0 from an
    // overflow.
    std::int32_t number = 0;
};

// Also indexes seen_list_ through static_cast: categories is 0, skills is 1.
enum class List { categories, skills };

// A refused value as a message quotes it: its first 64 code points, then "…" for the rest.
std::string shown_value(std::string_view text) {
    constexpr std::size_t shown_code_points = 64;
    std::size_t at = 0;
    // Each step advances at least one byte, so a zero length for an invalid byte still counts it
    // as one code point and the loop ends. For example, 70 ASCII bytes stop at 64, which is less
    // than 70, giving the first 64 bytes plus "…".
    for (std::size_t n = 0; n < shown_code_points && at < text.size(); ++n) {
        at += std::max<std::size_t>(1, utf8_sequence_length(text, at));
    }
    return at < text.size() ? std::string(text.substr(0, at)) + "…" : std::string(text);
}

// The SAX handler (nlohmann::json's event interface): checks the document as it streams by and
// keeps the records. Returning false from an event stops the parse; `problem` says why.
class DocumentReader {
public:
    // Records are pushed into `out` as they finish, so the document must outlive the reader.
    explicit DocumentReader(ImportDocument& out) : out_(out) {}

    bool null() {
        FieldValue* slot = nullptr;
        // The value is dropped; only its kind matters, and check_field refuses it in a field.
        return scalar(Kind::null, slot);
    }
    bool boolean(bool /*value*/) {
        FieldValue* slot = nullptr;
        return scalar(Kind::boolean, slot);
    }
    // The lambda defers to_string until an out-of-range value fills a field. For example,
    // 3000000000 gives fits false, number 0 and text "3000000000" for the message.
    bool number_integer(json::number_integer_t value) {
        const bool fits = value >= std::numeric_limits<std::int32_t>::min() &&
                          value <= std::numeric_limits<std::int32_t>::max();
        return whole_number(fits, fits ? static_cast<std::int32_t>(value) : 0,
                            [value] { return std::to_string(value); });
    }
    // Unsigned values are never negative, so only the upper bound is tested.
    bool number_unsigned(json::number_unsigned_t value) {
        const bool fits =
            value <= static_cast<json::number_unsigned_t>(std::numeric_limits<std::int32_t>::max());
        return whole_number(fits, fits ? static_cast<std::int32_t>(value) : 0,
                            [value] { return std::to_string(value); });
    }
    // A number with a fraction or exponent, even 2.0, is a real, so an integer field refuses it.
    bool number_float(json::number_float_t /*value*/, const json::string_t& /*text*/) {
        FieldValue* slot = nullptr;
        return scalar(Kind::real, slot);
    }
    // The string is moved into a slot only when it is a record field's value; strings elsewhere
    // are dropped.
    bool string(json::string_t& value) {
        FieldValue* slot = nullptr;
        if (!scalar(Kind::text, slot)) {
            return false;
        }
        if (slot != nullptr) {
            slot->text = std::move(value);
        }
        return true;
    }
    bool binary(json::binary_t& /*value*/) {  // never produced by JSON text
        FieldValue* slot = nullptr;
        return scalar(Kind::null, slot);
    }

    bool start_object(std::size_t /*size*/) { return open(Kind::object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*size*/) { return open(Kind::array); }
    bool end_array() { return close(); }

    // Keys inside skipped values, and all keys after a problem, are ignored.
    bool key(json::string_t& key) {
        if (problem || skip_ > 0) {
            return true;
        }
        if (where_ == Where::top) {
            return top_level_key(key);
        }
        if (where_ == Where::record) {
            return record_key(key);
        }
        return true;
    }

    bool parse_error(std::size_t position, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& /*error*/) {
        // Assigned rather than passed to refuse, so invalid JSON replaces any earlier record
        // problem. Returning false ends the parse and makes sax_parse return false.
        problem = "文档不是有效的 JSON（第 " + std::to_string(position) + " 个字节处）";
        return false;
    }

    // The skills' references, once every category of the document is known.
    void check_references(const StoredCategoryLookup& stored_category) {
        if (problem) {
            return;
        }
        for (std::size_t i = 0; i < out_.skills.size(); ++i) {
            const std::string& category_id = out_.skills[i].category_id;
            // The lookup is called only when it is non-empty and the id is not a category of this
            // document. The check stops at the first skill, numbered from 1, whose category is
            // found in neither.
            if (!category_ids_.contains(category_id) &&
                !(stored_category && stored_category(category_id))) {
                refuse(label(List::skills, i + 1) +
                       "的字段 \"category_id\" 指向不存在的分类: " + category_id);
                return;
            }
        }
    }

    // Read by read_import_document after the parse; empty means every check so far passed.
    std::optional<std::string> problem;

private:
    // before goes to top at the root object, top to list at a list's array, list to record at each
    // object, record back to list at its close, list back to top, and top to after when the root
    // closes.
    enum class Where { before, top, list, record, after };

    static std::string label(List list, std::size_t number) {
        return "第 " + std::to_string(number) + (list == List::categories ? " 个分类" : " 个技能");
    }
    static std::string_view list_key(List list) {
        return list == List::categories ? "categories" : "skills";
    }
    // Uses the current list and record number, so it is only meaningful while a record is being
    // read.
    std::string field_label(std::string_view key) const {
        return label(list_, records_) + "的字段 \"" + std::string(key) + "\"";
    }
    // The table of the current list; it may be shorter than fields_, whose extra slots are then
    // unused.
    std::span<const FieldSpec> specs() const {
        if (list_ == List::categories) {
            return category_fields;
        }
        return skill_fields;
    }

    // Keeps the first problem and reads on without looking, so that text that is not JSON at
    // all is reported as such even after a record's problem.
    bool refuse(std::string why) {
        if (!problem) {
            problem = std::move(why);
        }
        return true;
    }

    template <class Decimal>
    bool whole_number(bool fits, std::int32_t value, Decimal decimal) {
        // `decimal` runs only for an out-of-range integer that fills a field.
        FieldValue* slot = nullptr;
        if (!scalar(Kind::integer, slot)) {
            return false;
        }
        if (slot != nullptr) {
            slot->fits_int32 = fits;
            slot->number = value;
            if (!fits) {
                slot->text = decimal();
            }
        }
        return true;
    }

    // A value that is not an object or array. `slot` is set when it fills a record field.
    bool scalar(Kind kind, FieldValue*& slot) {
        // After a problem, or inside a skipped value, nothing is recorded; returning true lets the
        // parse go on and still catch invalid JSON.
        if (problem || skip_ > 0) {
            return true;
        }
        switch (where_) {
            case Where::before:
                return refuse("文档不是 JSON 对象，而是" + std::string(kind_name(kind)));
            case Where::top:
                // A scalar under a list's key is refused; under any other top-level key it is
                // ignored.
                return pending_list_ ? refuse(list_not_array(*pending_list_, kind)) : true;
            case Where::list:
                // A non-object entry is still counted, so the message numbers it by its position:
                // in [{…}, 5] it names the 2nd record.
                ++records_;
                return refuse(label(list_, records_) + "不是 JSON 对象，而是" +
                              std::string(kind_name(kind)));
            case Where::record:
                // A value of a key outside the table leaves pending_field_ empty and is dropped.
                if (pending_field_) {
                    slot = &fields_[*pending_field_];
                    slot->kind = kind;
                }
                return true;
            case Where::after:
                return true;
        }
        return true;
    }

    bool open(Kind kind) {
        if (problem) {
            return true;
        }
        if (skip_ > 0) {
            // Each nested open deepens the skip; the matching closes in close() unwind it.
            ++skip_;
            return true;
        }
        switch (where_) {
            case Where::before:
                // The root must be an object; an array root is refused here, a scalar root in
                // scalar().
                if (kind != Kind::object) {
                    return refuse("文档不是 JSON 对象，而是" + std::string(kind_name(kind)));
                }
                where_ = Where::top;
                return true;
            case Where::top:
                if (!pending_list_) {
                    skip_ = 1;  // a key the document may carry besides the two lists
                    return true;
                }
                if (kind != Kind::array) {
                    return refuse(list_not_array(*pending_list_, kind));
                }
                list_ = *pending_list_;
                // Record numbering restarts for each list.
                records_ = 0;
                where_ = Where::list;
                return true;
            case Where::list:
                ++records_;
                if (kind != Kind::object) {
                    return refuse(label(list_, records_) + "不是 JSON 对象，而是" +
                                  std::string(kind_name(kind)));
                }
                // Slots are reused across records, so presence is cleared; kind and text are
                // overwritten when a key reappears.
                for (auto& field : fields_) {
                    field.present = false;
                }
                pending_field_.reset();
                where_ = Where::record;
                return true;
            case Where::record:
                if (pending_field_) {
                    fields_[*pending_field_].kind = kind;  // refused when the record ends
                }
                // The nested value is skipped entirely, and its wrong kind makes check_field
                // refuse it.
                skip_ = 1;
                return true;
            case Where::after:
                return true;
        }
        return true;
    }

    bool close() {
        if (problem) {
            return true;
        }
        // The close matching the skipped value's own open brings skip_ back to 0.
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        switch (where_) {
            case Where::top:
                where_ = Where::after;
                // Categories are checked before skills, so a document missing both is reported for
                // "categories".
                for (const List list : {List::categories, List::skills}) {
                    if (!seen_list_[static_cast<std::size_t>(list)]) {
                        return refuse("文档缺少 \"" + std::string(list_key(list)) + "\" 数组");
                    }
                }
                return true;
            case Where::list:
                where_ = Where::top;
                // Clears the key so the next top-level value is treated as an ignored key until a
                // list key sets it again.
                pending_list_.reset();
                return true;
            case Where::record:
                where_ = Where::list;
                return finish_record();
            case Where::before:
            case Where::after:
                return true;
        }
        return true;
    }

    bool top_level_key(const std::string& key) {
        // Cleared first so that a value under any other key is skipped.
        pending_list_.reset();
        for (const List list : {List::categories, List::skills}) {
            if (key == list_key(list)) {
                bool& seen = seen_list_[static_cast<std::size_t>(list)];
                // A repeated top-level key reaches here as a second event, because the SAX parser
                // reports each key.
                if (seen) {
                    return refuse("文档中 \"" + key + "\" 出现了两次");
                }
                seen = true;
                pending_list_ = list;
            }
        }
        return true;
    }

    bool record_key(const std::string& key) {
        pending_field_.reset();
        // Keys outside the current list's table leave pending_field_ empty, so their values are
        // ignored.
        const auto fields = specs();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key == key) {
                if (fields_[i].present) {
                    return refuse(field_label(key) + " 出现了两次");
                }
                fields_[i].present = true;
                // Starts as null so a kind is always set by the value that follows.
                fields_[i].kind = Kind::null;
                pending_field_ = i;
            }
        }
        return true;
    }

    std::string list_not_array(List list, Kind kind) const {
        return "文档的 \"" + std::string(list_key(list)) + "\" 不是数组，而是" +
               std::string(kind_name(kind));
    }

    // Checks the record's fields in record order, then its id against the earlier records.
    bool finish_record() {
        const auto fields = specs();
        // refuse keeps only the first problem, so the reported field is the earliest one in table
        // order, whatever the key order in the document.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!check_field(fields[i], fields_[i])) {
                return false;
            }
        }
        // The id is taken from slot 0's text.
        std::string id = fields_[0].text;
        auto& ids = list_ == List::categories ? category_ids_ : skill_ids_;
        if (const auto earlier = ids.find(id); earlier != ids.end()) {
            // Names both records, for example the 3rd category against the 1st.
            return refuse(label(list_, records_) + "的 \"id\" 与" + label(list_, earlier->second) +
                          "相同: " + id);
        }
        // The stored record number feeds later duplicate messages; category_ids_ also serves
        // check_references.
        ids.emplace(std::move(id), records_);
        if (list_ == List::categories) {
            // take() moves the texts out of the slots; the next record's keys refill them.
            out_.categories.push_back(take<SkillCategory>());
        } else {
            out_.skills.push_back(take<Skill>());
        }
        return true;
    }

    bool check_field(const FieldSpec& spec, FieldValue& value) {
        if (!value.present) {
            return refuse(label(list_, records_) + "缺少字段 \"" + std::string(spec.key) + "\"");
        }
        // Id, text and timestamp fields all require a JSON string; only int32 fields require an
        // integer.
        const Kind wanted = spec.form == Form::int32 ? Kind::integer : Kind::text;
        if (value.kind != wanted) {
            return refuse(field_label(spec.key) + " 应为" + std::string(kind_name(wanted)) +
                          "，而是" + std::string(kind_name(value.kind)));
        }
        switch (spec.form) {
            case Form::id:
                if (!is_record_id(value.text)) {
                    return refuse(field_label(spec.key) +
                                  " 不是有效的标识符（应为小写、带连字符的第 4 版 UUID）");
                }
                return true;
            case Form::int32:
                if (!value.fits_int32) {
                    return refuse(field_label(spec.key) +
                                  " 超出 32 位有符号整数的范围: " + value.text);
                }
                return true;
            case Form::timestamp:
                // Any RFC 3339 time, kept as the same instant in the backend's own form.
                if (auto normalized = normalized_timestamp(value.text)) {
                    // The slot now holds the normalized form, so take() stores that form rather
                    // than the document's.
                    value.text = std::move(*normalized);
                    return true;
                }
                return refuse(field_label(spec.key) +
                              " 不是有效的时间戳: " + shown_value(value.text));
            case Form::text:
                // The size rule is looked up by the field's key.
                if (auto size = check_text_size(spec.key, value.text); !size) {
                    return refuse(field_label(spec.key) + ": " + size.error().display());
                }
                return true;
        }
        return true;
    }

    // The checked values into a record, by field position.
    template <class Record>
    Record take() {
        // Strings are moved out of their slots; the static_assert leaves int32 as the only other
        // member type.
        Record record{};
        for_each_field<Record>([&](const auto& field, auto index) {
            FieldValue& value = fields_[index];
            if constexpr (std::is_same_v<typename std::decay_t<decltype(field)>::value_type,
                                         std::string>) {
                record.*field.member = std::move(value.text);
            } else {
                record.*field.member = value.number;
            }
            return true;
        });
        return record;
    }

    ImportDocument& out_;
    Where where_ = Where::before;
    int skip_ = 0;  // nesting depth inside a value that is skipped
    std::optional<List> pending_list_;
    std::array<bool, 2> seen_list_{};
    List list_ = List::categories;
    std::size_t records_ = 0;  // records of the current list so far
    std::optional<std::size_t> pending_field_;
    // Shared by both lists and sized by max_fields; indexed by table position.
    std::array<FieldValue, max_fields> fields_;
    std::unordered_map<std::string, std::size_t> category_ids_;  // id -> record number
    // Only detects repeated skill ids; references are checked against category_ids_.
    std::unordered_map<std::string, std::size_t> skill_ids_;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Only lower-case hex passes, so upper-case UUIDs are refused.
bool is_lower_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f');
}

}  // namespace

Result<ImportDocument> read_import_document(std::string_view text,
                                            const StoredCategoryLookup& stored_category) {
    ImportDocument document;
    DocumentReader reader(document);
    // Returns false only after parse_error; every other handler returns true.
    const bool parsed = json::sax_parse(text.begin(), text.end(), &reader);
    if (parsed) {
        reader.check_references(stored_category);
    }
    if (!parsed || reader.problem) {
        // The fallback message covers a failed parse that left no recorded problem.
        return fail(AppError::import_refused(reader.problem.value_or("文档无法读取")));
    }
    return document;
}

bool is_record_id(std::string_view text) noexcept {
    // The hyphens sit at 8, 13, 18 and 23 of the 36 characters. Position 14 must be the version
    // digit '4', and position 19 must be a variant digit 8, 9, a or b; for example,
    // xxxxxxxx-xxxx-4xxx-axxx-xxxxxxxxxxxx passes.
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !is_lower_hex(text[i])) {
            return false;
        }
    }
    const char variant = text[19];
    return text[14] == '4' &&
           (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

// Passes only when formatting the parsed time reproduces the text exactly, so a valid time written
// with another offset or fraction length fails.
bool is_record_timestamp(std::string_view text) {
    const auto time = parse_timestamp(text);
    return time && format_timestamp(*time) == text;
}

}  // namespace lumenvine
