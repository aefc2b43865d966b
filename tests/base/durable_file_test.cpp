/*
 * Tests write_private_file, sync_directory and read_whole_file in a temporary directory.
 * write_private_file answers empty on success, or a failure naming the step and errno.
 * read_whole_file answers the bytes or such a failure, and sync_directory answers an errno, 0 on
 * success.
 */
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
    // Three umasks, from none to every group and other bit: the file must come out 0600 under
    // each, with all 100,000 bytes written.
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
    // Syncing the directory itself succeeds, with 0 meaning no error.
    EXPECT_EQ(sync_directory(dir.path()), 0);
}

TEST(DurableFile, NeverReplacesAFileAndSaysWhereItStopped) {
    test::TempDir dir;
    const auto file = dir.path() / "taken";
    test::write_file(file, "kept");
    // The name already exists: the write is refused at the create step with EEXIST and the old
    // content stays.
    const auto refused = write_private_file(file, bytes_of("new"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->step, FileWriteFailure::Step::create);
    EXPECT_EQ(refused->error_number, EEXIST);
    EXPECT_EQ(test::read_file(file), "kept");

    // A missing parent directory gives ENOENT, and syncing that missing directory gives the same
    // errno.
    const auto missing = write_private_file(dir.path() / "no" / "such", bytes_of("x"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->error_number, ENOENT);
    EXPECT_EQ(sync_directory(dir.path() / "no"), ENOENT);
}

// Empty, one byte, and larger than any block; a directory opens but does not read.
TEST(DurableFile, ReadsAWholeFileOrSaysWhereItStopped) {
    test::TempDir dir;
    std::string large(3'000'000, 'a');
    // Varied bytes every 4093 positions, a stride that is not a power of two, so a chunk read
    // twice or out of place would not compare equal.
    for (std::size_t i = 0; i < large.size(); i += 4093) {
        large[i] = static_cast<char>('b' + i % 20);
    }
    for (const std::string& content : {std::string(), std::string("x"), large}) {
        const auto file = dir.path() / ("r" + std::to_string(content.size()));
        test::write_file(file, content);
        const auto read = read_whole_file(file);
        ASSERT_TRUE(read) << content.size();
        EXPECT_EQ(std::string(read->begin(), read->end()), content);
    }
    const auto missing = read_whole_file(dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().step, FileReadFailure::Step::open);
    EXPECT_EQ(missing.error().error_number, ENOENT);
    // A directory opens, and the failure then comes at the read step with EISDIR.
    const auto directory = read_whole_file(dir.path());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().step, FileReadFailure::Step::read);
    EXPECT_EQ(directory.error().error_number, EISDIR);
}

}  // namespace
}  // namespace lumenvine
