#pragma once

// How the benchmarks that set a figure beside a baseline of the same run repeat it: five runs,
// reported with the least of them, the figure least disturbed by other work on the machine.
// Use: BENCHMARK(name)->Apply(bench::five_in_ms);

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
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

// Keeps every finished run's CPU time per iteration, the best of the repetitions, by name: the
// figures stay comparable on a machine busy with other work.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                const double seconds =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                const auto [slot, inserted] = times_.emplace(run.benchmark_name(), seconds);
                if (!inserted && seconds < slot->second) {
                    slot->second = seconds;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    [[nodiscard]] const std::map<std::string, double>& times() const { return times_; }

private:
    std::map<std::string, double> times_;  // seconds per iteration
};

// The number given as --skills=N, taken out of the arguments before the library reads them;
// `otherwise` without one.
inline int skills_flag(int& argc, char** argv, int otherwise) {
    constexpr std::string_view flag = "--skills=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(flag)) {
            const int count = std::atoi(arg.substr(flag.size()).data());
            for (int j = i; j + 1 < argc; ++j) {
                argv[j] = argv[j + 1];
            }
            --argc;
            return count;
        }
    }
    return otherwise;
}

// Runs the registered benchmarks, then prints each one's best CPU time beside `baseline`'s,
// measured in the same run (nothing when the baseline was filtered out).
inline void run_beside(std::string_view baseline, const char* baseline_label) {
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& times = reporter.times();
    const auto base = times.find(std::string(baseline));
    if (base == times.end()) {
        return;
    }
    std::printf("\n%-22s %10s %10s\n", "operation", "CPU ms", baseline_label);
    for (const auto& [name, seconds] : times) {
        std::printf("%-22s %10.2f %9.2fx\n", name.c_str(), seconds * 1e3, seconds / base->second);
    }
}

}  // namespace lumenvine::bench
