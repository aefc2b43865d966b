// The daily chart's call (get_progress_overview) beside a raw scan of the history it is made
// from: the same rows stepped in the table's order with their columns touched, nothing kept.
// Also the history read in time order through the join, as the overview once read it.
// Each skill has its first row from 130 days ago and two more within the last 120 days.
//
//   overview_bench [--sizes=10000,100000] [google-benchmark flags]

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../repetitions.hpp"
#include "db/database.hpp"
#include "db/identity.hpp"
#include "models/export_document.hpp"
#include "models/import_document.hpp"
#include "support/field_cipher.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

constexpr int category_count = 50;
// With the row the import writes, each skill has three: 10,000 skills make 30,000 rows.
constexpr int extra_rows_per_skill = 2;

// No join, no order: rows come back in the table's own order, the floor the others are set
// against.
constexpr std::string_view raw_history = "SELECT skill_id, level, recorded_at FROM skill_history";
// Joined to skills and sorted by time, then by id for rows of the same moment.
constexpr std::string_view joined_in_time_order =
    "SELECT h.skill_id, h.level, h.recorded_at FROM skill_history h "
    "JOIN skills s ON s.id = h.skill_id ORDER BY h.recorded_at, h.id";
// Progress and target are fixed at 0 and 5; only skill, level and time vary.
constexpr std::string_view insert_row =
    "INSERT INTO skill_history (skill_id, level, progress, target_level, recorded_at) "
    "VALUES (?1, ?2, 0, 5, ?3)";

// Any result but OK, DONE or ROW prints SQLite's message and ends the process.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Levels 1–5, progress 0, target 5 and no notes.
ImportDocument make_records(int skills) {
    ImportDocument records;
    std::mt19937 random(7);
    const std::string now = now_timestamp();
    for (int i = 0; i < category_count; ++i) {
        records.categories.push_back(
            {*new_uuid_v4(), "分类 " + std::to_string(i), "📚", "#30b0c7", i + 1, now});
    }
    for (int i = 0; i < skills; ++i) {
        records.skills.push_back({*new_uuid_v4(), records.categories[random() % category_count].id,
                                  "技能 Skill " + std::to_string(i),
                                  1 + static_cast<int>(random() % 5), 0, 5, "", now, now});
    }
    return records;
}

// The skills made 130 days ago, then two more rows per skill at random moments of the last 120
// days, written in time order as a user's edits would be.
void add_history(sqlite3* db, const ImportDocument& records) {
    std::mt19937 random(11);
    const auto now = std::chrono::system_clock::now();
    // No WHERE: every row present, those the import wrote, moves to 130 days ago. It must run
    // before the inserts below or it would move them too.
    const std::string made = "UPDATE skill_history SET recorded_at = '" +
                             format_timestamp(now - std::chrono::days(130)) + "'";
    check(sqlite3_exec(db, made.c_str(), nullptr, nullptr, nullptr), db, "made");
    std::vector<std::pair<std::string, const std::string*>> rows;
    for (const auto& skill : records.skills) {
        for (int i = 0; i < extra_rows_per_skill; ++i) {
            // Up to 120 × 86,400 = 10,368,000 seconds before now.
            const auto at = now - std::chrono::seconds(random() % (120 * 86400));
            rows.emplace_back(format_timestamp(at), &skill.id);
        }
    }
    // Sorted by timestamp text first, so the inserts go in that order.
    std::sort(rows.begin(), rows.end());
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, insert_row.data(), static_cast<int>(insert_row.size()), &stmt,
                             nullptr),
          db, "prepare");
    for (const auto& [at, id] : rows) {
        // -1 reads to the terminating zero; the id lives in `records`, which outlives the
        // statement.
        sqlite3_bind_text(stmt, 1, id->c_str(), -1, SQLITE_STATIC);
        // One edit in five changes the level; the others, the progress.
        const int level = random() % 5 == 0 ? 1 + static_cast<int>(random() % 5) : 1;
        sqlite3_bind_int(stmt, 2, level);
        sqlite3_bind_text(stmt, 3, at.c_str(), -1, SQLITE_STATIC);
        check(sqlite3_step(stmt), db, "insert");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

// Steps every row of `sql`, touching its two texts and its integer as the overview reads them.
std::size_t step_all(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr), db,
          "prepare");
    std::size_t touched = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // column_text comes before column_bytes, so the byte count is that of the text just read.
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
        touched += static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0));
        touched += static_cast<std::size_t>(sqlite3_column_int64(stmt, 1));
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, 2));
        touched += static_cast<std::size_t>(sqlite3_column_bytes(stmt, 2));
    }
    sqlite3_finalize(stmt);
    // The sum is returned so the reads cannot be dropped as unused.
    return touched;
}

// One temporary directory with, per size, the app's Database and a raw connection to the same
// file. Copying is deleted because the destructor closes the raw handles; the directory is
// declared first, so it is removed last, after both kinds of connection close.
struct Files {
    test::TempDir dir{"lumenvine-bench"};
    std::map<int, Database> dbs;
    std::map<int, sqlite3*> raw;
    Files() = default;
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    ~Files() {
        for (auto& [size, db] : raw) {
            sqlite3_close(db);
        }
    }
};

void prepare(Files& files, int skills) {
    // One file per size, for example overview-10000.db.
    const auto file = files.dir.path() / ("overview-" + std::to_string(skills) + ".db");
    auto db = Database::open(file).value();
    // The steps an unlock takes, so the file is as the app has it.
    if (const auto migrated = db.finish_migrations(test::test_cipher()); !migrated) {
        std::fprintf(stderr, "migrations: %s\n", migrated.error().debug().c_str());
        std::exit(1);
    }
    const ImportDocument records = make_records(skills);
    const std::string document = write_export_document(records.categories, records.skills).value();
    if (const auto imported = db.import_data(test::test_cipher(), document); !imported) {
        std::fprintf(stderr, "import: %s\n", imported.error().debug().c_str());
        std::exit(1);
    }
    // Opened after the import and kept open beside the Database for every benchmark.
    sqlite3* raw = nullptr;
    check(sqlite3_open(file.c_str(), &raw), raw, "open");
    add_history(raw, records);
    files.dbs.emplace(skills, std::move(db));
    files.raw.emplace(skills, raw);
}

// For --sizes=10000,100000, strtol reads 10000, stops at the comma, which is skipped, reads 100000
// and stops at the end. Only the first --sizes is taken, and it is removed from argv before
// Initialize.
std::vector<int> sizes_flag(int& argc, char** argv) {
    constexpr std::string_view flag = "--sizes=";
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with(flag)) {
            continue;
        }
        for (const char* at = argv[i] + flag.size(); *at != '\0';) {
            char* end = nullptr;
            sizes.push_back(static_cast<int>(std::strtol(at, &end, 10)));
            at = *end == ',' ? end + 1 : end;
        }
        for (int j = i; j + 1 < argc; ++j) {
            argv[j] = argv[j + 1];
        }
        --argc;
        break;
    }
    // Without the flag, or with nothing parsed, 10,000 and 100,000.
    return sizes.empty() ? std::vector<int>{10000, 100000} : sizes;
}

// The least of the repetitions' times per iteration, by name.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Unlike bench::CollectingReporter, this takes the "min" aggregate that five_in_ms adds, in
    // real time, which five_in_ms also measures; the key is the registered name, size included.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                times_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    [[nodiscard]] const std::map<std::string, double>& times() const { return times_; }

private:
    std::map<std::string, double> times_;
};

int run(int argc, char** argv) {
    const std::vector<int> sizes = sizes_flag(argc, argv);
    benchmark::Initialize(&argc, argv);
    Files files;
    for (const int skills : sizes) {
        prepare(files, skills);
        const std::string n = "/" + std::to_string(skills);
        // References to map elements stay valid as later sizes are added, so each benchmark can
        // hold its Database by reference.
        const Database& db = files.dbs.at(skills);
        sqlite3* raw = files.raw.at(skills);
        benchmark::RegisterBenchmark(("get_progress_overview" + n).c_str(), [&db](benchmark::State&
                                                                                      state) {
            for (auto _ : state) {
                const auto overview =
                    db.get_progress_overview(test::test_cipher(), std::chrono::minutes(480),
                                             std::chrono::system_clock::now());
                if (!overview) {
                    state.SkipWithError(overview.error().debug().c_str());
                }
                benchmark::DoNotOptimize(overview->daily.size());
            }
        })->Apply(bench::five_in_ms);
        benchmark::RegisterBenchmark(("raw_history_scan" + n).c_str(),
                                     [raw](benchmark::State& state) {
                                         for (auto _ : state) {
                                             benchmark::DoNotOptimize(step_all(raw, raw_history));
                                         }
                                     })
            ->Apply(bench::five_in_ms);
        benchmark::RegisterBenchmark(("joined_in_time_order" + n).c_str(), [raw](benchmark::State&
                                                                                     state) {
            for (auto _ : state) {
                benchmark::DoNotOptimize(step_all(raw, joined_in_time_order));
            }
        })->Apply(bench::five_in_ms);
    }

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& times = reporter.times();
    std::printf("\n%-34s %10s %10s\n", "operation", "ms", "vs raw");
    for (const int skills : sizes) {
        // Each size is divided by its own raw scan.
        const auto raw = times.find("raw_history_scan/" + std::to_string(skills));
        for (const auto& [name, seconds] : times) {
            // The leading slash keeps /10000 from matching names that end in /100000; a size whose
            // raw scan was filtered out prints nothing.
            if (raw == times.end() || !name.ends_with("/" + std::to_string(skills))) {
                continue;
            }
            // For example, get_progress_overview/10000 at 12 ms beside raw_history_scan/10000 at 3
            // ms prints 4.00x.
            std::printf("%-34s %10.2f %9.2fx\n", name.c_str(), seconds * 1e3,
                        seconds / raw->second);
        }
    }
    return 0;
}

}  // namespace
}  // namespace lumenvine

int main(int argc, char** argv) {
    return lumenvine::run(argc, argv);
}
