/*
 * Checks user-typed texts against per-field limits counted in code points. text_limit finds a
 * field's row in text_limits by name, and check_text_size uses that row, counting code points only
 * when the byte length alone cannot decide. check_fields walks a record's field table and checks
 * each string or present optional string. Each public check_text_sizes overload routes one record
 * or request type through it.
 */
#include "models/text_limits.hpp"

#include <algorithm>
#include <type_traits>

#include "errors/error_texts.hpp"

namespace lumenvine {
namespace {

// The messages are the error table's TextTooLong texts.
static_assert(text_limits[0].too_long == error_text_row(ErrorText::name_too_long).text);
static_assert(text_limits[1].too_long == error_text_row(ErrorText::icon_too_long).text);
static_assert(text_limits[2].too_long == error_text_row(ErrorText::color_too_long).text);
static_assert(text_limits[3].too_long == error_text_row(ErrorText::notes_too_long).text);

// Each code point of valid UTF-8 has exactly one byte that is not a continuation byte.
std::size_t code_points(std::string_view text) noexcept {
    // A byte counts unless its top two bits are 10: "é" is 0xC3 0xA9, and 0xA9 & 0xC0 is 0x80, so
    // the pair counts as one.
    return static_cast<std::size_t>(std::ranges::count_if(
        text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

template <class Record>
Status check_fields(const Record& record) {
    Status status;
    // The callback's result says whether to go on, so once a check fails the walk ends and the
    // first too-long field stays the error.
    for_each_field<Record>([&](const auto& field, auto /*index*/) {
        using Value = typename std::decay_t<decltype(field)>::value_type;
        // Fields of any other type are skipped; only plain and optional strings are limited.
        if constexpr (std::is_same_v<Value, std::string>) {
            status = check_text_size(field.name, record.*field.member);
        } else if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
            // An absent optional text has nothing to check and passes.
            if (const auto& value = record.*field.member) {
                status = check_text_size(field.name, *value);
            }
        }
        return status.has_value();
    });
    return status;
}

}  // namespace

std::optional<TextLimit> text_limit(std::string_view field) noexcept {
    // A name missing from text_limits gives nullopt, which check_text_size treats as unlimited.
    const auto found = std::ranges::find(text_limits, field, &TextLimit::field);
    return found == text_limits.end() ? std::nullopt : std::optional(*found);
}

Status check_text_size(std::string_view field, std::string_view value) {
    const auto limit = text_limit(field);
    // A code point is at least one byte and at most four: most texts need no count.
    if (!limit || value.size() <= limit->max_code_points ||
        (value.size() <= 4 * limit->max_code_points &&
         code_points(value) <= limit->max_code_points)) {
        // With a limit of 200, a text of 150 bytes passes without counting, one of 600 bytes is
        // counted, and one of 900 bytes fails at once, since it holds more than 200 code points
        // even if each takes four bytes.
        return {};
    }
    // The message is the limit row's own text, which the static_asserts above tie to the error
    // table.
    return fail(AppError::text_too_long(std::string(limit->too_long)));
}

Status check_text_sizes(const SkillCategory& category) {
    return check_fields(category);
}
Status check_text_sizes(const Skill& skill) {
    return check_fields(skill);
}
Status check_text_sizes(const CreateCategoryRequest& req) {
    return check_fields(req);
}
Status check_text_sizes(const UpdateCategoryRequest& req) {
    return check_fields(req);
}
Status check_text_sizes(const CreateSkillRequest& req) {
    return check_fields(req);
}
Status check_text_sizes(const UpdateSkillRequest& req) {
    return check_fields(req);
}

}  // namespace lumenvine
