#include "commands/startup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "commands/session.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

TEST(Startup, CreatesMissingParentsUnderTheUmaskThePrivateDataDirectoryAndStartsLocked) {
    const test::TempDir dir;
    const auto data_dir = dir.path() / "a" / "b";

    const mode_t previous = umask(027);
    auto state = open_app_state(data_dir);
    umask(previous);

    ASSERT_TRUE(state) << state.error().debug();
    EXPECT_TRUE(std::filesystem::exists(data_dir / "lumenvine.db"));
    EXPECT_EQ(std::filesystem::status(dir.path() / "a").permissions(),
              std::filesystem::perms(0750));
    EXPECT_EQ(std::filesystem::status(data_dir).permissions(), std::filesystem::perms(0700));
    EXPECT_FALSE(is_unlocked(**state));
    EXPECT_FALSE(check_has_master_password(**state).value());
}

TEST(Startup, ReportsADatabaseThatCannotBeOpened) {
    const test::TempDir dir;
    // The data directory's place is taken by a file: creating it fails silently, opening fails.
    const auto blocked = dir.path() / "blocked";
    std::ofstream(blocked) << "not a directory";

    const auto state = open_app_state(blocked);
    ASSERT_FALSE(state);
    EXPECT_TRUE(state.error().debug().starts_with("Database(")) << state.error().debug();
}

}  // namespace
}  // namespace lumenvine
