// Argon2id with the vault's parameter set straight through libargon2, beside
// the module's own operations. Run: build/<dir>/bin/crypto_bench

#include <argon2.h>
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "crypto/data_key.hpp"
#include "crypto/password.hpp"
#include "crypto/random.hpp"

namespace lumenvine {
namespace {

// Both the raw baseline and the module's calls hash this same fixed password and salt, so their
// timings are comparable.
constexpr std::string_view password = "correct horse battery staple";
constexpr std::array<std::uint8_t, 16> salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// One Argon2id run through libargon2 with the vault's own Argon2Settings, the floor for
// derive_key. A failure marks the run with libargon2's message.
void raw_argon2id_libargon2(benchmark::State& state) {
    std::array<std::uint8_t, 32> out{};
    for (auto _ : state) {
        const int code = argon2id_hash_raw(Argon2Settings::iterations, Argon2Settings::memory_kib,
                                           Argon2Settings::lanes, password.data(), password.size(),
                                           salt.data(), salt.size(), out.data(), out.size());
        if (code != ARGON2_OK) {
            state.SkipWithError(argon2_error_message(code));
        }
        benchmark::DoNotOptimize(out);
    }
}

// The module's derivation from the same password and salt. It is measured against
// raw_argon2id_libargon2.
void derive_key_bench(benchmark::State& state) {
    for (auto _ : state) {
        auto key = derive_key(password, salt);
        benchmark::DoNotOptimize(key);
    }
}

// A new verifier each iteration, which includes producing its salt.
void create_password_hash_bench(benchmark::State& state) {
    for (auto _ : state) {
        auto verifier = create_password_hash(password);
        benchmark::DoNotOptimize(verifier);
    }
}

// range(0) picks the candidate: 1 tries the right password and 0 tries "wrong password". The
// verifier is made once, outside the timing.
void verify_password_bench(benchmark::State& state) {
    const std::string verifier = create_password_hash(password).value();
    const std::string_view candidate = state.range(0) != 0 ? password : "wrong password";
    for (auto _ : state) {
        auto answer = verify_password(candidate, verifier);
        benchmark::DoNotOptimize(answer);
    }
}

// Both keys are random and drawn once. Only the wrapping is timed.
void encrypt_data_key_bench(benchmark::State& state) {
    const Key32 kek = random_key().value();
    const Key32 data_key = random_key().value();
    for (auto _ : state) {
        auto wrapped = encrypt_data_key(data_key, kek);
        benchmark::DoNotOptimize(wrapped);
    }
}

// The wrapped key is made once before the loop, so only unwrapping is timed.
void decrypt_data_key_bench(benchmark::State& state) {
    const Key32 kek = random_key().value();
    const std::string wrapped = encrypt_data_key(random_key().value(), kek).value();
    for (auto _ : state) {
        auto key = decrypt_data_key(wrapped, kek);
        benchmark::DoNotOptimize(key);
    }
}

// Argon2 timings swing on a shared machine: repeat, read the medians, and
// prefer the CPU column (this thread's CPU time) over wall time.
constexpr int repetitions = 3;
// Each repetition runs for at least one second, so a few slow Argon2 runs weigh less.
constexpr double argon2_min_seconds = 1.0;

BENCHMARK(raw_argon2id_libargon2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(argon2_min_seconds)
    ->Repetitions(repetitions);
BENCHMARK(derive_key_bench)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(argon2_min_seconds)
    ->Repetitions(repetitions);
BENCHMARK(create_password_hash_bench)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(argon2_min_seconds)
    ->Repetitions(repetitions);
// Registered once with right=1 and once with right=0.
BENCHMARK(verify_password_bench)
    ->ArgName("right")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(argon2_min_seconds)
    ->Repetitions(repetitions);
// Key wrapping takes microseconds, so it uses neither the minimum time nor the repetitions.
BENCHMARK(encrypt_data_key_bench)->Unit(benchmark::kMicrosecond);
BENCHMARK(decrypt_data_key_bench)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumenvine
