// Backups and undo at 10⁴ skills with history, each beside a baseline measured in the same run:
//   create_backup          beside copy_database_file (the file copied and flushed: the least a
//                          backup of the same bytes costs) and snapshot_only (the image alone);
//   restore_backup         beside import_same_records (the same records merged by import_data);
//   restore_deleted        of a category with 10³ skills, beside delete_category of it;
//   wipe_all_data          with the backup it keeps, beside wipe_everything (no backup, the file
//                          compacted) and create_backup above;
//   restore_wipe_recovery  (two Argon2 runs, then the restore) beside restore_backup above.
// Run: build/<dir>/bin/backup_bench

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../bench_app.hpp"
#include "../export_document.hpp"
#include "../repetitions.hpp"
#include "commands/backups.hpp"
#include "commands/dispatcher.hpp"
#include "commands/startup.hpp"
#include "db/database_image.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using bench::document;
using bench::uuid;

// An unlocked app state holding the records of `document`, in a temporary directory.
class Filled {
public:
    explicit Filled(const std::string& doc) : app_("bench") {
        call("import_data", json{{"document", doc}}.dump());
        add_history();
    }

    std::string call(std::string_view command, std::string_view args = "{}") {
        return app_.call(command, args);
    }

    AppState& state() { return app_.state(); }
    [[nodiscard]] fs::path dir() const { return app_.dir(); }

private:
    // Two earlier states per skill besides the imported one: three history rows each.
    void add_history() {
        sqlite3* db = nullptr;
        sqlite3_open((app_.dir() / "lumenvine.db").c_str(), &db);
        sqlite3_busy_timeout(db, 5000);
        for (const char* day : {"2026-01-10", "2026-01-20"}) {
            const std::string sql =
                "INSERT INTO skill_history (skill_id, level, progress, target_level, recorded_at) "
                "SELECT id, 1, 0, 5, '" +
                std::string(day) + "T00:00:00+00:00' FROM skills";
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
    }

    bench::BenchApp app_;
};

const std::string& ten_thousand() {
    static const std::string doc = document(50, 10'000);
    return doc;
}

void copy_database_file(benchmark::State& state) {
    Filled filled(ten_thousand());
    const fs::path from = filled.dir() / "lumenvine.db";
    const fs::path to = filled.dir() / "copy.db";
    for (auto _ : state) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        const int fd = ::open(to.c_str(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(to));
}
BENCHMARK(copy_database_file)->Apply(bench::five_in_ms);

void snapshot_only(benchmark::State& state) {
    Filled filled(ten_thousand());
    for (auto _ : state) {
        auto image = take_database_image(filled.dir() / "lumenvine.db");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(snapshot_only)->Apply(bench::five_in_ms);

void create_backup_bench(benchmark::State& state) {
    Filled filled(ten_thousand());
    for (auto _ : state) {
        filled.call("create_backup");
    }
}
BENCHMARK(create_backup_bench)->Apply(bench::five_in_ms);

void import_same_records(benchmark::State& state) {
    Filled filled(ten_thousand());
    const std::string args = json{{"document", ten_thousand()}}.dump();
    for (auto _ : state) {
        filled.call("import_data", args);
    }
}
BENCHMARK(import_same_records)->Apply(bench::five_in_ms);

// The whole command: it opens the file, makes the backup of the current state first, then
// replaces every record in one transaction.
void restore_backup_bench(benchmark::State& state) {
    Filled filled(ten_thousand());
    const std::string id = json::parse(filled.call("create_backup"))["id"];
    const std::string args = json{{"id", id}}.dump();
    for (auto _ : state) {
        filled.call("restore_backup", args);
    }
}
BENCHMARK(restore_backup_bench)->Apply(bench::five_in_ms);

// One category with 10³ skills: deleted, then brought back.
void delete_category_bench(benchmark::State& state) {
    Filled filled(document(1, 1000));
    const std::string args = json{{"id", uuid(0)}}.dump();
    for (auto _ : state) {
        filled.call("delete_category", args);
        state.PauseTiming();
        filled.call("restore_deleted", args);
        state.ResumeTiming();
    }
}
BENCHMARK(delete_category_bench)->Apply(bench::five_in_ms);

void restore_deleted_bench(benchmark::State& state) {
    Filled filled(document(1, 1000));
    const std::string args = json{{"id", uuid(0)}}.dump();
    for (auto _ : state) {
        state.PauseTiming();
        filled.call("delete_category", args);
        state.ResumeTiming();
        filled.call("restore_deleted", args);
    }
}
BENCHMARK(restore_deleted_bench)->Apply(bench::five_in_ms);

// The records put back after each wipe, outside the timing: the password set again, then the
// same import.
void refill(Filled& filled) {
    filled.call("setup_master_password", R"({"password":"bench"})");
    filled.call("import_data", json{{"document", ten_thousand()}}.dump());
}

void wipe_all_data_bench(benchmark::State& state) {
    Filled filled(ten_thousand());
    for (auto _ : state) {
        filled.call("wipe_all_data");
        state.PauseTiming();
        refill(filled);
        state.ResumeTiming();
    }
}
BENCHMARK(wipe_all_data_bench)->Apply(bench::five_in_ms);

void wipe_everything_bench(benchmark::State& state) {
    Filled filled(ten_thousand());
    for (auto _ : state) {
        filled.call("wipe_everything", R"({"password":"bench"})");
        state.PauseTiming();
        refill(filled);
        state.ResumeTiming();
    }
}
BENCHMARK(wipe_everything_bench)->Apply(bench::five_in_ms);

void restore_wipe_recovery_bench(benchmark::State& state) {
    Filled filled(ten_thousand());
    for (auto _ : state) {
        state.PauseTiming();
        filled.call("wipe_all_data");
        state.ResumeTiming();
        filled.call("restore_wipe_recovery", R"({"password":"bench"})");
    }
}
BENCHMARK(restore_wipe_recovery_bench)->Apply(bench::five_in_ms);

}  // namespace
}  // namespace lumenvine

BENCHMARK_MAIN();
