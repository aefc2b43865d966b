// The move of every sealed value to a new data key (a password change, without Argon2 and the
// backup before it) against the first sealing of a plain file of the same size: both open each
// row's texts, seal them and write the rows in one transaction, then compact the file. Prints
// the wall time of each and their ratio.
//
//   rekey_bench [--sizes=10000,100000] [google-benchmark flags]

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../repetitions.hpp"
#include "commands/session.hpp"
#include "crypto/random.hpp"
#include "db/database.hpp"
#include "db/identity.hpp"
#include "db/sql.hpp"
#include "support/field_cipher.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;

constexpr int category_count = 50;
// The file as a version before sealing left it: the schema of its first four steps.
constexpr int version_before_sealing = 4;

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The view is copied into a std::string because sqlite3_exec needs a NUL-terminated text.
void exec(sqlite3* db, std::string_view sql, const char* what) {
    check(sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, nullptr), db, what);
}

// A file of `skills` skills over the categories, texts plain, at the version before sealing.
void write_plain_file(const fs::path& file, int skills) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    // The file is put in WAL mode.
    exec(db, "PRAGMA journal_mode=WAL", "wal");
    // The four schema texts run in this order, making the tables and indexes of the first four
    // steps.
    for (const std::string_view schema :
         {sql::schema, sql::history_schema, sql::indexes, sql::preferences_schema}) {
        exec(db, schema, "schema");
    }
    // All category and skill inserts share one transaction.
    exec(db, "BEGIN", "begin");
    sqlite3_stmt* category = nullptr;
    // The length is passed explicitly because a string_view need not end in NUL.
    check(sqlite3_prepare_v2(db, sql::create_category.data(),
                             static_cast<int>(sql::create_category.size()), &category, nullptr),
          db, "prepare category");
    std::vector<std::string> categories;
    const std::string now = now_timestamp();
    for (int i = 0; i < category_count; ++i) {
        categories.push_back(*new_uuid_v4());
        const std::string name = "分类 " + std::to_string(i);
        sqlite3_bind_text(category, 1, categories.back().c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(category, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(category, 3, "📚", -1, SQLITE_STATIC);
        sqlite3_bind_text(category, 4, "#30b0c7", -1, SQLITE_STATIC);
        // Sort orders run from 1 to 50.
        sqlite3_bind_int(category, 5, i + 1);
        sqlite3_bind_text(category, 6, now.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(category), db, "insert category");
        // The reset comes after each step so the next row can bind afresh.
        sqlite3_reset(category);
    }
    sqlite3_finalize(category);
    sqlite3_stmt* skill = nullptr;
    check(sqlite3_prepare_v2(db, sql::create_skill.data(),
                             static_cast<int>(sql::create_skill.size()), &skill, nullptr),
          db, "prepare skill");
    // Every skill carries the same notes, mixing CJK text, ASCII and an emoji, so every row has
    // multi-byte UTF-8 to seal.
    const std::string notes = "每天练习 30 分钟; review weekly 🎯";
    for (int i = 0; i < skills; ++i) {
        const std::string id = *new_uuid_v4();
        const std::string name = "技能 " + std::to_string(i);
        sqlite3_bind_text(skill, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        // Skills go round-robin over the categories, i % 50.
        sqlite3_bind_text(skill, 2,
                          categories[static_cast<std::size_t>(i % category_count)].c_str(), -1,
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(skill, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        // Level is 1 to 5, progress 0 to 100, and the target is always 5. For example, i = 7 gives
        // category 7, level 3 and progress 7.
        sqlite3_bind_int(skill, 4, 1 + i % 5);
        sqlite3_bind_int(skill, 5, i % 101);
        sqlite3_bind_int(skill, 6, 5);
        sqlite3_bind_text(skill, 7, notes.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(skill, 8, now.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(skill, 9, now.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(skill), db, "insert skill");
        sqlite3_reset(skill);
    }
    sqlite3_finalize(skill);
    exec(db, "COMMIT", "commit");
    // The version is set after the commit, marking the file at step 4, the version the later
    // migrations start from.
    exec(db, "PRAGMA user_version = " + std::to_string(version_before_sealing), "version");
    // The TRUNCATE checkpoint moves every row from the -wal file into the main file and empties
    // the log. This matters because copy_file later copies only the main file.
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", "checkpoint");
    sqlite3_close(db);
}

Database open_or_exit(const fs::path& file) {
    auto opened = Database::open(file);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().debug().c_str());
        std::exit(1);
    }
    return std::move(*opened);
}

// The value is moved out of the Result. A failed Result prints its debug text and ends the
// process.
template <class T>
T value_or_exit(Result<T>&& result) {
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().debug().c_str());
        std::exit(1);
    }
    return std::move(*result);
}

void exit_on_failure(const Status& status) {
    if (!status) {
        std::fprintf(stderr, "%s\n", status.error().debug().c_str());
        std::exit(1);
    }
}

// The two files of one size: plain, and the same sealed under the benches' key with a vault row.
struct Templates {
    fs::path plain;
    fs::path sealed;
};

// The plain file is written, then copied. The copy is migrated under the test data key and gets a
// vault row, so both templates start from the same rows.
Templates make_templates(const fs::path& dir, int skills) {
    Templates made{dir / "plain.db", dir / "sealed.db"};
    write_plain_file(made.plain, skills);
    fs::copy_file(made.plain, made.sealed);
    const Database db = open_or_exit(made.sealed);
    const auto cipher = value_or_exit(field_cipher(test::test_data_key()));
    // The migration's value is not needed here, only its success.
    static_cast<void>(value_or_exit(db.finish_migrations(cipher)));
    // The verifier saved here is the same text key_change puts in its DataKeyChange.
    exit_on_failure(db.save_master_key("salt", "verifier", "wrapped"));
    return made;
}

// A fresh copy of a template to work on, outside the timing.
fs::path fresh_copy(const fs::path& from, const fs::path& dir) {
    // Every iteration reuses the same work file name in the size's directory.
    const fs::path to = dir / "work.db";
    // The old file and its -wal and -shm companions are removed first. Otherwise copy_file, with
    // default options, would fail on an existing target, and a leftover log could be applied to
    // the new copy. Removing a path that is absent is not an error.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(fs::path(to).concat(suffix));
    }
    fs::copy_file(from, to);
    return to;
}

void first_sealing(benchmark::State& state, const Templates* templates, const fs::path* dir) {
    const auto cipher = value_or_exit(field_cipher(test::test_data_key()));
    std::optional<Database> db;  // closed outside the timing
    // Only finish_migrations is timed. Closing, copying and opening happen while timing is paused.
    for (auto _ : state) {
        state.PauseTiming();
        // The previous Database is closed before fresh_copy removes its file.
        db.reset();
        db.emplace(open_or_exit(fresh_copy(templates->plain, *dir)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(value_or_exit(db->finish_migrations(cipher)));
    }
}

void key_change(benchmark::State& state, const Templates* templates, const fs::path* dir) {
    // The change goes from the key the sealed template was made with to a fresh random key, which
    // stays fixed for all iterations.
    const auto from = value_or_exit(field_cipher(test::test_data_key()));
    const auto next = value_or_exit(random_key());
    const auto to = value_or_exit(field_cipher(next));
    const DataKeyChange change{from, to, {"salt2", "verifier2", "wrapped2"}, "verifier", {}};
    std::optional<Database> db;  // closed outside the timing
    for (auto _ : state) {
        state.PauseTiming();
        db.reset();
        db.emplace(open_or_exit(fresh_copy(templates->sealed, *dir)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(value_or_exit(db->change_data_key(change)));
        // The compaction is inside the timing, so key_change times the re-sealing and the
        // compaction together.
        exit_on_failure(db->compact());
    }
}

// Prints as the console reporter does and also keeps, per benchmark name, the real time of the
// "min" aggregate. That aggregate exists only when repetitions are run.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                // GetAdjustedRealTime is in the run's unit, and dividing by the unit's multiplier
                // gives seconds. For example, 250 in milliseconds divided by 1e3 gives 0.25 s.
                times_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    [[nodiscard]] const std::map<std::string, double>& times() const { return times_; }

private:
    std::map<std::string, double> times_;  // seconds, least of the repetitions
};

// The --sizes flag is taken out of argv here, before benchmark::Initialize sees it. Only the first
// such flag is read.
std::vector<int> parse_sizes(int& argc, char** argv) {
    std::vector<int> sizes = {10000, 100000};
    constexpr std::string_view flag = "--sizes=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with(flag)) {
            continue;
        }
        sizes.clear();
        std::string list(arg.substr(flag.size()));
        // For "10000,100000", the first comma at 5 yields 10000 and start becomes 6. No comma
        // remains, so the end is clamped to 12, yielding 100000, and start becomes 13, which ends
        // the loop.
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            sizes.push_back(std::stoi(list.substr(start, comma - start)));
            start = comma + 1;
        }
        // Later arguments shift down one place over the removed flag.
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
    // Deques are used because push_back on a deque keeps earlier elements in place. The benchmarks
    // hold pointers to templates.back() and work_dirs.back() across later pushes.
    std::deque<test::TempDir> dirs;
    std::deque<Templates> templates;
    std::deque<fs::path> work_dirs;
    for (const int size : sizes) {
        const fs::path& dir = dirs.emplace_back("lumenvine-rekey-bench").path();
        templates.push_back(make_templates(dir, size));
        work_dirs.push_back(dir);
        const std::string suffix = "/" + std::to_string(size);
        benchmark::RegisterBenchmark(("first_sealing" + suffix).c_str(), first_sealing,
                                     &templates.back(), &work_dirs.back())
            ->Apply(bench::five_in_ms)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("key_change" + suffix).c_str(), key_change, &templates.back(),
                                     &work_dirs.back())
            ->Apply(bench::five_in_ms)
            ->Iterations(1);
    }
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%8s %18s %18s %7s\n", "skills", "first sealing ms", "key change ms", "ratio");
    for (const int size : sizes) {
        const std::string suffix = "/" + std::to_string(size);
        const auto first = reporter.times().find("first_sealing" + suffix);
        const auto change = reporter.times().find("key_change" + suffix);
        if (first == reporter.times().end() || change == reporter.times().end()) {
            continue;  // filtered out
        }
        // Times are converted from seconds to ms. A ratio above 1 means the key change took longer
        // than the first sealing.
        std::printf("%8d %18.1f %18.1f %6.2fx\n", size, first->second * 1e3, change->second * 1e3,
                    change->second / first->second);
    }
    return 0;
}

}  // namespace
}  // namespace lumenvine

int main(int argc, char** argv) {
    return lumenvine::run(argc, argv);
}
