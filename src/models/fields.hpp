#pragma once

// The field table of a record: its JSON keys in record order, each with the member it names and
// what is known of it (its column, whether it is sealed or synced, its default, its range).
// Every reader and writer of a record (JSON answer, export document, argument and import
// readers, row reader, the sealing, the sync and the page's generated types) walks this one
// table, so a field is added or renamed in one place.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumenvine {

// What a text field holds beyond its type; the import checks each form its own way.
enum class TextForm { plain, record_id, timestamp };

// A field's default as a constant: a text's as a view, an integer's as itself.
template <class Value>
struct default_of {
    using type = std::monostate;
};
template <>
struct default_of<std::string> {
    using type = std::string_view;
};
template <>
struct default_of<std::int32_t> {
    using type = std::int32_t;
};
template <class Value>
struct default_of<std::optional<Value>> : default_of<Value> {};

template <class Record, class Value>
struct Field {
    using value_type = Value;
    using default_type = typename default_of<Value>::type;
    std::string_view name;
    Value Record::*member;
    // The SQL column that holds it; empty for a field no table stores.
    std::string_view column{};
    // Text the user typed: stored only sealed under the session's key.
    bool sealed = false;
    // Carried between devices by a sync (a record's id is its key, not a field).
    bool synced = false;
    TextForm form = TextForm::plain;
    // What is stored when a create leaves the field out.
    std::optional<default_type> fallback{};
    // The page's range: integers from min to max, texts up to max_length code points.
    std::optional<std::int64_t> min{};
    std::optional<std::int64_t> max{};
    std::optional<std::size_t> max_length{};

    constexpr Field stored() const { return stored_as(name); }
    constexpr Field stored_as(std::string_view in_column) const {
        Field next = *this;
        next.column = in_column;
        return next;
    }
    constexpr Field seal() const {
        Field next = *this;
        next.sealed = true;
        return next;
    }
    constexpr Field sync() const {
        Field next = *this;
        next.synced = true;
        return next;
    }
    constexpr Field as(TextForm text_form) const {
        Field next = *this;
        next.form = text_form;
        return next;
    }
    constexpr Field or_default(default_type value) const {
        Field next = *this;
        next.fallback = value;
        return next;
    }
    constexpr Field within(std::int64_t lowest, std::int64_t highest) const {
        Field next = *this;
        next.min = lowest;
        next.max = highest;
        return next;
    }
    constexpr Field at_most(std::size_t code_points) const {
        Field next = *this;
        next.max_length = code_points;
        return next;
    }
    // The same facts for a request's member of the same name (its column and sealing aside:
    // a request is not stored as it is).
    template <class Other, class OtherValue>
    constexpr Field<Other, OtherValue> for_member(OtherValue Other::*other) const {
        Field<Other, OtherValue> next{name, other};
        next.form = form;
        if (fallback) {
            next.fallback = *fallback;
        }
        next.min = min;
        next.max = max;
        next.max_length = max_length;
        return next;
    }
};

template <class Record, class Value>
constexpr Field<Record, Value> field(std::string_view name, Value Record::*member) {
    return {name, member};
}

// Specialised beside each record in records.hpp.
template <class Record>
inline constexpr auto fields_of = nullptr;

template <class Record>
inline constexpr std::size_t field_count =
    std::tuple_size_v<std::decay_t<decltype(fields_of<Record>)>>;

// Calls visit(field, index) for each field in record order, index as std::integral_constant
// (so it can pick a column or a template argument). Stops at the first call returning false;
// answers whether every call went on.
template <class Record, class Visit>
constexpr bool for_each_field(Visit&& visit) {
    return [&]<std::size_t... index>(std::index_sequence<index...>) {
        return (... && visit(std::get<index>(fields_of<Record>),
                             std::integral_constant<std::size_t, index>{}));
    }
    (std::make_index_sequence<field_count<Record>>{});
}

// Field positions in ascending byte order of their names (the export document's key order).
template <class Record>
inline constexpr auto sorted_field_order = [] {
    std::array<std::string_view, field_count<Record>> names{};
    for_each_field<Record>([&](const auto& field, auto index) {
        names[index] = field.name;
        return true;
    });
    std::array<std::size_t, field_count<Record>> order{};
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    return order;
}();

// The same walk as for_each_field, in sorted_field_order.
template <class Record, class Visit>
constexpr bool for_each_field_sorted(Visit&& visit) {
    return [&]<std::size_t... position>(std::index_sequence<position...>) {
        constexpr auto& order = sorted_field_order<Record>;
        return (... && visit(std::get<order[position]>(fields_of<Record>),
                             std::integral_constant<std::size_t, order[position]>{}));
    }
    (std::make_index_sequence<field_count<Record>>{});
}

// A request field with the facts of the record field of the same name (a missing name, or one of
// another type, fails the build): a request takes what the record stores.
template <class Record, class Other, class OtherValue>
consteval Field<Other, OtherValue> like(std::string_view name, OtherValue Other::*member) {
    std::optional<Field<Other, OtherValue>> found;
    for_each_field<Record>([&](const auto& field, auto /*index*/) {
        using Value = typename std::decay_t<decltype(field)>::value_type;
        if constexpr (std::is_same_v<OtherValue, Value> ||
                      std::is_same_v<OtherValue, std::optional<Value>>) {
            if (field.name == name) {
                found = field.template for_member<Other, OtherValue>(member);
                return false;
            }
        }
        return true;
    });
    if (!found) {
        throw "the record has no field of this name and type";  // not a constant: fails the build
    }
    return *found;
}

// A record holding its table's defaults; a field without one starts as its type does.
template <class Record>
Record with_defaults() {
    Record record{};
    for_each_field<Record>([&](const auto& field, auto /*index*/) {
        if constexpr (!std::is_same_v<typename std::decay_t<decltype(field)>::default_type,
                                      std::monostate>) {
            if (field.fallback) {
                record.*field.member =
                    typename std::decay_t<decltype(field)>::value_type(*field.fallback);
            }
        }
        return true;
    });
    return record;
}

// The request's fields written over the record's fields of the same name; an absent optional
// leaves what the record holds.
template <class Value, class Given>
void take_given(Value& target, const Given& value) {
    if constexpr (std::is_same_v<Given, Value>) {
        target = value;
    } else if constexpr (std::is_same_v<Given, std::optional<Value>>) {
        if (value) {
            target = *value;
        }
    }
}

template <class Record, class Request>
void take_request(Record& record, const Request& request) {
    for_each_field<Request>([&](const auto& given, auto /*index*/) {
        for_each_field<Record>([&](const auto& field, auto /*at*/) {
            if (field.name == given.name) {
                take_given(record.*field.member, request.*given.member);
            }
            return true;
        });
        return true;
    });
}

// The table whose rows hold a record, part of each sealed value's address; specialised beside
// each stored record.
template <class Record>
inline constexpr std::string_view table_of = {};

template <class Record, class Keep>
constexpr std::size_t count_fields(Keep&& keep) {
    std::size_t count = 0;
    for_each_field<Record>([&](const auto& field, auto /*index*/) {
        if (keep(field)) {
            ++count;
        }
        return true;
    });
    return count;
}

// A stored field: its position in the field table (and in every column list made from it) and
// its column.
struct FieldColumn {
    std::size_t index = 0;
    std::string_view column;
};

// The sealed columns of a record in field order: what every place that seals or opens walks.
template <class Record>
inline constexpr auto sealed_columns = [] {
    constexpr std::size_t count =
        count_fields<Record>([](const auto& field) { return field.sealed; });
    std::array<FieldColumn, count> columns{};
    std::size_t next = 0;
    for_each_field<Record>([&](const auto& field, auto index) {
        if (field.sealed) {
            columns[next++] = {index, field.column};
        }
        return true;
    });
    return columns;
}();

// Whether `column` is one of the record's sealed columns.
template <class Record>
constexpr bool is_sealed_column(std::string_view column) {
    return std::ranges::any_of(sealed_columns<Record>,
                               [&](const FieldColumn& sealed) { return sealed.column == column; });
}

// The sealed column of that name; one the table does not seal fails the build.
template <class Record>
consteval FieldColumn sealed_column(std::string_view column) {
    for (const FieldColumn& sealed : sealed_columns<Record>) {
        if (sealed.column == column) {
            return sealed;
        }
    }
    throw "the record does not seal this column";
}

// The stored columns joined by commas in field order ("id,name,..."): the list every fixed SQL
// text that reads or writes whole rows is checked against. A field without a column stops the
// build.
template <class Record>
inline constexpr auto column_list_chars = [] {
    constexpr std::size_t size = [] {
        std::size_t total = 0;
        for_each_field<Record>([&](const auto& field, auto index) {
            total += field.column.size() + (index == 0 ? 0 : 1);
            return true;
        });
        return total;
    }();
    std::array<char, size> chars{};
    std::size_t at = 0;
    for_each_field<Record>([&](const auto& field, auto index) {
        if (field.column.empty()) {
            throw "a stored record's field has no column";
        }
        if (index != 0) {
            chars[at++] = ',';
        }
        for (const char c : field.column) {
            chars[at++] = c;
        }
        return true;
    });
    return chars;
}();
template <class Record>
inline constexpr std::string_view column_list{column_list_chars<Record>.data(),
                                              column_list_chars<Record>.size()};

}  // namespace lumenvine
