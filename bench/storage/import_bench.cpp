// Import of an export document of 10,000 skills (about 3 MB) into an empty file, beside the raw
// inserts of the same rows into the same schema in one transaction: no reading, no checking,
// no history. Also the reading and checking alone. Prints each time and its ratio to the raw
// inserts of the same run.
//
//   import_bench [--skills=10000] [google-benchmark flags]

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../repetitions.hpp"
#include "db/database.hpp"
#include "db/identity.hpp"
#include "db/sql.hpp"
#include "models/export_document.hpp"
#include "models/import_document.hpp"
#include "support/field_cipher.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

// Skills are spread over 50 categories by the seeded generator.
constexpr int category_count = 50;

// OK, DONE and ROW all pass, since it checks exec, prepare and step alike; any other code prints
// SQLite's message and ends the process.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

ImportDocument make_records(int skills) {
    ImportDocument records;
    // A fixed seed gives the same category choices, numbers and notes each run; only the ids and
    // timestamps differ.
    std::mt19937 random(7);
    const std::string now = now_timestamp();
    for (int i = 0; i < category_count; ++i) {
        records.categories.push_back(
            {*new_uuid_v4(), "分类 " + std::to_string(i), "📚", "#30b0c7", i + 1, now});
    }
    // An empty note, one with non-ASCII text and one with quotes and a newline, so writing and
    // reading the document meet each.
    const std::vector<std::string> notes = {"", "每天练习 30 分钟 🎯",
                                            "Read \"The Book\" chapters 1-4,\nthen the exercises."};
    for (int i = 0; i < skills; ++i) {
        // The three numbers fall in 0–9, 0–100 and 5–9.
        records.skills.push_back({*new_uuid_v4(), records.categories[random() % category_count].id,
                                  "技能 Skill " + std::to_string(i),
                                  static_cast<int>(random() % 10), static_cast<int>(random() % 101),
                                  5 + static_cast<int>(random() % 5),
                                  notes[random() % notes.size()], now, now_timestamp()});
    }
    return records;
}

// The baseline: the same rows straight into the tables, with one prepared statement each.
void raw_inserts(sqlite3* db, const ImportDocument& records) {
    // One transaction around every row, so there is a single commit.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* stmt = nullptr;
    // One prepared statement per table, reset after each row and bound afresh.
    check(sqlite3_prepare_v2(db, sql::create_category.data(),
                             static_cast<int>(sql::create_category.size()), &stmt, nullptr),
          db, "prepare");
    for (const auto& c : records.categories) {
        // SQLITE_STATIC is enough: the strings live in `records`, which outlives every step.
        sqlite3_bind_text(stmt, 1, c.id.data(), static_cast<int>(c.id.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, c.name.data(), static_cast<int>(c.name.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, c.icon.data(), static_cast<int>(c.icon.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 4, c.color.data(), static_cast<int>(c.color.size()), SQLITE_STATIC);
        sqlite3_bind_int(stmt, 5, c.sort_order);
        sqlite3_bind_text(stmt, 6, c.created_at.data(), static_cast<int>(c.created_at.size()),
                          SQLITE_STATIC);
        check(sqlite3_step(stmt), db, "insert category");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    // Categories go in first, since each skill names its category by id and the connection has run
    // sql::foreign_keys.
    check(sqlite3_prepare_v2(db, sql::create_skill.data(),
                             static_cast<int>(sql::create_skill.size()), &stmt, nullptr),
          db, "prepare");
    for (const auto& s : records.skills) {
        const auto text = [&](int index, const std::string& value) {
            sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()),
                              SQLITE_STATIC);
        };
        text(1, s.id);
        text(2, s.category_id);
        text(3, s.name);
        sqlite3_bind_int(stmt, 4, s.level);
        sqlite3_bind_int(stmt, 5, s.progress);
        sqlite3_bind_int(stmt, 6, s.target_level);
        text(7, s.notes);
        text(8, s.started_at);
        text(9, s.updated_at);
        check(sqlite3_step(stmt), db, "insert skill");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

using bench::CollectingReporter;

int run(int argc, char** argv) {
    // --skills is taken out before Initialize reads the remaining flags.
    const int skills = bench::skills_flag(argc, argv, 10000);
    benchmark::Initialize(&argc, argv);
    // Built once, outside any timing, and shared by reference with all three benchmarks, which run
    // before `run` returns.
    const ImportDocument records = make_records(skills);
    const std::string document = write_export_document(records.categories, records.skills).value();
    std::printf("document: %d categories, %d skills, %zu bytes\n", category_count, skills,
                document.size());

    // Each iteration starts from a new empty file; only the writing itself is timed, not the
    // set-up or the closing (which checkpoints the log into the file).
    benchmark::RegisterBenchmark("import_data", [&](benchmark::State& state) {
        for (auto _ : state) {
            state.PauseTiming();
            // Optionals so the database can be closed before its directory is removed, both
            // untimed.
            std::optional<test::TempDir> dir(std::in_place, "lumenvine-bench");
            std::optional<Database> db(Database::open(dir->path() / "lumenvine.db").value());
            state.ResumeTiming();
            const auto counts = db->import_data(test::test_cipher(), document);
            state.PauseTiming();
            if (!counts) {
                state.SkipWithError(counts.error().debug().c_str());
            }
            db.reset();
            dir.reset();
            state.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("raw_inserts", [&](benchmark::State& state) {
        for (auto _ : state) {
            state.PauseTiming();
            std::optional<test::TempDir> dir(std::in_place, "lumenvine-bench");
            const auto file = dir->path() / "lumenvine.db";
            { auto schema = Database::open(file).value(); }
            sqlite3* db = nullptr;
            check(sqlite3_open(file.c_str(), &db), db, "open");
            // The journal and foreign-key settings are per connection, so this one sets them
            // itself.
            check(sqlite3_exec(db, sql::wal_journal.data(), nullptr, nullptr, nullptr), db, "wal");
            check(sqlite3_exec(db, sql::foreign_keys.data(), nullptr, nullptr, nullptr), db,
                  "pragmas");
            state.ResumeTiming();
            raw_inserts(db, records);
            state.PauseTiming();
            sqlite3_close(db);
            dir.reset();
            state.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("check_only", [&](benchmark::State& state) {
        for (auto _ : state) {
            // No file at all: the whole loop is timed, and the result is kept alive through
            // DoNotOptimize.
            const auto checked = read_import_document(document, {});
            benchmark::DoNotOptimize(checked->skills.size());
        }
    })->Unit(benchmark::kMillisecond);

    CollectingReporter reporter;
    // Each name keeps its least CPU time per iteration; the paused set-up is not in it.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& times = reporter.times();
    const auto raw = times.find("raw_inserts");
    // With raw_inserts filtered out there is nothing to divide by, so no table.
    if (raw == times.end()) {
        return 0;
    }
    std::printf("\n%-12s %14s %10s\n", "operation", "CPU ms", "vs raw");
    for (const auto& [name, seconds] : times) {
        // Each figure over raw_inserts': an import of 300 ms beside 100 ms of raw inserts prints
        // 3.00x.
        std::printf("%-12s %14.1f %9.2fx\n", name.c_str(), seconds * 1e3, seconds / raw->second);
    }
    return 0;
}

}  // namespace
}  // namespace lumenvine

int main(int argc, char** argv) {
    return lumenvine::run(argc, argv);
}
