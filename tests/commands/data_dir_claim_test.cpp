/*
 * Checks DataDirClaim::acquire on a data directory. Acquiring creates any missing directories with
 * owner-only permissions and leaves the directory empty. A second acquire is refused as held for
 * as long as the first claim object lives, and destroying that object frees the directory. A
 * regular file at the path is refused as unavailable with a non-empty detail, and held_message
 * puts the directory path after a fixed text.
 */
#include "commands/data_dir_claim.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "support/files.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;

// True only when a second acquire fails with the held refusal, so a failure for any other reason
// does not count as held. The attempt's result is destroyed on return, so a successful attempt
// keeps nothing.
bool held(const fs::path& dir) {
    const auto second = DataDirClaim::acquire(dir);
    return !second && second.error().refusal == DataDirClaim::Refusal::held;
}

TEST(DataDirClaim, OneHolderAtATimeUntilItIsGone) {
    const test::TempDir scratch;
    const auto dir = scratch.path() / "a" / "data";

    std::optional<DataDirClaim> first;
    {
        auto acquired = DataDirClaim::acquire(dir);
        ASSERT_TRUE(acquired) << acquired.error().detail;
        // The local result is destroyed at the closing brace, so every check below relies on the
        // moved-to object alone holding the claim.
        first.emplace(std::move(*acquired));  // a moved lock is still held
    }
    EXPECT_TRUE(fs::is_directory(dir)) << "missing directories are created";
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all) << "private, as at start-up";
    EXPECT_TRUE(fs::is_empty(dir)) << "taking the lock writes nothing";
    EXPECT_TRUE(held(dir));
    EXPECT_TRUE(held(dir)) << "a refusal does not disturb the holder";

    // Destroying the only holder is what releases the directory, so the next acquire must succeed.
    first.reset();
    auto again = DataDirClaim::acquire(dir);
    ASSERT_TRUE(again) << "released with its holder";
    EXPECT_TRUE(held(dir));
    EXPECT_TRUE(DataDirClaim::acquire(scratch.path() / "other")) << "other directories are free";
}

TEST(DataDirClaim, AFileInPlaceOfTheDirectoryIsUnavailableNotHeld) {
    const test::TempDir scratch;
    const auto blocked = scratch.path() / "blocked";
    test::write_file(blocked, "a file, not a directory");

    const auto lock = DataDirClaim::acquire(blocked);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().refusal, DataDirClaim::Refusal::unavailable);
    EXPECT_FALSE(lock.error().detail.empty());
}

TEST(DataDirClaim, TheHeldMessageNamesTheDirectory) {
    EXPECT_EQ(DataDirClaim::held_message("/home/u/.local/share/io.github.lumenvine"),
              "数据目录正被另一个星枝录进程（桌面应用或开发服务器）使用: "
              "/home/u/.local/share/io.github.lumenvine");
}

}  // namespace
}  // namespace lumenvine
