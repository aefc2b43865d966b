#include "base/durable_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "support/files.hpp"

namespace lumenvine {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(DurableFile, WritesTheWholeFileOwnerOnlyWhateverTheUmask) {
    test::TempDir dir;
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        const mode_t before = ::umask(mask);
        const auto file = dir.path() / ("f" + std::to_string(mask));
        const std::string content(100'000, 'x');
        EXPECT_FALSE(write_private_file(file, bytes_of(content)));
        ::umask(before);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "umask " << mask;
        EXPECT_EQ(test::read_file(file), content);
    }
    EXPECT_EQ(sync_directory(dir.path()), 0);
}

TEST(DurableFile, NeverReplacesAFileAndSaysWhereItStopped) {
    test::TempDir dir;
    const auto file = dir.path() / "taken";
    test::write_file(file, "kept");
    const auto refused = write_private_file(file, bytes_of("new"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->step, FileWriteFailure::Step::create);
    EXPECT_EQ(refused->error_number, EEXIST);
    EXPECT_EQ(test::read_file(file), "kept");

    const auto missing = write_private_file(dir.path() / "no" / "such", bytes_of("x"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->error_number, ENOENT);
    EXPECT_EQ(sync_directory(dir.path() / "no"), ENOENT);
}

}  // namespace
}  // namespace lumenvine
