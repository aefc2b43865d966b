// Start-up failures of the installed binary: each ends the process with its fixed message and a
// non-zero status before anything is written.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop_support.hpp"

namespace lumenvine::test {
namespace {

// One start-up failure: a name for the test, a setup that breaks the fake account, and the message
// stderr must begin with.
struct StartupCase {
    const char* name;
    // Prepares the account; returns the environment changes on top of the fake user's.
    std::function<std::map<std::string, std::string>(const FakeUser&)> prepare;
    const char* message;
};

// Lets googletest print a case by its name in place of dumping the struct's bytes.
void PrintTo(const StartupCase& c, std::ostream* out) {
    *out << c.name;
}

class FatalStartup : public ::testing::TestWithParam<StartupCase> {};

TEST_P(FatalStartup, StopsWithItsMessageAndWritesNothing) {
    FakeUser user;
    auto env = user.env();
    for (const auto& [name, value] : GetParam().prepare(user)) {
        env[name] = value;
    }
    // Whatever GLib itself keeps per session lives outside the account being checked.
    TempDir runtime;
    env["XDG_RUNTIME_DIR"] = runtime.path().string();
    // Snapshot of everything under the home directory, compared after the run to show that the
    // failing start wrote nothing there.
    const auto before = tree(user.home());

    const auto result = run_to_end({LUMENVINE_BINARY}, make_environment(env), user.home());

    EXPECT_NE(result.status, 0);
    // Only the start is fixed: what follows the message carries detail from the failing call.
    EXPECT_TRUE(result.err.starts_with(GetParam().message)) << result.err;
    EXPECT_EQ(tree(user.home()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, FatalStartup,
    ::testing::Values(StartupCase{"DataDirectoryIsAFile",
                                  [](const FakeUser& user) -> std::map<std::string, std::string> {
                                      std::filesystem::create_directories(
                                          user.data_dir().parent_path());
                                      // Puts a plain file where the data directory belongs, so
                                      // creating or opening the database beneath it fails.
                                      std::ofstream(user.data_dir()) << "not a directory";
                                      return {};
                                  },
                                  "数据库初始化失败: Database("},
                      StartupCase{"DatabaseIsADirectory",
                                  [](const FakeUser& user) -> std::map<std::string, std::string> {
                                      // A directory at the database path leaves the data directory
                                      // itself usable; only opening the file fails.
                                      std::filesystem::create_directories(user.data_dir() /
                                                                          "lumenvine.db");
                                      return {};
                                  },
                                  "数据库初始化失败: "},
                      StartupCase{"NoHomeDirectory",
                                  [](const FakeUser&) -> std::map<std::string, std::string> {
                                      // A relative HOME together with an empty XDG_DATA_HOME
                                      // leaves no absolute data home, which the XDG rules above
                                      // turn into no data directory.
                                      return {{"HOME", "relative/home"}, {"XDG_DATA_HOME", ""}};
                                  },
                                  "无法获取应用数据目录"}),
    [](const ::testing::TestParamInfo<StartupCase>& param) {
        // Gives each instantiation its readable case name in the test list in place of a numeric
        // index.
        return std::string(param.param.name);
    });

TEST(DesktopStartup, WithoutADisplayItSaysSo) {
    FakeUser user;
    auto env = user.env();
    env["DISPLAY"] = "";
    // Both are cleared so that neither X11 nor Wayland is available to the toolkit.
    env["WAYLAND_DISPLAY"] = "";
    const auto result = run_to_end({LUMENVINE_BINARY}, make_environment(env), user.home());
    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(result.err.starts_with("运行应用时出错: cannot open display")) << result.err;
}

}  // namespace
}  // namespace lumenvine::test
