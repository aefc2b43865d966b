#pragma once

// How long the texts the user types may be, counted in Unicode code points. Every way a text
// comes in (the commands, an import, a sync) checks it here, so none stores what another refuses.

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

inline constexpr std::array<TextLimit, 4> text_limits{{
    {"name", 200, "名称过长（最多 200 个字符）"},
    {"icon", 16, "图标过长（最多 16 个字符）"},
    {"color", 32, "颜色值过长（最多 32 个字符）"},
    {"notes", 100'000, "备注过长（最多 100000 个字符）"},
}};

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
