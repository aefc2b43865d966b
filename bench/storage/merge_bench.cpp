// A merge of a category of 10,000 skills into another, and a move of the same skills by id,
// beside the raw statements that move the same rows on the same file in one transaction (no
// checks, nothing kept for undo). Prints each time and its ratio to the raw move of the run.
//
//   merge_bench [--skills=10000] [google-benchmark flags]

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../repetitions.hpp"
#include "db/database.hpp"
#include "db/identity.hpp"
#include "db/sql.hpp"
#include "models/export_document.hpp"
#include "support/field_cipher.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

// Any result but OK, DONE or ROW prints SQLite's message and ends the process.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Two categories, every skill in the first.
struct Tree {
    // `from` holds every skill and `into` none; skill_ids keeps their ids in creation order.
    std::string from;
    std::string into;
    std::vector<std::string> skill_ids;
};

// Both categories share name, icon and colour and differ only in id and sort order. Levels cycle
// 1–5, progress runs i % 101 and every tenth skill has a note.
Tree make_file(const std::filesystem::path& file, int skills) {
    ImportDocument records;
    const std::string now = now_timestamp();
    Tree tree{*new_uuid_v4(), *new_uuid_v4(), {}};
    records.categories.push_back({tree.from, "烹饪 Cooking", "📚", "#30b0c7", 1, now});
    records.categories.push_back({tree.into, "烹饪 Cooking", "📚", "#30b0c7", 2, now});
    for (int i = 0; i < skills; ++i) {
        tree.skill_ids.push_back(*new_uuid_v4());
        records.skills.push_back({tree.skill_ids.back(), tree.from,
                                  "技能 Skill " + std::to_string(i), 1 + i % 5, i % 101, 5,
                                  i % 10 == 0 ? "每天练习 30 分钟" : "", now, now});
    }
    const std::string document = write_export_document(records.categories, records.skills).value();
    auto db = Database::open(file).value();
    // The file goes through the app's migrations, then the import; failing either ends the
    // process.
    if (!db.finish_migrations(test::test_cipher()) ||
        !db.import_data(test::test_cipher(), document)) {
        std::fprintf(stderr, "could not make the file\n");
        std::exit(1);
    }
    // db closes as this returns, before any copy is made: the copies take only lumenvine.db.
    return tree;
}

// The baseline: the rows moved by one statement in one transaction.
void raw_move(sqlite3* db, const Tree& tree) {
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql::move_category_skills.data(),
                             static_cast<int>(sql::move_category_skills.size()), &stmt, nullptr),
          db, "prepare");
    const std::string now = now_timestamp();
    // Bound in order: the source category, the target and the time of the move; all three strings
    // outlive the step, so SQLITE_STATIC holds.
    sqlite3_bind_text(stmt, 1, tree.from.data(), static_cast<int>(tree.from.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, tree.into.data(), static_cast<int>(tree.into.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, now.data(), static_cast<int>(now.size()), SQLITE_STATIC);
    check(sqlite3_step(stmt), db, "move");
    sqlite3_finalize(stmt);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

int run(int argc, char** argv) {
    const int skills = bench::skills_flag(argc, argv, 10000);
    benchmark::Initialize(&argc, argv);
    // Holds the original file for every iteration of every benchmark, until run returns.
    const test::TempDir made("lumenvine-bench");
    const auto original = made.path() / "lumenvine.db";
    const Tree tree = make_file(original, skills);
    std::printf("file: 2 categories, %d skills in one\n", skills);

    // Each iteration works on a fresh copy of the file; only the writing itself is timed.
    const auto timed = [&](const char* name, auto&& write) {
        // `write` is captured by value because the lambda handed to `timed` is a temporary gone
        // once timed returns; `original` is captured by reference and lives in run.
        benchmark::RegisterBenchmark(name, [&, write](benchmark::State& state) {
            for (auto _ : state) {
                state.PauseTiming();
                std::optional<test::TempDir> dir(std::in_place, "lumenvine-bench");
                const auto file = dir->path() / "lumenvine.db";
                // A fresh copy each time: after one merge `from` would be empty and later
                // iterations would move nothing.
                std::filesystem::copy_file(original, file);
                state.ResumeTiming();
                write(state, file);
                state.PauseTiming();
                dir.reset();
                state.ResumeTiming();
            }
        })->Unit(benchmark::kMillisecond);
    };
    // Wraps an operation on Database so only the operation is timed; opening and closing are not.
    const auto on_database = [&](auto&& operation) {
        return [&, operation](benchmark::State& state, const std::filesystem::path& file) {
            state.PauseTiming();
            std::optional<Database> db(Database::open(file).value());
            state.ResumeTiming();
            const Status done = operation(*db);
            state.PauseTiming();
            if (!done) {
                // A failed operation marks the benchmark with the error's text.
                state.SkipWithError(done.error().debug().c_str());
            }
            db.reset();
            state.ResumeTiming();
        };
    };
    timed("merge_categories", on_database([&](const Database& db) {
              return db.merge_categories(tree.from, tree.into);
          }));
    timed("move_skills", on_database([&](const Database& db) {
              // All ids at once, the same rows the merge moves.
              return db.move_skills(tree.skill_ids, tree.into);
          }));
    timed("raw_move", [&](benchmark::State& state, const std::filesystem::path& file) {
        state.PauseTiming();
        sqlite3* db = nullptr;
        check(sqlite3_open(file.c_str(), &db), db, "open");
        state.ResumeTiming();
        raw_move(db, tree);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    });

    // For example, merge_categories at 40 ms beside raw_move at 8 ms prints 5.00x.
    bench::run_beside("raw_move", "vs raw");
    return 0;
}

}  // namespace
}  // namespace lumenvine

int main(int argc, char** argv) {
    return lumenvine::run(argc, argv);
}
