#include "sync/change_batch.hpp"

#include <algorithm>
#include <array>

namespace lumenvine::sync {

namespace {

// Names as the records' own field tables spell them; ids are the record key, not a field.
constexpr std::array category_fields{
    FieldSpec{"name", FieldType::text},       FieldSpec{"icon", FieldType::text},
    FieldSpec{"color", FieldType::text},      FieldSpec{"sort_order", FieldType::integer},
    FieldSpec{"created_at", FieldType::text},
};

constexpr std::array skill_fields{
    FieldSpec{"category_id", FieldType::text},     FieldSpec{"name", FieldType::text},
    FieldSpec{"level", FieldType::integer},        FieldSpec{"progress", FieldType::integer},
    FieldSpec{"target_level", FieldType::integer}, FieldSpec{"notes", FieldType::text},
    FieldSpec{"started_at", FieldType::text},      FieldSpec{"updated_at", FieldType::text},
};

}  // namespace

std::span<const FieldSpec> synced_fields(RecordKind kind) noexcept {
    switch (kind) {
        case RecordKind::category:
            return category_fields;
        case RecordKind::skill:
            return skill_fields;
    }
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
