// set_requirements on a tree of 100,000 skills and about 200,000 edges (each skill requires the
// one before it and the one at half its index), beside get_requirements, the read of every edge
// the cycle check starts from. Prints each time and its ratio to that read in the same run.
//
//   requirements_bench [--skills=100000] [google-benchmark flags]

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "../repetitions.hpp"
#include "db/database.hpp"
#include "db/identity.hpp"
#include "db/requirements_sql.hpp"
#include "models/export_document.hpp"
#include "support/field_cipher.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The edges go in by the table's own insert on a connection of their own, in one transaction:
// set_requirements one skill at a time would check the growing tree 100,000 times.
void insert_edges(const std::filesystem::path& file, const std::vector<std::string>& ids) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql::requirements::insert.data(),
                             static_cast<int>(sql::requirements::insert.size()), &stmt, nullptr),
          db, "prepare");
    const auto add = [&](const std::string& from, const std::string& to, int level) {
        sqlite3_reset(stmt);
        sqlite3_bind_text(stmt, 1, from.data(), static_cast<int>(from.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, to.data(), static_cast<int>(to.size()), SQLITE_STATIC);
        sqlite3_bind_int(stmt, 3, level);
        check(sqlite3_step(stmt), db, "insert");
    };
    for (std::size_t i = 1; i < ids.size(); ++i) {
        add(ids[i], ids[i - 1], 1);
        if (i >= 4) {
            add(ids[i], ids[i / 2], 2);
        }
    }
    sqlite3_finalize(stmt);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

std::vector<std::string> make_file(const std::filesystem::path& file, int skills) {
    ImportDocument records;
    const std::string now = now_timestamp();
    const std::string category = *new_uuid_v4();
    records.categories.push_back({category, "编程 Programming", "📚", "#30b0c7", 1, now});
    std::vector<std::string> ids;
    for (int i = 0; i < skills; ++i) {
        ids.push_back(*new_uuid_v4());
        records.skills.push_back(
            {ids.back(), category, "技能 Skill " + std::to_string(i), 1, 0, 5, "", now, now});
    }
    const std::string document = write_export_document(records.categories, records.skills).value();
    {
        auto db = Database::open(file).value();
        if (!db.finish_migrations(test::test_cipher()) ||
            !db.import_data(test::test_cipher(), document)) {
            std::fprintf(stderr, "could not make the file\n");
            std::exit(1);
        }
    }
    insert_edges(file, ids);
    return ids;
}

int run(int argc, char** argv) {
    const int skills = bench::skills_flag(argc, argv, 100000);
    benchmark::Initialize(&argc, argv);
    const test::TempDir made("lumenvine-bench");
    const auto file = made.path() / "lumenvine.db";
    const std::vector<std::string> ids = make_file(file, skills);
    const Database db = Database::open(file).value();
    const std::size_t edges = db.get_requirements().value().size();
    std::printf("file: %d skills, %zu edges\n", skills, edges);

    const auto timed = [&](const char* name, auto&& operation) {
        benchmark::RegisterBenchmark(name, [&, operation](benchmark::State& state) {
            for (auto _ : state) {
                operation(state);
            }
        })->Unit(benchmark::kMillisecond);
    };
    timed("get_requirements", [&](benchmark::State& state) {
        if (!db.get_requirements()) {
            state.SkipWithError("get_requirements failed");
        }
    });
    // The newest skill's list again: the check walks every skill before it and finds no cycle.
    const SetRequirementsRequest same{ids.back(),
                                      {{ids[ids.size() - 2], 1}, {ids[(ids.size() - 1) / 2], 2}}};
    timed("set_accepted", [&](benchmark::State& state) {
        if (!db.set_requirements(test::test_cipher(), same)) {
            state.SkipWithError("the same list was refused");
        }
    });
    // The first skill requiring the newest: a cycle through the whole tree, refused with names.
    const SetRequirementsRequest closing{ids.front(), {{ids.back(), 1}}};
    timed("set_refused_cycle", [&](benchmark::State& state) {
        if (db.set_requirements(test::test_cipher(), closing)) {
            state.SkipWithError("the cycle was taken");
        }
    });

    bench::run_beside("get_requirements", "vs read");
    return 0;
}

}  // namespace
}  // namespace lumenvine

int main(int argc, char** argv) {
    return lumenvine::run(argc, argv);
}
