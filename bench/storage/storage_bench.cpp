// Storage reads against a raw-SQLite baseline that steps the same statements and touches the
// same columns without building records or JSON. Prints each operation's time and its ratio.
//
//   storage_bench [--sizes=1000,10000,100000] [google-benchmark flags]
//
// With --benchmark_repetitions=N the table shows the fastest repetition of each. The figures are
// meant for the default allocator settings (no GLIBC_TUNABLES). get_skills_command is the whole
// command (dispatch, gate, JSON answer); get_dashboard is also shown on the same files without
// the skills_by_category index, and the query plans of both cases are printed first.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../repetitions.hpp"
#include "commands/dispatcher.hpp"
#include "commands/session.hpp"
#include "db/database.hpp"
#include "db/identity.hpp"
#include "db/sql.hpp"
#include "support/field_cipher.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

constexpr int category_count = 50;

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const std::filesystem::path& file) {
        check(sqlite3_open(file.c_str(), &db), db, "open");
    }
    ~Raw() { sqlite3_close(db); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
};

// The session's cipher of the benches' fixed data key, as the dispatcher makes it.
const FieldCipher& bench_cipher() {
    static const FieldCipher cipher = field_cipher(test::test_data_key()).value();
    return cipher;
}

// The baseline: the same rows with their texts plain, in tables of their own, read in the order
// and through the index the list used when names were plain.
constexpr const char* plain_tables =
    "CREATE TABLE plain_categories AS SELECT * FROM skill_categories WHERE 0;"
    "CREATE TABLE plain_skills AS SELECT * FROM skills WHERE 0;"
    "CREATE INDEX plain_by_category ON plain_skills(category_id, name, level, id);";
constexpr std::string_view plain_categories =
    "SELECT id,name,icon,color,sort_order,created_at FROM plain_categories ORDER BY sort_order";
constexpr std::string_view plain_skills =
    "SELECT id,category_id,name,level,progress,target_level,notes,started_at,updated_at "
    "FROM plain_skills ORDER BY category_id, name";
// Every text of every row, in stored order (the integrity report's scan).
constexpr std::string_view plain_category_texts = "SELECT id,name,icon,color FROM plain_categories";
constexpr std::string_view plain_skill_texts = "SELECT id,category_id,name,notes FROM plain_skills";
constexpr std::string_view plain_category_stats =
    "SELECT c.name, COUNT(s.id), COALESCE(AVG(s.level), 0) FROM plain_categories c "
    "LEFT JOIN plain_skills s ON s.category_id = c.id GROUP BY c.id ORDER BY c.sort_order";
constexpr std::string_view insert_plain_skill =
    "INSERT INTO plain_skills (id,category_id,name,level,progress,target_level,notes,started_at,"
    "updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)";

void bind_sealed(sqlite3_stmt* stmt, int index, std::string_view id, std::string_view column,
                 std::string_view text) {
    const auto sealed = bench_cipher().seal({sql::skills_table, id, column}, text).value();
    sqlite3_bind_blob(stmt, index, sealed.data(), static_cast<int>(sealed.size()),
                      SQLITE_TRANSIENT);
}

// Fills a fresh file with `skills` skills spread over the categories, in one transaction
// (creating them one by one through Database would mostly measure fsync), and the plain copy.
void populate(const Database& db, const std::filesystem::path& file, int skills) {
    std::vector<std::string> categories;
    for (int i = 0; i < category_count; ++i) {
        const auto name = (i % 2 == 0 ? "分类 " : "Category ") + std::to_string(i);
        categories.push_back(
            db.create_category(bench_cipher(), {name, std::nullopt, std::nullopt})->id);
    }
    Raw raw(file);
    check(sqlite3_exec(raw.db, plain_tables, nullptr, nullptr, nullptr), raw.db, "plain tables");
    check(sqlite3_exec(raw.db, "BEGIN", nullptr, nullptr, nullptr), raw.db, "begin");
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(raw.db, sql::create_skill.data(),
                             static_cast<int>(sql::create_skill.size()), &stmt, nullptr),
          raw.db, "prepare");
    sqlite3_stmt* plain = nullptr;
    check(sqlite3_prepare_v2(raw.db, insert_plain_skill.data(),
                             static_cast<int>(insert_plain_skill.size()), &plain, nullptr),
          raw.db, "prepare plain");
    std::mt19937 random(42);
    const std::vector<std::string> words = {"Rust",  "C++",  "吉他",  "Piano", "摄影", "Go",
                                            "Swift", "烹饪", "Chess", "写作",  "SQL",  "日语"};
    const std::vector<std::string> notes = {
        "", "每天练习 30 分钟", "Read \"The Book\" chapters 1-4\nthen exercises",
        "Focus: fundamentals, scales, and sight-reading; review weekly 🎯"};
    for (int i = 0; i < skills; ++i) {
        const std::string id = *new_uuid_v4();
        const std::string& category = categories[random() % categories.size()];
        const std::string name = words[random() % words.size()] + " " + std::to_string(i);
        const std::string& note = notes[random() % notes.size()];
        const std::string now = now_timestamp();
        const int level = static_cast<int>(random() % 10);
        const int progress = static_cast<int>(random() % 101);
        const int target = static_cast<int>(random() % 10);
        for (sqlite3_stmt* insert : {stmt, plain}) {
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, category.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 4, level);
            sqlite3_bind_int(insert, 5, progress);
            sqlite3_bind_int(insert, 6, target);
            sqlite3_bind_text(insert, 8, now.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 9, now.c_str(), -1, SQLITE_TRANSIENT);
        }
        bind_sealed(stmt, 3, id, "name", name);
        bind_sealed(stmt, 7, id, "notes", note);
        sqlite3_bind_text(plain, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(plain, 7, note.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(stmt), raw.db, "insert");
        check(sqlite3_step(plain), raw.db, "insert plain");
        sqlite3_reset(stmt);
        sqlite3_reset(plain);
    }
    sqlite3_finalize(stmt);
    sqlite3_finalize(plain);
    check(
        sqlite3_exec(raw.db, "INSERT INTO plain_categories SELECT * FROM skill_categories; COMMIT",
                     nullptr, nullptr, nullptr),
        raw.db, "commit");
}

// Prepares `sql` afresh, steps every row and touches every column as its type says
// ('t' text, 'i' integer, 'd' double), as the storage layer does, but keeps nothing.
std::size_t raw_read(sqlite3* db, std::string_view sql, std::string_view types) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr), db,
          "prepare");
    std::size_t touched = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < static_cast<int>(types.size()); ++i) {
            const int type = sqlite3_column_type(stmt, i);
            switch (types[static_cast<std::size_t>(i)]) {
                case 't':
                    benchmark::DoNotOptimize(sqlite3_column_text(stmt, i));
                    touched += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
                    break;
                case 'i':
                    touched += static_cast<std::size_t>(sqlite3_column_int64(stmt, i)) +
                               static_cast<std::size_t>(type);
                    break;
                default:
                    benchmark::DoNotOptimize(sqlite3_column_double(stmt, i));
                    break;
            }
        }
    }
    sqlite3_finalize(stmt);
    return touched;
}

// The state is unlocked, so that commands run through the dispatcher as the page calls them.
struct Fixture {
    mutable AppState state;
    const Database& db;
    Raw raw;
    Fixture(Database database, const std::filesystem::path& file)
        : state(std::move(database)), db(state.db), raw(file) {
        state.data_key.store(test::test_data_key());
    }
};

// The query plan of a statement, one line per step.
void print_plan(sqlite3* db, std::string_view sql) {
    const std::string text = "EXPLAIN QUERY PLAN " + std::string(sql);
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, text.c_str(), -1, &stmt, nullptr), db, "plan");
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::printf("    %s\n", reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
    }
    sqlite3_finalize(stmt);
}

constexpr const char* drop_index = "DROP INDEX skills_by_category_level";

// Plans of the dashboard's per-category join and the skill list, without and with the index.
void print_plans(sqlite3* db) {
    for (const bool indexed : {false, true}) {
        check(sqlite3_exec(db, indexed ? std::string(sql::indexes).c_str() : drop_index, nullptr,
                           nullptr, nullptr),
              db, "index");
        std::printf("%s the skills_by_category index:\n  category_stats\n",
                    indexed ? "with the" : "without the");
        print_plan(db, sql::category_stats);
        std::printf("  get_skills\n");
        print_plan(db, sql::get_skills);
    }
}

struct Operation {
    std::string name;
    std::size_t (*storage)(const Fixture&);
    std::size_t (*raw)(const Fixture&);
};

using bench::CollectingReporter;

std::vector<int> parse_sizes(int& argc, char** argv) {
    std::vector<int> sizes = {1000, 10000, 100000};
    constexpr std::string_view flag = "--sizes=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, flag.size()) != flag) {
            continue;
        }
        sizes.clear();
        std::string list(arg.substr(flag.size()));
        for (std::size_t start = 0; start < list.size();) {
            const std::size_t end = std::min(list.find(',', start), list.size());
            sizes.push_back(std::stoi(list.substr(start, end - start)));
            start = end + 1;
        }
        for (int j = i; j + 1 < argc; ++j) {
            argv[j] = argv[j + 1];
        }
        --argc;
        break;
    }
    return sizes;
}

int run(int argc, char** argv) {
    const std::vector<int> sizes = parse_sizes(argc, argv);
    benchmark::Initialize(&argc, argv);

    // Declared first, so they outlive the databases opened in them.
    std::deque<test::TempDir> dirs;
    std::vector<std::unique_ptr<Fixture>> fixtures;
    for (const int size : sizes) {
        const auto& dir = dirs.emplace_back("lumenvine-bench").path();
        auto opened = Database::open(dir / "lumenvine.db");
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().debug().c_str());
            return 1;
        }
        populate(*opened, dir / "lumenvine.db", size);
        // Raw is pinned in place, so the fixture is built where it will live.
        fixtures.push_back(std::make_unique<Fixture>(std::move(*opened), dir / "lumenvine.db"));
    }

    const std::vector<Operation> operations = {
        {"get_categories",
         [](const Fixture& f) { return f.db.get_categories(bench_cipher())->size(); },
         [](const Fixture& f) { return raw_read(f.raw.db, plain_categories, "ttttit"); }},
        {"get_skills", [](const Fixture& f) { return f.db.get_skills(bench_cipher())->size(); },
         [](const Fixture& f) { return raw_read(f.raw.db, plain_skills, "tttiiittt"); }},
        // The command as the page calls it: dispatch, gate, the list and its JSON answer.
        {"get_skills_command",
         [](const Fixture& f) { return dispatch(f.state, "get_skills", "{}").json.size(); },
         [](const Fixture& f) { return raw_read(f.raw.db, plain_skills, "tttiiittt"); }},
        {"get_dashboard",
         [](const Fixture& f) { return f.db.get_dashboard(bench_cipher())->category_stats.size(); },
         [](const Fixture& f) {
             return raw_read(f.raw.db, sql::count_skills, "i") +
                    raw_read(f.raw.db, sql::count_categories, "i") +
                    raw_read(f.raw.db, sql::avg_level, "d") +
                    raw_read(f.raw.db, sql::count_mastered, "i") +
                    raw_read(f.raw.db, plain_category_stats, "tid");
         }},
        // The scan each unlock and each notice of the page makes: every sealed value opened.
        {"get_integrity_report",
         [](const Fixture& f) { return f.db.get_integrity_report(bench_cipher())->size(); },
         [](const Fixture& f) {
             return raw_read(f.raw.db, plain_category_texts, "tttt") +
                    raw_read(f.raw.db, plain_skill_texts, "tttt");
         }},
        {"export_data", [](const Fixture& f) { return f.db.export_data(bench_cipher())->size(); },
         [](const Fixture& f) {
             return raw_read(f.raw.db, plain_categories, "ttttit") +
                    raw_read(f.raw.db, plain_skills, "tttiiittt");
         }},
    };
    for (const Operation& op : operations) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const Fixture* fixture = fixtures[i].get();
            const std::string suffix = std::string(1, '/').append(std::to_string(sizes[i]));
            for (const bool raw : {false, true}) {
                const auto body = raw ? op.raw : op.storage;
                benchmark::RegisterBenchmark(
                    std::string(raw ? "raw_" : "").append(op.name).append(suffix).c_str(),
                    [body, fixture](benchmark::State& state) {
                        for (auto _ : state) {
                            benchmark::DoNotOptimize(body(*fixture));
                        }
                    })
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }

    // The dashboard as files made before the index ran it; the index is put back afterwards.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Fixture* fixture = fixtures[i].get();
        benchmark::RegisterBenchmark(
            ("get_dashboard_without_index/" + std::to_string(sizes[i])).c_str(),
            [fixture](benchmark::State& state) {
                check(sqlite3_exec(fixture->raw.db, drop_index, nullptr, nullptr, nullptr),
                      fixture->raw.db, "drop index");
                for (auto _ : state) {
                    benchmark::DoNotOptimize(
                        fixture->db.get_dashboard(bench_cipher())->category_stats.size());
                }
                check(sqlite3_exec(fixture->raw.db, std::string(sql::indexes).c_str(), nullptr,
                                   nullptr, nullptr),
                      fixture->raw.db, "create index");
            })
            ->Unit(benchmark::kMicrosecond);
    }
    print_plans(fixtures.back()->raw.db);

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-20s %8s %14s %14s %7s\n", "operation", "skills", "storage CPU us",
                "raw CPU us", "ratio");
    for (const Operation& op : operations) {
        for (const int size : sizes) {
            const std::string suffix = std::string(1, '/').append(std::to_string(size));
            const auto storage = reporter.times().find(op.name + suffix);
            const auto raw =
                reporter.times().find(std::string("raw_").append(op.name).append(suffix));
            if (storage == reporter.times().end() || raw == reporter.times().end()) {
                continue;  // filtered out
            }
            std::printf("%-20s %8d %14.1f %14.1f %6.2fx\n", op.name.c_str(), size,
                        storage->second * 1e6, raw->second * 1e6, storage->second / raw->second);
        }
    }
    std::printf("\n%-20s %8s %14s %14s %7s\n", "get_dashboard", "skills", "index CPU us",
                "no index CPU us", "ratio");
    for (const int size : sizes) {
        const std::string suffix = std::string(1, '/').append(std::to_string(size));
        const auto with = reporter.times().find("get_dashboard" + suffix);
        const auto without = reporter.times().find("get_dashboard_without_index" + suffix);
        if (with == reporter.times().end() || without == reporter.times().end()) {
            continue;
        }
        std::printf("%-20s %8d %14.1f %14.1f %6.2fx\n", "", size, with->second * 1e6,
                    without->second * 1e6, with->second / without->second);
    }
    return 0;
}

}  // namespace
}  // namespace lumenvine

int main(int argc, char** argv) {
    return lumenvine::run(argc, argv);
}
