// What receiving costs: a change file of 10^3 edited skills opened and merged into a set of 10^4,
// and a first join that reads a snapshot of 10^4 skills into an empty state. Each beside its
// baseline in the same run: opening the same sealed bytes with AES-256-GCM alone (the least any
// reader must do). Run: build/<dir>/bin/sync_bench

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "crypto/aead.hpp"
#include "sync/change_file.hpp"
#include "sync/replica.hpp"
#include "sync/snapshot_file.hpp"

namespace lumenvine::sync {
namespace {

constexpr std::int64_t base_ms = 1'800'000'000'000;

DeviceId device(std::uint8_t n) {
    DeviceId id;
    id.bytes.fill(n);
    return id;
}

Key32 files_key() {
    std::array<std::uint8_t, Key32::size> bytes{};
    bytes.fill(7);
    return Key32(bytes);
}

std::string skill_id(int i) {
    return "0000" + std::to_string(100000 + i) + "-aaaa-4bbb-8ccc-dddddddddddd";
}

// A skill as a device sends it: every field, each with its stamp.
RecordEdit skill_edit(int i, std::int64_t level, const Stamp& at) {
    const auto text = [&](std::string value) {
        return FieldEdit{"", FieldValue(std::move(value)), at};
    };
    std::vector<FieldEdit> fields{
        text("category-" + std::to_string(i % 20)),
        text("技能 " + std::to_string(i)),
        FieldEdit{"", FieldValue(level), at},
        FieldEdit{"", FieldValue(std::int64_t{40}), at},
        FieldEdit{"", FieldValue(std::int64_t{5}), at},
        text("notes of skill " + std::to_string(i)),
        text("2026-01-01T00:00:00.000000+00:00"),
        text("2026-06-01T00:00:00.000000+00:00"),
    };
    const auto specs = synced_fields(RecordKind::skill);
    for (std::size_t f = 0; f < fields.size(); ++f) {
        fields[f].field = std::string(specs[f].name);
    }
    return RecordEdit{RecordKey{RecordKind::skill, skill_id(i)}, std::move(fields)};
}

ChangeBatch skills(int count, std::int64_t level, std::int64_t wall) {
    ChangeBatch batch;
    for (int i = 0; i < count; ++i) {
        batch.records.push_back(skill_edit(i, level, Stamp{wall, 0, device(2)}));
        batch.history.push_back(HistoryRow{skill_id(i), level, 40, 5, std::to_string(wall)});
    }
    return batch;
}

const ChangeFileOrigin origin{SetId{}, device(2), 1};

void received_file_aead_only(benchmark::State& state) {
    const auto file = *write_change_file(files_key(), origin,
                                         skills(static_cast<int>(state.range(0)), 3, base_ms + 1));
    constexpr std::size_t header = 45;
    for (auto _ : state) {
        auto body =
            aead_open(files_key(), std::span(file).subspan(header), std::span(file).first(header));
        benchmark::DoNotOptimize(body);
    }
}

// Each round brings newer stamps for every field, so every one of them is merged.
void received_file_read_and_merge(benchmark::State& state) {
    Replica replica;
    replica.apply(skills(10'000, 2, base_ms));
    std::int64_t wall = base_ms;
    for (auto _ : state) {
        state.PauseTiming();
        ++wall;
        const auto file = *write_change_file(
            files_key(), origin, skills(static_cast<int>(state.range(0)), wall % 5, wall));
        state.ResumeTiming();
        auto batch = read_change_file(files_key(), origin, file);
        auto outcome = replica.apply(*batch);
        benchmark::DoNotOptimize(outcome);
    }
}

void first_join_aead_only(benchmark::State& state) {
    Replica source;
    source.apply(skills(static_cast<int>(state.range(0)), 2, base_ms));
    const auto file =
        *write_snapshot_file(files_key(), origin, Snapshot{{{device(2), 1}}, source.as_batch()});
    constexpr std::size_t header = 45 + 4 + 24;
    for (auto _ : state) {
        auto body =
            aead_open(files_key(), std::span(file).subspan(header), std::span(file).first(header));
        benchmark::DoNotOptimize(body);
    }
}

void first_join_read_and_merge(benchmark::State& state) {
    Replica source;
    source.apply(skills(static_cast<int>(state.range(0)), 2, base_ms));
    const auto file =
        *write_snapshot_file(files_key(), origin, Snapshot{{{device(2), 1}}, source.as_batch()});
    for (auto _ : state) {
        auto fresh = std::make_unique<Replica>();
        auto snapshot = read_snapshot_file(files_key(), origin, file);
        auto outcome = fresh->apply(snapshot->state);
        benchmark::DoNotOptimize(outcome);
        state.PauseTiming();
        fresh.reset();  // what it costs to free is not the join's
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(received_file_aead_only)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(received_file_read_and_merge)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(first_join_aead_only)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(first_join_read_and_merge)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace lumenvine::sync
