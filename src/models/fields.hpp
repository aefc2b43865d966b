#pragma once

// The field table of a record: its JSON keys in record order, each with the member it names.
// Every reader and writer of a record (JSON answer, export document, argument reader, row
// reader) walks this one table, so a field is added or renamed in one place.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

namespace lumenvine {

template <class Record, class Value>
struct Field {
    using value_type = Value;
    std::string_view name;
    Value Record::*member;
    // Text the user typed: stored only sealed under the session's key.
    bool sealed = false;
};

template <class Record, class Value>
constexpr Field<Record, Value> field(std::string_view name, Value Record::*member) {
    return {name, member, false};
}

template <class Record, class Value>
constexpr Field<Record, Value> sealed_field(std::string_view name, Value Record::*member) {
    return {name, member, true};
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

}  // namespace lumenvine
