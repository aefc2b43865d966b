// Sync as the user meets it, through the commands, each beside the hand route it replaces
// (export on one machine, import_data on the other), measured in the same run:
//   join_set_of_ten_thousand   set_sync_folder on a new device, joining a set whose first
//                              device holds 10⁴ skills (the set key's Argon2id, reading and
//                              merging, the database filled) beside import_into_new_device;
//   receive_thousand_edits     sync_now on a device of that set after the other one edited
//                              10³ skills (their change file read, merged, applied, and this
//                              device's records compared with its copy of the set) beside
//                              import_thousand_edits;
//   command_waits_during_sync  the longest a command (get_settings, which reads the database)
//                              waits while a sync that sends 10³ edits and receives 10³ runs
//                              beside it, beside command_waits_alone (the same calls with no sync).
// Run: build/<dir>/bin/sync_commands_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "../bench_app.hpp"
#include "../export_document.hpp"
#include "../repetitions.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int categories = 50;
constexpr int skills = 10'000;
constexpr int edited = 1'000;
constexpr std::string_view set_password = "bench set";

// A device of the benchmark: its own data directory, its master password the set's.
class Device : public bench::BenchApp {
public:
    Device() : BenchApp(set_password) {}

    json ask(std::string_view command, const json& args = json::object()) {
        return json::parse(call(command, args.dump()));
    }
    void join(const fs::path& folder) {
        ask("set_sync_folder", {{"path", folder.string()}, {"password", set_password}});
    }
};

json import_args(int skill_count, int edition = 0) {
    return {{"document", bench::document(categories, skill_count, edition)}};
}

// A set in a folder of its own, made by a device that holds 10⁴ skills.
class FilledSet {
public:
    FilledSet() {
        first_.ask("import_data", import_args(skills));
        first_.join(folder());
    }

    [[nodiscard]] fs::path folder() const { return folder_.path(); }
    Device& first() { return first_; }

    // The device folders in the set now.
    [[nodiscard]] std::set<fs::path> device_folders() const {
        std::set<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder() / "lumenvine-sync" / "devices")) {
            found.insert(entry.path());
        }
        return found;
    }

private:
    test::TempDir folder_{"lumenvine-bench-folder"};
    Device first_;
};

// That set joined by a second device.
struct JoinedPair {
    FilledSet set;
    Device second;

    JoinedPair() { second.join(set.folder()); }
};

void join_set_of_ten_thousand(benchmark::State& state) {
    FilledSet set;
    const std::set<fs::path> before = set.device_folders();
    for (auto _ : state) {
        state.PauseTiming();
        auto joining = std::make_unique<Device>();
        state.ResumeTiming();
        joining->join(set.folder());
        state.PauseTiming();
        joining.reset();
        // Each run joins as the second device, not after the earlier runs' devices.
        for (const fs::path& added : set.device_folders()) {
            if (!before.contains(added)) {
                fs::remove_all(added);
            }
        }
        state.ResumeTiming();
    }
}
BENCHMARK(join_set_of_ten_thousand)->Apply(bench::five_in_ms)->Iterations(3);

void import_into_new_device(benchmark::State& state) {
    const json args = import_args(skills);
    for (auto _ : state) {
        state.PauseTiming();
        auto device = std::make_unique<Device>();
        state.ResumeTiming();
        device->ask("import_data", args);
        state.PauseTiming();
        device.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(import_into_new_device)->Apply(bench::five_in_ms)->Iterations(3);

void receive_thousand_edits(benchmark::State& state) {
    JoinedPair pair;
    int edition = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pair.set.first().ask("import_data", import_args(edited, ++edition));
        pair.set.first().ask("sync_now");
        state.ResumeTiming();
        pair.second.ask("sync_now");
    }
}
BENCHMARK(receive_thousand_edits)->Apply(bench::five_in_ms)->Iterations(3);

void import_thousand_edits(benchmark::State& state) {
    Device device;
    device.ask("import_data", import_args(skills));
    int edition = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const json args = import_args(edited, ++edition);
        state.ResumeTiming();
        device.ask("import_data", args);
    }
}
BENCHMARK(import_thousand_edits)->Apply(bench::five_in_ms)->Iterations(3);

// Calls get_settings on `device` until `done`, each call timed; answers the longest, in ms.
double longest_wait(Device& device, const std::atomic<bool>& done) {
    double longest = 0;
    while (!done.load()) {
        const auto start = std::chrono::steady_clock::now();
        device.ask("get_settings");
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        longest = std::max(longest, took.count());
    }
    return longest;
}

// Each run: both devices edit 10³ skills, then the second one syncs on a thread of its own (as
// the automatic sync does) while this thread keeps calling a command.
void command_waits_during_sync(benchmark::State& state) {
    JoinedPair pair;
    int edition = 0;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pair.set.first().ask("import_data", import_args(edited, ++edition));
        pair.set.first().ask("sync_now");
        pair.second.ask("import_data", import_args(edited, ++edition));
        state.ResumeTiming();
        std::atomic<bool> done = false;
        std::thread sync([&] {
            pair.second.ask("sync_now");
            done = true;
        });
        longest = std::max(longest, longest_wait(pair.second, done));
        sync.join();
    }
    state.counters["longest_wait_ms"] = longest;
}
// The longest wait of all the runs is the figure, so the runs' greatest is reported too.
BENCHMARK(command_waits_during_sync)
    ->Apply(bench::five_in_ms)
    ->Iterations(3)
    ->ComputeStatistics("max", bench::greatest);

// The same calls for as long, with no sync beside them.
void command_waits_alone(benchmark::State& state) {
    Device device;
    device.ask("import_data", import_args(skills));
    double longest = 0;
    for (auto _ : state) {
        std::atomic<bool> done = false;
        std::thread timer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            done = true;
        });
        longest = std::max(longest, longest_wait(device, done));
        timer.join();
    }
    state.counters["longest_wait_ms"] = longest;
}
BENCHMARK(command_waits_alone)
    ->Apply(bench::five_in_ms)
    ->Iterations(3)
    ->ComputeStatistics("max", bench::greatest);

}  // namespace
}  // namespace lumenvine

BENCHMARK_MAIN();
