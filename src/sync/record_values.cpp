/*
 * Converts skill categories and skills to and from the name-to-value maps the replica merges,
 * driven by each record type's field table. Only fields marked synced cross over: text members
 * become text values, and every other synced member becomes a 64-bit number. Reading back fills a
 * default-constructed record plus its id, and rejects the whole record rather than leave a member
 * half-read.
 */
#include "sync/record_values.hpp"

#include <limits>
#include <type_traits>
#include <utility>

namespace lumenvine::sync {

namespace {

// The synced fields of the record's field table as field values.
template <class Record>
FieldValues synced_values(const Record& record) {
    FieldValues values;
    // The callback returns true to keep visiting, so here every field is visited.
    for_each_field<Record>([&](const auto& field, auto /*index*/) {
        if (field.synced) {
            const auto& value = record.*field.member;
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
                values.emplace(field.name, value);
            } else {
                // Non-text members are widened to 64 bits, which is why reading back needs a range
                // check.
                values.emplace(field.name, std::int64_t{value});
            }
        }
        return true;
    });
    return values;
}

// Reads every synced field into the record's members, failing on the first that is missing, of
// another type, or a number beyond 32 bits.
template <class Record>
std::optional<Record> record_from(std::string_view id, const FieldValues& values) {
    Record record;
    record.id = std::string(id);
    // read is for_each_field's own result; fields that are not synced keep the record's default
    // values.
    const bool read = for_each_field<Record>([&](const auto& field, auto /*index*/) {
        if (!field.synced) {
            return true;
        }
        const auto found = values.find(field.name);
        if (found == values.end()) {
            return false;
        }
        auto& member = record.*field.member;
        if constexpr (std::is_same_v<std::decay_t<decltype(member)>, std::string>) {
            const auto* text = std::get_if<std::string>(&found->second);
            if (text == nullptr) {
                return false;
            }
            member = *text;
        } else {
            const auto* number = std::get_if<std::int64_t>(&found->second);
            // Example: 3000000000 exceeds 2147483647, so the whole record becomes nullopt instead
            // of wrapping.
            if (number == nullptr || *number < std::numeric_limits<std::int32_t>::min() ||
                *number > std::numeric_limits<std::int32_t>::max()) {
                return false;
            }
            member = static_cast<std::int32_t>(*number);
        }
        return true;
    });
    return read ? std::optional(std::move(record)) : std::nullopt;
}

}  // namespace

FieldValues values_of(const SkillCategory& category) {
    return synced_values(category);
}

FieldValues values_of(const Skill& skill) {
    return synced_values(skill);
}

std::optional<SkillCategory> category_from(std::string_view id, const FieldValues& values) {
    return record_from<SkillCategory>(id, values);
}

std::optional<Skill> skill_from(std::string_view id, const FieldValues& values) {
    return record_from<Skill>(id, values);
}

}  // namespace lumenvine::sync
