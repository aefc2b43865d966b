/*
 * Builds, at compile time, the list of synced fields for each record kind from the records' field
 * tables. synced_fields and find_field both read these static arrays, so marking a field synced in
 * its record's table puts it on the list the readers check against.
 */
#include "sync/change_batch.hpp"

#include <algorithm>
#include <array>
#include <type_traits>

#include "models/records.hpp"

namespace lumenvine::sync {

namespace {

// The synced fields of the records' field tables, in their order; ids are the record key, not
// a field.
template <class Record>
inline constexpr auto synced_of = [] {
    // Counted first so that the array holds exactly the synced fields, with no empty slots.
    constexpr std::size_t count =
        count_fields<Record>([](const auto& field) { return field.synced; });
    std::array<FieldSpec, count> specs{};
    std::size_t next = 0;
    for_each_field<Record>([&](const auto& field, auto /*index*/) {
        using Value = typename std::decay_t<decltype(field)>::value_type;
        // This check runs for every field the table visits, synced or not.
        static_assert(std::is_same_v<Value, std::string> || std::is_same_v<Value, std::int32_t>,
                      "a synced field is a text or a 32-bit integer");
        if (field.synced) {
            // An int32 field is typed integer, and its value is carried in the variant's int64.
            specs[next++] = {field.name, std::is_same_v<Value, std::string> ? FieldType::text
                                                                            : FieldType::integer};
        }
        return true;
    });
    return specs;
}();

constexpr auto& category_fields = synced_of<SkillCategory>;
constexpr auto& skill_fields = synced_of<Skill>;

}  // namespace

std::span<const FieldSpec> synced_fields(RecordKind kind) noexcept {
    switch (kind) {
        case RecordKind::category:
            return category_fields;
        case RecordKind::skill:
            return skill_fields;
    }
    // This is reached by a RecordKind cast from a byte other than 1 or 2, and gives an empty list.
    return {};
}

std::optional<FieldSpec> find_field(RecordKind kind, std::string_view name) noexcept {
    const auto fields = synced_fields(kind);
    const auto found =
        std::ranges::find_if(fields, [&](const FieldSpec& spec) { return spec.name == name; });
    if (found == fields.end()) {
        return std::nullopt;
    }
    return *found;
}

bool known_kind(std::uint8_t kind) noexcept {
    return kind == static_cast<std::uint8_t>(RecordKind::category) ||
           kind == static_cast<std::uint8_t>(RecordKind::skill);
}

}  // namespace lumenvine::sync
