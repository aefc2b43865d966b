/*
 * Checks DataDirLock::acquire the way a process takes its data directory at start. The first
 * acquire creates missing parent directories, makes the directory private to its owner and writes
 * no file into it. Later acquires are refused as held until that lock object is destroyed, while
 * other directories stay free. A regular file in place of the directory gives the unavailable
 * refusal with a non-empty detail, and held_message ends with the directory it is given.
 */
#include "commands/data_dir_lock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "support/files.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;

// A successful second acquire counts as not held and is released again when this returns; only the
// held refusal yields true.
bool held(const fs::path& dir) {
    const auto second = DataDirLock::acquire(dir);
    return !second && second.error().refusal == DataDirLock::Refusal::held;
}

TEST(DataDirLock, OneHolderAtATimeUntilItIsGone) {
    const test::TempDir scratch;
    const auto dir = scratch.path() / "a" / "data";

    std::optional<DataDirLock> first;
    {
        auto acquired = DataDirLock::acquire(dir);
        ASSERT_TRUE(acquired) << acquired.error().detail;
        // The moved-from local dies at the brace, so the checks below show that the moved-to lock
        // alone keeps the directory.
        first.emplace(std::move(*acquired));  // a moved lock is still held
    }
    EXPECT_TRUE(fs::is_directory(dir)) << "missing directories are created";
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all) << "private, as at start-up";
    EXPECT_TRUE(fs::is_empty(dir)) << "taking the lock writes nothing";
    EXPECT_TRUE(held(dir));
    EXPECT_TRUE(held(dir)) << "a refusal does not disturb the holder";

    // Resetting the optional destroys the holder, and that must be enough to let a new acquire
    // through.
    first.reset();
    auto again = DataDirLock::acquire(dir);
    ASSERT_TRUE(again) << "released with its holder";
    EXPECT_TRUE(held(dir));
    EXPECT_TRUE(DataDirLock::acquire(scratch.path() / "other")) << "other directories are free";
}

TEST(DataDirLock, AFileInPlaceOfTheDirectoryIsUnavailableNotHeld) {
    const test::TempDir scratch;
    const auto blocked = scratch.path() / "blocked";
    test::write_file(blocked, "a file, not a directory");

    const auto lock = DataDirLock::acquire(blocked);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().refusal, DataDirLock::Refusal::unavailable);
    EXPECT_FALSE(lock.error().detail.empty());
}

TEST(DataDirLock, TheHeldMessageNamesTheDirectory) {
    EXPECT_EQ(DataDirLock::held_message("/home/u/.local/share/io.github.lumenvine"),
              "数据目录正被另一个星枝录进程（桌面应用或开发服务器）使用: "
              "/home/u/.local/share/io.github.lumenvine");
}

}  // namespace
}  // namespace lumenvine
