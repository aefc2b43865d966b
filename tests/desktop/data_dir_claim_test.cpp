// One process per data directory: the app refuses a directory another app or server holds.
#include "commands/data_dir_claim.hpp"

#include <gtest/gtest.h>

#include "desktop_support.hpp"

namespace lumenvine::test {
namespace {

TEST(DesktopStartup, RefusesADataDirectoryAnotherProcessHolds) {
    FakeUser user;
    auto env = user.env();
    TempDir runtime;
    env["XDG_RUNTIME_DIR"] = runtime.path().string();
    // As a running development server holds it.
    const auto held = DataDirClaim::acquire(user.data_dir());
    ASSERT_TRUE(held);
    const auto before = tree(user.home());

    const auto result = run_to_end({LUMENVINE_BINARY}, make_environment(env), user.home());

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, DataDirClaim::held_message(user.data_dir()) + "\n");
    EXPECT_EQ(tree(user.home()), before) << "it opened nothing";
}

}  // namespace
}  // namespace lumenvine::test
