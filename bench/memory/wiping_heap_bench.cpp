// What wiping every freed block costs (the executables' heap, serving/wiping_heap.hpp) on the
// commands that allocate and free the most: get_skills and export_data over 10^4 and 10^5 skills.
// Each iteration runs the command once with the plain heap and once with the wiping one, in
// turn, so that other load on the machine weighs on both alike; wiped_over_plain is the ratio.
// Run: build/<dir>/bin/wiping_heap_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "../bench_app.hpp"
#include "../export_document.hpp"
#include "../repetitions.hpp"
#include "serving/wiping_heap.hpp"

namespace {

// This bench's own operators choose the heap at run time; the executables always wipe. The
// other forms of new and delete that libstdc++ provides call these.
bool wipe_freed_blocks = false;

}  // namespace

void* operator new(std::size_t size) {
    return lumenvine::allocate_block(size, alignof(std::max_align_t));
}
void operator delete(void* block) noexcept {
    if (wipe_freed_blocks) {
        lumenvine::free_block_wiped(block);
    } else {
        std::free(block);
    }
}
void operator delete(void* block, std::size_t /*size*/) noexcept {
    ::operator delete(block);
}

namespace lumenvine {
namespace {

constexpr int category_count = 50;

// One unlocked app per size, filled once through import_data.
bench::BenchApp& app_with(int skills) {
    static std::map<int, std::unique_ptr<bench::BenchApp>> apps;
    auto& app = apps[skills];
    if (!app) {
        app = std::make_unique<bench::BenchApp>("correct horse battery staple");
        app->call("import_data",
                  nlohmann::json{{"document", bench::document(category_count, skills)}}.dump());
    }
    return *app;
}

void plain_and_wiped(benchmark::State& state, std::string_view command) {
    bench::BenchApp& app = app_with(static_cast<int>(state.range(0)));
    using Clock = std::chrono::steady_clock;
    Clock::duration plain{};
    Clock::duration wiped{};
    bool wiped_first = false;
    for (auto _ : state) {
        for (const bool wiping : {wiped_first, !wiped_first}) {
            wipe_freed_blocks = wiping;
            const auto start = Clock::now();
            benchmark::DoNotOptimize(app.call(command).size());
            (wiping ? wiped : plain) += Clock::now() - start;
        }
        wiped_first = !wiped_first;
    }
    wipe_freed_blocks = false;
    const auto ms = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() /
               static_cast<double>(state.iterations());
    };
    state.counters["plain_ms"] = ms(plain);
    state.counters["wiped_ms"] = ms(wiped);
    state.counters["wiped_over_plain"] = ms(wiped) / ms(plain);
}

void get_skills(benchmark::State& state) {
    plain_and_wiped(state, "get_skills");
}
BENCHMARK(get_skills)->Arg(10'000)->Arg(100'000)->Apply(bench::five_in_ms);

void export_data(benchmark::State& state) {
    plain_and_wiped(state, "export_data");
}
BENCHMARK(export_data)->Arg(10'000)->Arg(100'000)->Apply(bench::five_in_ms);

}  // namespace
}  // namespace lumenvine

BENCHMARK_MAIN();
