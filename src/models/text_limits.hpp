#pragma once

// How long the texts the user types may be, counted in Unicode code points. Every way a text
// comes in (the commands, an import, a sync) checks it here, so none stores what another refuses.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "errors/app_error.hpp"
#include "models/records.hpp"

namespace lumenvine {

struct TextLimit {
    std::string_view field;  // the record field (category and skill fields share names)
    std::size_t max_code_points;
    std::string_view too_long;  // the TextTooLong message
};

// The longest text a record field takes, from its field table; 0 for a field without a limit.
template <class Record>
constexpr std::size_t max_length_of(std::string_view name) {
    std::size_t limit = 0;
    for_each_field<Record>([&](const auto& field, auto /*index*/) {
        if (field.name == name) {
            limit = field.max_length.value_or(0);
        }
        return true;
    });
    return limit;
}

inline constexpr std::array<TextLimit, 4> text_limits{{
    {"name", max_length_of<Skill>("name"), "名称过长（最多 200 个字符）"},
    {"icon", max_length_of<SkillCategory>("icon"), "图标过长（最多 16 个字符）"},
    {"color", max_length_of<SkillCategory>("color"), "颜色值过长（最多 32 个字符）"},
    {"notes", max_length_of<Skill>("notes"), "备注过长（最多 100000 个字符）"},
}};

// A limit is looked up by field name, so both records must agree where they share one; and each
// message names its own limit.
static_assert(max_length_of<SkillCategory>("name") == max_length_of<Skill>("name"));
static_assert([] {
    for (const TextLimit& limit : text_limits) {
        std::array<char, 24> digits{};
        std::size_t size = 0;
        for (std::size_t n = limit.max_code_points; n > 0; n /= 10) {
            digits[size++] = static_cast<char>('0' + n % 10);
        }
        std::reverse(digits.begin(), digits.begin() + static_cast<std::ptrdiff_t>(size));
        if (size == 0 ||
            limit.too_long.find(std::string_view(digits.data(), size)) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}());

// The limit of a record field; nullopt for a field without one.
[[nodiscard]] std::optional<TextLimit> text_limit(std::string_view field) noexcept;

// TextTooLong when `value` (valid UTF-8) has more code points than `field` takes; fields without
// a limit pass.
[[nodiscard]] Status check_text_size(std::string_view field, std::string_view value);

// Every limited text of the record or request, in field order: the first too long is the error.
[[nodiscard]] Status check_text_sizes(const SkillCategory& category);
[[nodiscard]] Status check_text_sizes(const Skill& skill);
[[nodiscard]] Status check_text_sizes(const CreateCategoryRequest& req);
[[nodiscard]] Status check_text_sizes(const UpdateCategoryRequest& req);
[[nodiscard]] Status check_text_sizes(const CreateSkillRequest& req);
[[nodiscard]] Status check_text_sizes(const UpdateSkillRequest& req);

}  // namespace lumenvine
