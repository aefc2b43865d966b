#pragma once

// What the sync files carry, in memory: records' fields with their stamps, tombstones and
// history rows. The file formats (change_file, snapshot_file) and the merge share these types.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/record_changes.hpp"
#include "sync/hybrid_clock.hpp"

namespace lumenvine::sync {

enum class RecordKind : std::uint8_t { category = 1, skill = 2 };

using FieldValue = std::variant<std::int64_t, std::string>;

enum class FieldType : std::uint8_t { integer = 1, text = 2 };

// The fields a record kind syncs: the one list the readers check against.
struct FieldSpec {
    std::string_view name;
    FieldType type;
};

// Empty for a kind that is not one of ours.
[[nodiscard]] std::span<const FieldSpec> synced_fields(RecordKind kind) noexcept;
// The field's spec, or nullopt when `kind` has no such field.
[[nodiscard]] std::optional<FieldSpec> find_field(RecordKind kind, std::string_view name) noexcept;
[[nodiscard]] bool known_kind(std::uint8_t kind) noexcept;

struct RecordKey {
    RecordKind kind = RecordKind::category;
    std::string id;

    friend auto operator<=>(const RecordKey&, const RecordKey&) = default;
};

struct FieldEdit {
    std::string field;
    FieldValue value;
    Stamp stamp;

    friend bool operator==(const FieldEdit&, const FieldEdit&) = default;
};

// A record as one device knows it: every field it holds, each with the stamp of its last edit, so
// that a record brought back by a newer edit after a delete arrives whole.
struct RecordEdit {
    RecordKey key;
    std::vector<FieldEdit> fields;

    friend bool operator==(const RecordEdit&, const RecordEdit&) = default;
};

struct Tombstone {
    RecordKey key;
    Stamp stamp;

    friend bool operator==(const Tombstone&, const Tombstone&) = default;
};

struct ChangeBatch {
    std::vector<RecordEdit> records;
    std::vector<Tombstone> tombstones;
    std::vector<HistoryRow> history;
    // Records its reader left out whole for a text over its size (text_limits.hpp); never
    // written.
    std::size_t refused_records = 0;

    [[nodiscard]] bool empty() const noexcept {
        return records.empty() && tombstones.empty() && history.empty();
    }
    friend bool operator==(const ChangeBatch&, const ChangeBatch&) = default;
};

}  // namespace lumenvine::sync
