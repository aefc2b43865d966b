#pragma once

// How the benchmarks that set a figure beside a baseline of the same run repeat it: five runs,
// reported with the least of them, the figure least disturbed by other work on the machine.
// Use: BENCHMARK(name)->Apply(bench::five_in_ms);

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace lumenvine::bench {

inline double least(const std::vector<double>& runs) {
    return *std::ranges::min_element(runs);
}

// For figures where the worst run is the one that counts (a longest wait).
inline double greatest(const std::vector<double>& runs) {
    return *std::ranges::max_element(runs);
}

inline benchmark::internal::Benchmark* five_runs(benchmark::internal::Benchmark* b,
                                                 benchmark::TimeUnit unit) {
    return b->Unit(unit)
        ->Repetitions(5)
        ->ComputeStatistics("min", least)
        ->DisplayAggregatesOnly(true);
}

// Wall-clock milliseconds: the work waits on the disk or on other threads too.
inline void five_in_ms(benchmark::internal::Benchmark* b) {
    five_runs(b, benchmark::kMillisecond)->UseRealTime();
}

// CPU microseconds, for calls that only compute.
inline void five_in_us(benchmark::internal::Benchmark* b) {
    five_runs(b, benchmark::kMicrosecond);
}

}  // namespace lumenvine::bench
