#pragma once

// SQL texts and the records' field tables: the texts that read or write whole rows are built
// from the tables at compile time, and fixed texts that name some of a record's columns are
// checked against them, so a field added to a table is in every text or stops the build.

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "models/fields.hpp"

namespace lumenvine::sql {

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
        const std::string_view wanted = position < leading.size() ? *(leading.begin() + position)
                                        : position < total
                                            ? columns[position - leading.size()].column
                                            : std::string_view();
        if (wanted.empty() || name != wanted) {
            return false;
        }
        ++position;
        list = comma == list.size() ? std::string_view() : list.substr(comma + 1);
    }
    return position == total;
}

// Whole-row texts are built at compile time from the field tables, so a field added to a
// record's table is in every one of them; the rest of each text is written out as SQL.
//
//   join<Text{"SELECT "}, row<Skill>{}, Text{" FROM skills"}>
//     is "SELECT id,category_id,... FROM skills"

// A piece of fixed text, usable as a template argument.
template <std::size_t size>
struct Text {
    std::array<char, size - 1> chars{};
    constexpr explicit Text(const char (&text)[size]) {
        std::copy_n(text, size - 1, chars.begin());
    }
    [[nodiscard]] constexpr std::string_view view() const { return {chars.data(), chars.size()}; }
};

// The record's columns in field order: "id,name,...".
template <class Record>
struct row {
    [[nodiscard]] constexpr std::string_view view() const { return column_list<Record>; }
};

// One parameter a column in field order, numbered from `first`: "?1,?2,...".
template <class Record, std::size_t first = 1>
struct params {
    static constexpr auto chars = [] {
        constexpr auto digits = [](std::size_t n) -> std::size_t {
            return n < 10 ? 1 : n < 100 ? 2 : 3;
        };
        constexpr std::size_t size = [&] {
            std::size_t total = 0;
            for (std::size_t i = 0; i < field_count<Record>; ++i) {
                total += (i == 0 ? 1 : 2) + digits(first + i);
            }
            return total;
        }();
        std::array<char, size> out{};
        std::size_t at = 0;
        for (std::size_t i = 0; i < field_count<Record>; ++i) {
            if (i != 0) {
                out[at++] = ',';
            }
            out[at++] = '?';
            const std::size_t n = first + i;
            const std::size_t width = digits(n);
            for (std::size_t d = 0; d < width; ++d) {
                std::size_t place = 1;
                for (std::size_t k = d + 1; k < width; ++k) {
                    place *= 10;
                }
                out[at++] = static_cast<char>('0' + (n / place) % 10);
            }
        }
        return out;
    }();
    [[nodiscard]] constexpr std::string_view view() const { return {chars.data(), chars.size()}; }
};

// An upsert's update of every column but the id: "name=excluded.name,...".
template <class Record>
struct set_excluded {
    static constexpr auto chars = [] {
        constexpr std::string_view excluded = "=excluded.";
        constexpr std::size_t size = [&] {
            std::size_t total = 0;
            for_each_field<Record>([&](const auto& field, auto index) {
                if (index != 0) {
                    total += (index == 1 ? 0 : 1) + 2 * field.column.size() + excluded.size();
                }
                return true;
            });
            return total;
        }();
        std::array<char, size> out{};
        std::size_t at = 0;
        for_each_field<Record>([&](const auto& field, auto index) {
            if (index == 0) {
                return true;
            }
            if (index != 1) {
                out[at++] = ',';
            }
            for (const std::string_view part : {field.column, excluded, field.column}) {
                for (const char c : part) {
                    out[at++] = c;
                }
            }
            return true;
        });
        return out;
    }();
    [[nodiscard]] constexpr std::string_view view() const { return {chars.data(), chars.size()}; }
};

template <auto... parts>
struct Joined {
    static constexpr auto chars = [] {
        std::array<char, (parts.view().size() + ... + 0)> out{};
        std::size_t at = 0;
        for (const std::string_view part : {parts.view()...}) {
            for (const char c : part) {
                out[at++] = c;
            }
        }
        return out;
    }();
};

// The pieces one after the other, as one text with static storage.
template <auto... parts>
inline constexpr std::string_view join{Joined<parts...>::chars.data(),
                                       Joined<parts...>::chars.size()};

}  // namespace lumenvine::sql
