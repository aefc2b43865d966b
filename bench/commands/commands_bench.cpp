// The vault commands beside two raw Argon2id runs of the same parameters, and the dispatcher's
// overhead per call (decode, gate, encode) beside the direct Database call.
// Run: build/<dir>/bin/commands_bench
//
// Goals: setup_master_password and a successful unlock within 1.1x of two_raw_argon2id (the
// faster library); dispatch/get_categories minus direct/get_categories under 5 us.

#include <argon2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../repetitions.hpp"
#include "commands/dispatcher.hpp"
#include "commands/session.hpp"
#include "commands/startup.hpp"
#include "crypto/password.hpp"
#include "models/json_writer.hpp"
#include "support/files.hpp"
#include "support/session_cipher.hpp"

namespace lumenvine {
namespace {

constexpr std::string_view password = "correct horse battery staple";
constexpr std::array<std::uint8_t, 16> salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// An AppState on a fresh database in a temporary directory, removed afterwards.
class Scratch {
public:
    Scratch() : state_(open_app_state(dir_.path()).value()) {}

    AppState& state() { return *state_; }

private:
    test::TempDir dir_{"lumenvine-bench"};
    std::unique_ptr<AppState> state_;  // closed before the directory goes
};

// Two runs per iteration: what setup and a successful unlock each cost at least. libargon2 is
// what the vault runs.
void two_raw_argon2id_libargon2(benchmark::State& state) {
    std::array<std::uint8_t, 32> out{};
    for (auto _ : state) {
        for (int run = 0; run < 2; ++run) {
            const int code = argon2id_hash_raw(
                Argon2Settings::iterations, Argon2Settings::memory_kib, Argon2Settings::lanes,
                password.data(), password.size(), salt.data(), salt.size(), out.data(), out.size());
            if (code != ARGON2_OK) {
                state.SkipWithError(argon2_error_message(code));
            }
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(two_raw_argon2id_libargon2)->Apply(bench::five_in_ms);

void setup_master_password_bench(benchmark::State& state) {
    Scratch scratch;
    // After the first run the session is unlocked, so each later run replaces the password.
    for (auto _ : state) {
        if (!setup_master_password(scratch.state(), password)) {
            state.SkipWithError("setup_master_password failed");
        }
    }
}
BENCHMARK(setup_master_password_bench)->Apply(bench::five_in_ms);

void unlock_bench(benchmark::State& state) {
    Scratch scratch;
    if (!setup_master_password(scratch.state(), password)) {
        state.SkipWithError("setup_master_password failed");
        return;
    }
    lock(scratch.state());
    for (auto _ : state) {
        if (!unlock(scratch.state(), password)) {
            state.SkipWithError("unlock failed");
        }
    }
}
BENCHMARK(unlock_bench)->Apply(bench::five_in_ms);

// An unlocked session with 50 categories.
std::unique_ptr<Scratch> fifty_categories() {
    auto scratch = std::make_unique<Scratch>();
    if (!setup_master_password(scratch->state(), password)) {
        std::abort();
    }
    for (int i = 0; i < 50; ++i) {
        const CreateCategoryRequest req{"分类 " + std::to_string(i), "🌱", "#30b0c7"};
        if (!scratch->state().db.create_category(test::session_cipher(scratch->state()), req)) {
            std::abort();
        }
    }
    return scratch;
}

void direct_get_categories(benchmark::State& state) {
    const auto scratch = fifty_categories();
    const Database& db = scratch->state().db;
    for (auto _ : state) {
        std::string out;
        append_json(out, db.get_categories(test::session_cipher(scratch->state())).value());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(direct_get_categories)->Apply(bench::five_in_us);

void dispatch_get_categories(benchmark::State& state) {
    const auto scratch = fifty_categories();
    for (auto _ : state) {
        Reply reply = dispatch(scratch->state(), "get_categories", "{}");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(dispatch_get_categories)->Apply(bench::five_in_us);

// Both calls in turn, so that other load on the machine weighs on each alike; the counter
// overhead_us is the dispatcher's cost per call beyond the direct call.
void dispatch_overhead_get_categories(benchmark::State& state) {
    const auto scratch = fifty_categories();
    const Database& db = scratch->state().db;
    using Clock = std::chrono::steady_clock;
    Clock::duration direct{};
    Clock::duration dispatched{};
    for (auto _ : state) {
        const auto start = Clock::now();
        std::string out;
        append_json(out, db.get_categories(test::session_cipher(scratch->state())).value());
        benchmark::DoNotOptimize(out);
        const auto middle = Clock::now();
        Reply reply = dispatch(scratch->state(), "get_categories", "{}");
        benchmark::DoNotOptimize(reply);
        const auto end = Clock::now();
        direct += middle - start;
        dispatched += end - middle;
    }
    const auto per_call_us = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(state.iterations());
    };
    state.counters["direct_us"] = per_call_us(direct);
    state.counters["dispatch_us"] = per_call_us(dispatched);
    state.counters["overhead_us"] = per_call_us(dispatched - direct);
}
BENCHMARK(dispatch_overhead_get_categories)->Apply(bench::five_in_us);

// The floor of a call: name lookup, decoding {}, a gate-sized lock and a tiny answer.
void dispatch_is_unlocked(benchmark::State& state) {
    Scratch scratch;
    for (auto _ : state) {
        Reply reply = dispatch(scratch.state(), "is_unlocked", "{}");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(dispatch_is_unlocked)->Apply(bench::five_in_us);

}  // namespace
}  // namespace lumenvine

BENCHMARK_MAIN();
