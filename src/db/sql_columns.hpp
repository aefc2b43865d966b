#pragma once

// Compile-time checks that a fixed SQL text names a record's columns as its field table has
// them: the texts stay readable SQL, and a field added to the table without its columns in
// the texts stops the build.

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "models/fields.hpp"

namespace lumenvine::sql {

// How often `sql` lists every column of the record, in field order, as one comma-separated
// run ("id,name,..." after "(" or a space or a comma, before ")" or a space).
template <class Record>
constexpr int whole_row_lists(std::string_view sql) {
    constexpr std::string_view columns = column_list<Record>;
    int found = 0;
    for (std::size_t at = sql.find(columns); at != std::string_view::npos;
         at = sql.find(columns, at + 1)) {
        const char before = at == 0 ? ' ' : sql[at - 1];
        const std::size_t end = at + columns.size();
        const char after = end == sql.size() ? ' ' : sql[end];
        if ((before == '(' || before == ' ' || before == ',') && (after == ')' || after == ' ')) {
            ++found;
        }
    }
    return found;
}

// Whether an upsert's update sets every column but the id from the incoming row
// ("name=excluded.name", ...), and sets nothing else.
template <class Record>
constexpr bool sets_every_column(std::string_view sql) {
    std::size_t expected = 0;
    const bool all = for_each_field<Record>([&](const auto& field, auto index) {
        if (index == 0) {
            return true;
        }
        ++expected;
        std::array<char, 128> set{};
        std::size_t size = 0;
        for (const std::string_view part : {field.column, std::string_view("=excluded."),
                                            field.column}) {
            for (const char c : part) {
                set[size++] = c;
            }
        }
        const std::string_view wanted(set.data(), size);
        for (std::size_t at = sql.find(wanted); at != std::string_view::npos;
             at = sql.find(wanted, at + 1)) {
            const std::size_t end = at + size;
            if ((sql[at - 1] == ',' || sql[at - 1] == ' ') &&
                (end == sql.size() || sql[end] == ',' || sql[end] == ' ')) {
                return true;
            }
        }
        return false;
    });
    std::size_t sets = 0;
    for (std::size_t at = sql.find("=excluded."); at != std::string_view::npos;
         at = sql.find("=excluded.", at + 1)) {
        ++sets;
    }
    return all && sets == expected;
}

// The columns a SELECT reads, between "SELECT " and " FROM ", split at commas and trimmed.
constexpr bool selects(std::string_view sql, std::initializer_list<std::string_view> leading,
                       std::span<const FieldColumn> columns) {
    constexpr std::string_view select = "SELECT ";
    const std::size_t from = sql.find(" FROM ");
    if (!sql.starts_with(select) || from == std::string_view::npos) {
        return false;
    }
    std::string_view list = sql.substr(select.size(), from - select.size());
    std::size_t position = 0;
    const std::size_t total = leading.size() + columns.size();
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        std::string_view name = list.substr(0, comma);
        while (name.starts_with(' ')) {
            name.remove_prefix(1);
        }
        const std::string_view wanted =
            position < leading.size() ? *(leading.begin() + position)
            : position < total        ? columns[position - leading.size()].column
                                      : std::string_view();
        if (wanted.empty() || name != wanted) {
            return false;
        }
        ++position;
        list = comma == list.size() ? std::string_view() : list.substr(comma + 1);
    }
    return position == total;
}

}  // namespace lumenvine::sql
