#pragma once

// Small builders for the sync suites: devices, stamps, keys and records that read as the case
// they make.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "crypto/secret.hpp"
#include "sync/change_batch.hpp"
#include "sync/hybrid_clock.hpp"

namespace lumenvine::sync::test {

// A wall clock in milliseconds some years ahead, where the tests' stories start, and a day of it.
inline constexpr std::int64_t start_ms = 1'800'000'000'000;
inline constexpr std::int64_t day_ms = 24LL * 60 * 60 * 1000;

inline DeviceId device(std::uint8_t n) {
    DeviceId id;
    id.bytes.fill(n);
    return id;
}

inline Stamp stamp(std::int64_t wall_ms, std::uint32_t counter, std::uint8_t device_n) {
    return Stamp{wall_ms, counter, device(device_n)};
}

inline Key32 key(std::uint8_t fill) {
    std::array<std::uint8_t, Key32::size> bytes{};
    bytes.fill(fill);
    return Key32(bytes);
}

inline RecordKey skill(std::string id) {
    return RecordKey{RecordKind::skill, std::move(id)};
}
inline RecordKey category(std::string id) {
    return RecordKey{RecordKind::category, std::move(id)};
}

inline RecordEdit edit(RecordKey key, std::vector<FieldEdit> fields) {
    return RecordEdit{std::move(key), std::move(fields)};
}

inline FieldEdit field(std::string name, FieldValue value, Stamp at) {
    return FieldEdit{std::move(name), std::move(value), at};
}

// One batch of each kind of entry, with texts that are easy to find in bytes.
inline ChangeBatch sample_batch() {
    ChangeBatch batch;
    batch.records.push_back(
        edit(category("c1"), {field("name", std::string("编程MARKER"), stamp(1000, 0, 1)),
                              field("sort_order", std::int64_t{3}, stamp(1000, 0, 1))}));
    batch.records.push_back(
        edit(skill("s1"), {field("category_id", std::string("c1"), stamp(1001, 2, 1)),
                           field("name", std::string("Rust"), stamp(1001, 2, 1)),
                           field("level", std::int64_t{-4}, stamp(1002, 0, 1))}));
    batch.tombstones.push_back(Tombstone{skill("s0"), stamp(999, 7, 2)});
    batch.history.push_back(HistoryRow{"s1", 2, 30, 5, "2026-01-01T00:00:00Z"});
    return batch;
}

}  // namespace lumenvine::sync::test
