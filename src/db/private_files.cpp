/*
 * Creates the data directory and files so that only their owner can read them, and strips group
 * and other bits from ones already there. Both makers fall back on tighten_if_present when the
 * path exists, so the result is the same whether the path was made now or earlier.
 */
#include "db/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumenvine {
namespace {

constexpr mode_t group_and_other = 077;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

}  // namespace

std::error_code make_private_directory(const std::filesystem::path& dir) {
    if (dir.has_parent_path()) {
        std::error_code ignored;  // a parent that cannot be made shows in the mkdir below
        std::filesystem::create_directories(dir.parent_path(), ignored);
    }
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // The umask may have taken more than group and other away; the owner needs all three.
        return ::chmod(dir.c_str(), 0700) == 0 ? std::error_code() : last_error();
    }
    if (errno != EEXIST) {
        return last_error();
    }
    struct stat status {};
    if (::stat(dir.c_str(), &status) != 0) {
        return last_error();
    }
    // A file already at the directory's name is refused rather than tightened.
    if (!S_ISDIR(status.st_mode)) {
        return std::make_error_code(std::errc::not_a_directory);
    }
    return tighten_if_present(dir);
}

std::error_code make_private_file(const std::filesystem::path& file) {
    // O_EXCL makes an existing file fail with EEXIST rather than be opened, so it is only
    // tightened, never truncated.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EEXIST ? tighten_if_present(file) : last_error();
    }
    std::error_code error;
    if (::fchmod(fd, 0600) != 0) {
        error = last_error();
    }
    ::close(fd);
    return error;
}

std::error_code tighten_if_present(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return errno == ENOENT ? std::error_code() : last_error();
    }
    if ((status.st_mode & group_and_other) == 0) {
        return {};
    }
    // Only the owner's bits stay: 0644 becomes 0600, and 0755 becomes 0700.
    return ::chmod(path.c_str(), status.st_mode & S_IRWXU) == 0 ? std::error_code() : last_error();
}

}  // namespace lumenvine
