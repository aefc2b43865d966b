// A damaged database file at start: when the damage shows while opening, the devserver stops
// with the fatal start-up message and leaves the file exactly as it was; damage deeper in the
// file lets the program start and turns into the Database error of the commands that meet it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/startup.hpp"
#include "support.hpp"
#include "support/devserver_process.hpp"

namespace lumenvine::reliability {
namespace {

constexpr std::string_view fatal_prefix =
    "数据库初始化失败: Database(SqliteFailure { extended_code: ";

// A sound file with a vault row, two categories and enough skills to fill several pages.
std::string sound_file(const std::filesystem::path& dir) {
    {
        auto opened = open_app_state(dir);
        EXPECT_TRUE(opened) << opened.error().debug();
        AppState& state = **opened;
        EXPECT_EQ(call(state, "setup_master_password", R"({"password":"pw"})"), "ok null");
        for (int c = 0; c < 2; ++c) {
            const Reply category = dispatch(state, "create_category", R"({"req":{"name":"c"}})");
            const auto id = nlohmann::json::parse(category.json)["id"].get<std::string>();
            for (int s = 0; s < 40; ++s) {
                const std::string args = R"({"req":{"category_id":")" + id + R"(","name":"s)" +
                                         std::to_string(s) + R"(","notes":")" +
                                         std::string(200, 'n') + R"("}})";
                EXPECT_EQ(dispatch(state, "create_skill", args).status, Reply::Status::ok);
            }
        }
    }  // closing folds the log into the file and removes it
    return read_file(dir / "lumenvine.db");
}

TEST(CorruptStart, DamageSeenWhileOpeningStopsTheServerAndLeavesTheFileAlone) {
    TempDir source;
    const std::string sound = sound_file(source.path());
    ASSERT_FALSE(std::filesystem::exists(source.path() / "lumenvine.db-wal"));

    std::string bad_magic = sound;
    bad_magic[0] = 'X';
    std::string bad_page_size = sound;
    bad_page_size[16] = 0;
    bad_page_size[17] = 7;
    std::string bad_schema_page = sound;
    for (std::size_t i = 100; i < 140; ++i) {
        bad_schema_page[i] = '\xff';  // the first page's b-tree header: not a page type
    }
    std::string text;
    while (text.size() < 8192) {
        text += "this is not a database, just some text in its place\n";
    }

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text instead of a database", text},           {"damaged header magic", bad_magic},
        {"impossible page size", bad_page_size},        {"damaged schema page", bad_schema_page},
        {"cut within the header", sound.substr(0, 50)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        const auto file = dir.path() / "lumenvine.db";
        write_file(file, bytes);

        const Finished run = run_devserver({"--data-dir", dir.path().string(), "--port", "0"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.err.starts_with(fatal_prefix)) << run.err;
        EXPECT_EQ(run.out, "") << "it must not start serving";
        EXPECT_TRUE(read_file(file) == bytes) << "the file was changed";

        // The same through the shared start-up path, in this process.
        const auto opened = open_app_state(dir.path());
        ASSERT_FALSE(opened);
        EXPECT_TRUE(("数据库初始化失败: " + opened.error().debug()).starts_with(fatal_prefix))
            << opened.error().debug();
        EXPECT_TRUE(read_file(file) == bytes) << "the file was changed";
    }
}

TEST(CorruptStart, DamagedDataPageGivesDatabaseErrorsNotACrash) {
    TempDir dir;
    const auto file = dir.path() / "lumenvine.db";
    std::string bytes = sound_file(dir.path());
    const auto page_size =
        static_cast<std::size_t>(std::stoul(RawDb(file).rows("PRAGMA page_size")));
    const auto root =
        std::stoul(RawDb(file).rows("SELECT rootpage FROM sqlite_master WHERE name = 'skills'"));
    for (std::size_t i = 0; i < 12; ++i) {
        bytes[(root - 1) * page_size + i] = '\xff';  // the skills table's root page header
    }
    write_file(file, bytes);

    auto opened = open_app_state(dir.path());
    ASSERT_TRUE(opened) << opened.error().debug();
    AppState& state = **opened;
    EXPECT_EQ(call(state, "unlock", R"({"password":"pw"})"), "ok null");
    EXPECT_TRUE(call(state, "get_categories").starts_with("ok [{"))
        << call(state, "get_categories");
    const std::string malformed = R"(rejected "数据库错误: database disk image is malformed")";
    EXPECT_EQ(call(state, "get_skills"), malformed);
    EXPECT_EQ(call(state, "get_dashboard"), malformed);
    EXPECT_EQ(call(state, "export_data"), malformed);
    EXPECT_EQ(call(state, "get_settings"), R"(ok {"auto_lock_minutes":5,"max_level":5})");
}

}  // namespace
}  // namespace lumenvine::reliability
