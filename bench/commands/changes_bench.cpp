// What the page reads after one edit, and what keeping the change log costs each write, at
// 10,000 skills (--skills=N to change):
//   reload_both_lists      get_categories + get_skills through the dispatcher (the whole read)
//   get_changes_after_edit get_changes since the revision before the edit
//   edit_with_log          update_skill on a file whose triggers keep the log
//   edit_without_log       the same on a file whose log triggers were dropped (the baseline)
// Run: build/<dir>/bin/changes_bench

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "../repetitions.hpp"
#include "commands/dispatcher.hpp"
#include "commands/startup.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

using nlohmann::json;

// Read by every Tree constructor, so it must be set before any benchmark runs. main sets it from
// --skills=N before benchmark::Initialize.
int skill_count = 10'000;

// An unlocked app state in its own temporary directory, filled through import_data with 50
// categories and skill_count skills. Skill s goes into category s % 50, so 10,000 skills give 200
// per category.
class Tree {
public:
    // dir_ is declared before state_, so the directory exists when the state opens on it, and the
    // state closes before the directory goes. The password is set first so that the session is
    // unlocked for the import.
    Tree() : state_(open_app_state(dir_.path()).value()) {
        ok("setup_master_password", R"({"password":"pw"})");
        json document{{"categories", json::array()}, {"skills", json::array()}};
        for (int c = 0; c < 50; ++c) {
            // With kind 0, category 7 gets the id "00000000-0000-4000-8000-000000000007".
            document["categories"].push_back({{"id", uuid(c, 0)},
                                              {"name", "分类 " + std::to_string(c)},
                                              {"icon", "🌱"},
                                              {"color", "#30b0c7"},
                                              {"sort_order", c + 1},
                                              {"created_at", "2026-01-01T00:00:00+00:00"}});
        }
        for (int s = 0; s < skill_count; ++s) {
            document["skills"].push_back({{"id", uuid(s, 1)},
                                          {"category_id", uuid(s % 50, 0)},
                                          {"name", "技能 " + std::to_string(s)},
                                          {"level", 1 + s % 5},
                                          {"progress", s % 100},
                                          {"target_level", 5},
                                          {"notes", "notes"},
                                          {"started_at", "2026-01-01T00:00:00+00:00"},
                                          {"updated_at", "2026-01-01T00:00:00+00:00"}});
        }
        ok("import_data", json{{"document", document.dump()}}.dump());
        // The whole first skill object from get_skills is kept, so each update_skill sends every
        // field back and only progress changes.
        edited_ = json::parse(ok("get_skills", "{}"))[0];
    }

    // Any failed command aborts the process, so a timing is never reported for a tree left half
    // built or half edited.
    std::string ok(std::string_view command, std::string_view args) {
        Reply reply = dispatch(*state_, command, args);
        if (reply.status != Reply::Status::ok) {
            std::abort();
        }
        return std::move(reply.json);
    }
    // Asking for changes since 0 yields the current revision, the starting point for
    // get_changes_after_edit.
    std::int64_t revision() {
        return json::parse(ok("get_changes", R"({"since":0})"))["revision"].get<std::int64_t>();
    }
    // Progress is round % 100: round 1 writes 1 and round 100 writes 0, so two consecutive rounds
    // always write different values.
    void edit(int round) {
        edited_["progress"] = round % 100;
        ok("update_skill", json{{"req", edited_}}.dump());
    }
    // A second connection to the same file drops the six log triggers by name. Errors from
    // sqlite3_exec are not checked. After this, edits write no log rows.
    void drop_log_triggers() {
        sqlite3* raw = nullptr;
        sqlite3_open((dir_.path() / "lumenvine.db").c_str(), &raw);
        for (const char* name :
             {"skill_categories_inserted", "skill_categories_updated", "skill_categories_deleted",
              "skills_inserted", "skills_updated", "skills_deleted"}) {
            sqlite3_exec(raw, (std::string("DROP TRIGGER ") + name).c_str(), nullptr, nullptr,
                         nullptr);
        }
        sqlite3_close(raw);
    }

private:
    // Categories use kind 0 and skills use kind 1, so skill 7 and category 7 never share an id.
    static std::string uuid(int n, int kind) {
        char text[37];
        std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012d", kind, n);
        return text;
    }

    test::TempDir dir_{"lumenvine-changes-bench"};
    std::unique_ptr<AppState> state_;
    json edited_;
};

// The edit is paused, so only the two list reads are timed, and each round reads just after a
// fresh change.
void reload_both_lists(benchmark::State& state) {
    Tree tree;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tree.edit(++round);
        state.ResumeTiming();
        benchmark::DoNotOptimize(tree.ok("get_categories", "{}"));
        benchmark::DoNotOptimize(tree.ok("get_skills", "{}"));
    }
}
BENCHMARK(reload_both_lists)->Apply(bench::five_in_ms);

// Each answer's revision becomes the next since, so every timed get_changes covers exactly one
// edit. Building the argument and parsing the answer stay outside the timing.
void get_changes_after_edit(benchmark::State& state) {
    Tree tree;
    std::int64_t revision = tree.revision();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tree.edit(++round);
        const std::string since = R"({"since":)" + std::to_string(revision) + "}";
        state.ResumeTiming();
        const std::string answer = tree.ok("get_changes", since);
        state.PauseTiming();
        revision = json::parse(answer)["revision"].get<std::int64_t>();
        state.ResumeTiming();
    }
}
BENCHMARK(get_changes_after_edit)->Apply(bench::five_in_ms);

// Both variants build the same tree and time the whole update_skill. They differ only in whether
// the triggers were dropped beforehand.
void edit(benchmark::State& state, bool with_log) {
    Tree tree;
    if (!with_log) {
        tree.drop_log_triggers();
    }
    int round = 0;
    for (auto _ : state) {
        tree.edit(++round);
    }
}
void edit_with_log(benchmark::State& state) {
    edit(state, true);
}
void edit_without_log(benchmark::State& state) {
    edit(state, false);
}
BENCHMARK(edit_with_log)->Apply(bench::five_in_ms);
BENCHMARK(edit_without_log)->Apply(bench::five_in_ms);

}  // namespace
}  // namespace lumenvine

// --skills=N is read here, before benchmark::Initialize, so skill_count is set before any Tree is
// built.
int main(int argc, char** argv) {
    constexpr std::string_view flag = "--skills=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(flag)) {
            lumenvine::skill_count = std::atoi(arg.substr(flag.size()).data());
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
