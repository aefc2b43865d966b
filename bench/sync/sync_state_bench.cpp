// What keeping this device's sync state costs at 10^5 skills: reading and writing its sealed
// file, and loading it from the disk, beside the baseline of the same run: the cipher alone over
// the same bytes (the least any reader or writer must do). Run: build/<dir>/bin/sync_state_bench

#include <benchmark/benchmark.h>

#include <string>

#include "base/durable_file.hpp"
#include "crypto/aead.hpp"
#include "support/files.hpp"
#include "sync/sync_state_file.hpp"

namespace lumenvine::sync {
namespace {

constexpr std::int64_t base_ms = 1'800'000'000'000;
constexpr std::size_t clear_head = 5;

Key32 fixed_key(std::uint8_t fill) {
    std::array<std::uint8_t, Key32::size> bytes{};
    bytes.fill(fill);
    return Key32(bytes);
}

std::string skill_id(int i) {
    return "0000" + std::to_string(100000 + i) + "-aaaa-4bbb-8ccc-dddddddddddd";
}

// Every synced field of a skill, with the texts a user's notes might hold.
RecordEdit skill_edit(int i, const Stamp& at) {
    const auto specs = synced_fields(RecordKind::skill);
    std::vector<FieldEdit> fields;
    for (const FieldSpec& spec : specs) {
        FieldValue value = spec.type == FieldType::integer
                               ? FieldValue(std::int64_t{i % 7})
                               : FieldValue("技能 " + std::to_string(i) + " " +
                                            std::string(spec.name) + std::string(40, 'n'));
        fields.push_back(FieldEdit{std::string(spec.name), std::move(value), at});
    }
    return RecordEdit{RecordKey{RecordKind::skill, skill_id(i)}, std::move(fields)};
}

StoredSync stored_state(int count) {
    StoredSync stored;
    stored.folder = "/home/someone/sync";
    stored.state.set.key = fixed_key(3);
    ChangeBatch batch;
    for (int i = 0; i < count; ++i) {
        batch.records.push_back(skill_edit(i, Stamp{base_ms, 0, DeviceId{}}));
        batch.history.push_back(HistoryRow{skill_id(i), 2, 40, 5, std::to_string(base_ms)});
    }
    stored.state.replica.apply(batch);
    return stored;
}

const StoredSync& shared_state() {
    static const StoredSync stored = stored_state(100'000);
    return stored;
}

const std::vector<std::uint8_t>& shared_file() {
    static const std::vector<std::uint8_t> file = *write_sync_state(fixed_key(9), shared_state());
    return file;
}

void state_read_aead_only(benchmark::State& state) {
    const auto& file = shared_file();
    for (auto _ : state) {
        auto plain = aead_open(fixed_key(9), std::span(file).subspan(clear_head),
                               std::span(file).first(clear_head));
        benchmark::DoNotOptimize(plain);
    }
    state.counters["MiB"] = static_cast<double>(file.size()) / (1024.0 * 1024.0);
}

void state_read(benchmark::State& state) {
    const auto& file = shared_file();
    for (auto _ : state) {
        auto stored = read_sync_state(fixed_key(9), file);
        benchmark::DoNotOptimize(stored);
        state.PauseTiming();
        stored = fail(AppError::sync_failure(""));  // what it costs to free is not the read's
        state.ResumeTiming();
    }
}

// As a start or a round finds it: from the disk, then opened and read.
void state_load(benchmark::State& state) {
    test::TempDir dir;
    const auto file = dir.path() / "sync-state.lvstate";
    if (write_private_file(file, shared_file())) {
        state.SkipWithError("cannot write the state file");
        return;
    }
    for (auto _ : state) {
        const auto bytes = read_whole_file(file);
        auto stored = read_sync_state(fixed_key(9), bytes.value());
        benchmark::DoNotOptimize(stored);
        state.PauseTiming();
        stored = fail(AppError::sync_failure(""));
        state.ResumeTiming();
    }
}

void state_write_aead_only(benchmark::State& state) {
    const auto& file = shared_file();
    const auto plain = *aead_open(fixed_key(9), std::span(file).subspan(clear_head),
                                  std::span(file).first(clear_head));
    const std::vector<std::uint8_t> head(file.begin(), file.begin() + clear_head);
    for (auto _ : state) {
        std::vector<std::uint8_t> out(head);
        auto sealed = aead_seal_append(fixed_key(9), plain, head, out);
        benchmark::DoNotOptimize(sealed);
        benchmark::DoNotOptimize(out);
    }
}

void state_write(benchmark::State& state) {
    const auto& stored = shared_state();
    for (auto _ : state) {
        auto file = write_sync_state(fixed_key(9), stored);
        benchmark::DoNotOptimize(file);
    }
}

}  // namespace

BENCHMARK(state_read_aead_only)->Unit(benchmark::kMillisecond);
BENCHMARK(state_read)->Unit(benchmark::kMillisecond);
BENCHMARK(state_load)->Unit(benchmark::kMillisecond);
BENCHMARK(state_write_aead_only)->Unit(benchmark::kMillisecond);
BENCHMARK(state_write)->Unit(benchmark::kMillisecond);

}  // namespace lumenvine::sync
