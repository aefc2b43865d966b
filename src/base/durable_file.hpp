#pragma once

// Files that must survive a crash whole or not at all (backups, sync files, the device's state):
// written under a temporary name, flushed, then put in place by the caller with rename or link,
// and the directory flushed; and read back whole. Errors are errno values, so each caller words
// them its own way.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <vector>

namespace lumenvine {

// Closes a descriptor on every path.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
    // Closes now, so that a failing close is seen: 0 or the errno.
    [[nodiscard]] int close() noexcept;

private:
    int fd_;
};

// Where writing a private file stopped.
struct FileWriteFailure {
    enum class Step { create, write, flush } step;
    int error_number;
};

// Creates `file` (it must not exist) readable by the owner only whatever the umask, writes all
// of `bytes`, flushes and closes it. On failure the file is removed again.
[[nodiscard]] std::optional<FileWriteFailure> write_private_file(
    const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Where reading a whole file stopped.
struct FileReadFailure {
    enum class Step { open, read } step;
    int error_number;
};

// All of `file`, read in large blocks (a sync state runs to tens of MiB), never a byte at a time.
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, FileReadFailure> read_whole_file(
    const std::filesystem::path& file);

// Flushes a directory, so a rename or link in it is on disk: 0 or the errno.
[[nodiscard]] int sync_directory(const std::filesystem::path& dir) noexcept;

}  // namespace lumenvine
