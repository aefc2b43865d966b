// The practice overview over ten years of daily practice on 50 skills (about 2x10^5 sessions)
// in a tree of 10,000 skills, beside a raw aggregate of the same rows by skill and day; and the
// log of one session. Prints each time and its ratio to the raw aggregate of the run.
//
//   practice_bench [google-benchmark flags]

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../repetitions.hpp"
#include "db/database.hpp"
#include "db/identity.hpp"
#include "models/export_document.hpp"
#include "support/field_cipher.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

constexpr int all_skills = 10'000;
constexpr int practised_skills = 50;
constexpr int practice_days = 3650;

// Return codes OK, DONE and ROW all count as success. Any other code prints the connection's
// message with the `what` label and ends the process, so setup never goes on after a failed step.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The tree through the import, the sessions through one raw transaction (their notes are not
// read by the figures, so an empty blob stands for each).
std::vector<std::string> make_file(const std::filesystem::path& file) {
    // The skills reach the file through write_export_document and import_data with the test
    // cipher, the same path a real import takes. Only the session rows below go in by raw SQL.
    ImportDocument records;
    const std::string now = now_timestamp();
    // One category holds all 10,000 skills.
    const std::string category = *new_uuid_v4();
    records.categories.push_back({category, "音乐", "📚", "#30b0c7", 1, now});
    std::vector<std::string> ids;
    for (int i = 0; i < all_skills; ++i) {
        ids.push_back(*new_uuid_v4());
        records.skills.push_back(
            {ids.back(), category, "技能 " + std::to_string(i), 1, 0, 5, "", now, now});
    }
    const std::string document = write_export_document(records.categories, records.skills).value();
    {
        auto db = Database::open(file).value();
        // The migrations run first, then the import of the document. If either fails, the process
        // ends.
        if (!db.finish_migrations(test::test_cipher()) ||
            !db.import_data(test::test_cipher(), document)) {
            std::fprintf(stderr, "could not make the file\n");
            std::exit(1);
        }
    }
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    // All 182,500 inserts (50 skills × 3650 days) share one transaction, so there is one commit in
    // all rather than one per row.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* stmt = nullptr;
    check(
        sqlite3_prepare_v2(db,
                           "INSERT INTO practice_sessions (id,skill_id,practiced_at,minutes,note) "
                           "VALUES (?1,?2,?3,?4,x'')",
                           -1, &stmt, nullptr),
        db, "prepare");
    // system_clock is UTC, so flooring to days gives today's UTC midnight.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    for (int day = 0; day < practice_days; ++day) {
        // With day + 1, day 0 is yesterday and day 3649 is 3650 days back, so every session lies
        // in the past.
        const std::string at = format_timestamp(TimePoint(today - std::chrono::days(day + 1)));
        for (int skill = 0; skill < practised_skills; ++skill) {
            const std::string id = *new_uuid_v4();
            // The reset lets the one prepared statement be reused with fresh bindings for each
            // row.
            sqlite3_reset(stmt);
            sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            // Only ids[0..49] get sessions. The other 9,950 skills only widen the tree.
            sqlite3_bind_text(stmt, 2, ids[static_cast<std::size_t>(skill)].c_str(), -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 3, at.c_str(), -1, SQLITE_TRANSIENT);
            // Minutes run from 10 to 59. For example, day 3 and skill 48 give 10 + 51 % 50 = 11.
            sqlite3_bind_int(stmt, 4, 10 + (day + skill) % 50);
            check(sqlite3_step(stmt), db, "insert");
        }
    }
    sqlite3_finalize(stmt);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    // The ids are returned so the log_practice benchmark can name the first skill.
    return ids;
}

// The baseline: minutes per skill and UTC day, summed by the engine.
std::int64_t raw_aggregate(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db,
                             "SELECT skill_id, substr(practiced_at, 1, 10), SUM(minutes) "
                             "FROM practice_sessions GROUP BY 1, 2",
                             -1, &stmt, nullptr),
          db, "prepare");
    std::int64_t total = 0;
    // Stepping stops at the first code other than ROW.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        total += sqlite3_column_int64(stmt, 2);
    }
    sqlite3_finalize(stmt);
    return total;
}

int run(int argc, char** argv) {
    // Initialize consumes the google-benchmark flags from argv before any setup runs.
    benchmark::Initialize(&argc, argv);
    const test::TempDir made("lumenvine-bench");
    const auto file = made.path() / "lumenvine.db";
    const std::vector<std::string> ids = make_file(file);
    std::printf("file: %d skills, %d sessions\n", all_skills, practised_skills * practice_days);
    // A second handle on the finished file, shared by the overview and log benchmarks.
    const Database db = Database::open(file).value();
    const FieldCipher& cipher = test::test_cipher();

    benchmark::RegisterBenchmark("get_practice_overview", [&](benchmark::State& state) {
        for (auto _ : state) {
            // The current time is read inside the loop, so each iteration pays for that read too.
            auto figures = db.get_practice_overview(std::chrono::minutes(60),
                                                    std::chrono::system_clock::now());
            if (!figures) {
                state.SkipWithError(figures.error().debug().c_str());
            }
            benchmark::DoNotOptimize(figures);
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("raw_aggregate", [&](benchmark::State& state) {
        // Each run of this benchmark opens its own connection, outside the timed loop.
        sqlite3* raw = nullptr;
        check(sqlite3_open(file.c_str(), &raw), raw, "open");
        for (auto _ : state) {
            benchmark::DoNotOptimize(raw_aggregate(raw));
        }
        sqlite3_close(raw);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("log_practice", [&](benchmark::State& state) {
        // Every iteration logs one more 30-minute session with a note on the first skill. The
        // table therefore grows by one row per iteration while it is measured.
        const LogPracticeRequest req{ids.front(), 30, std::nullopt, std::string("音阶")};
        for (auto _ : state) {
            auto logged = db.log_practice(cipher, req, std::chrono::system_clock::now());
            if (!logged) {
                state.SkipWithError(logged.error().debug().c_str());
            }
        }
    })->Unit(benchmark::kMillisecond);

    bench::run_beside("raw_aggregate", "vs raw");
    return 0;
}

}  // namespace
}  // namespace lumenvine

int main(int argc, char** argv) {
    return lumenvine::run(argc, argv);
}
