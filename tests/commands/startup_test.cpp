#include "commands/startup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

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

std::filesystem::perms mode_of(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions();
}

// Only the user may read the data, whatever the umask: the directory 0700, the database and the
// engine's log and shared-memory files 0600. Looser modes found at start are tightened.
TEST(Startup, DataFilesAreTheUsersAloneWhateverTheUmask) {
    using std::filesystem::perms;
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const test::TempDir dir;
        const auto data_dir = dir.path() / "data";
        const auto file = data_dir / "lumenvine.db";
        const std::vector<std::filesystem::path> files{file, file.string() + "-wal",
                                                       file.string() + "-shm"};
        const mode_t previous = umask(mask);
        auto first = open_app_state(data_dir);
        ASSERT_TRUE(first) << first.error().debug();
        ASSERT_TRUE((*first)->db.save_settings({7, 7}));  // the log and shared memory now exist
        EXPECT_EQ(mode_of(data_dir), perms(0700));
        for (const auto& path : files) {
            ASSERT_TRUE(std::filesystem::exists(path)) << path;
            EXPECT_EQ(mode_of(path), perms(0600)) << path;
        }

        // Files left readable by others (an older version, a copy) are tightened at the next
        // start; the running connection keeps the log and shared memory in place meanwhile.
        ASSERT_EQ(chmod(data_dir.c_str(), 0755), 0);
        for (const auto& path : files) {
            ASSERT_EQ(chmod(path.c_str(), 0664), 0);
        }
        auto second = open_app_state(data_dir);
        umask(previous);
        ASSERT_TRUE(second) << second.error().debug();
        EXPECT_EQ(mode_of(data_dir), perms(0700));
        for (const auto& path : files) {
            EXPECT_EQ(mode_of(path), perms(0600)) << path;
        }
        EXPECT_EQ((*second)->db.get_settings(), (AppSettings{7, 7}));
    }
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
