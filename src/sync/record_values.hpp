#pragma once

// A category's or skill's synced fields as field values, and back.

#include <optional>
#include <string_view>

#include "models/records.hpp"
#include "sync/replica.hpp"

namespace lumenvine::sync {

[[nodiscard]] FieldValues values_of(const SkillCategory& category);
[[nodiscard]] FieldValues values_of(const Skill& skill);

// nullopt when a field is missing, of another type, or a number beyond 32 bits: such a record
// is not put into the local records.
[[nodiscard]] std::optional<SkillCategory> category_from(std::string_view id,
                                                         const FieldValues& values);
[[nodiscard]] std::optional<Skill> skill_from(std::string_view id, const FieldValues& values);

}  // namespace lumenvine::sync
