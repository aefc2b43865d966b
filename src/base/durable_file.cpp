/*
 * Wraps POSIX descriptors for writing a new owner-only file, reading a whole file and flushing a
 * directory. write_private_file creates the file exclusively, forces its mode, writes, fsyncs and
 * closes it, and unlinks it if any step after creation fails. read_whole_file sizes its buffer
 * from fstat and grows it until a read returns nothing. Failures come back as errno values
 * together with the step that failed.
 */
#include "base/durable_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace lumenvine {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int FileDescriptor::close() noexcept {
    // Swapping in -1 first means the destructor never closes the same descriptor a second time.
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

namespace {

int write_all(int fd, std::span<const std::uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        // A write may take fewer bytes than asked, so the loop sends the rest and retries on
        // EINTR.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

std::optional<FileWriteFailure> write_private_file(const std::filesystem::path& file,
                                                   std::span<const std::uint8_t> bytes) {
    using Step = FileWriteFailure::Step;
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        // This returns before discard exists, so a create that fails because the file already
        // exists leaves that file in place.
        return FileWriteFailure{Step::create, errno};
    }
    const auto discard = [&](Step step, int error_number) {
        ::unlink(file.c_str());
        return FileWriteFailure{step, error_number};
    };
    // The mode given to open is narrowed by the umask, never widened; this sets it exactly.
    if (::fchmod(fd.get(), 0600) != 0) {
        return discard(Step::create, errno);
    }
    if (const int failed = write_all(fd.get(), bytes); failed != 0) {
        return discard(Step::write, failed);
    }
    if (::fsync(fd.get()) != 0) {
        return discard(Step::flush, errno);
    }
    // A failing close counts as a failed flush, and the file is removed.
    if (const int failed = fd.close(); failed != 0) {
        return discard(Step::flush, failed);
    }
    return std::nullopt;
}

tl::expected<std::vector<std::uint8_t>, FileReadFailure> read_whole_file(
    const std::filesystem::path& file) {
    using Step = FileReadFailure::Step;
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return tl::unexpected(FileReadFailure{Step::open, errno});
    }
    struct stat info {};
    // When fstat fails or reports 0, as some special files do, the buffer starts at one byte and
    // grows by doubling.
    const auto seen_size = ::fstat(fd.get(), &info) == 0 && info.st_size > 0
                               ? static_cast<std::size_t>(info.st_size)
                               : std::size_t{0};
    // One byte more than the size seen, so that the end is a read of nothing; a file that grew
    // meanwhile doubles the room.
    std::vector<std::uint8_t> bytes(seen_size + 1);
    std::size_t size = 0;
    for (;;) {
        // Example: a 10-byte file gets 11 bytes, and the second read finds 1 byte free and returns
        // 0. Had the file grown, the full buffer would double to 22.
        if (size == bytes.size()) {
            bytes.resize(2 * bytes.size());
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return tl::unexpected(FileReadFailure{Step::read, errno});
        }
        if (got == 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    bytes.resize(size);
    return bytes;
}

int sync_directory(const std::filesystem::path& dir) noexcept {
    const FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || ::fsync(fd.get()) != 0) {
        return errno;
    }
    return 0;
}

}  // namespace lumenvine
