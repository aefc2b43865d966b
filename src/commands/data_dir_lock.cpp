#include "commands/data_dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "db/private_files.hpp"

namespace lumenvine {
namespace {

tl::unexpected<DataDirLock::Failure> refuse(DataDirLock::Refusal refusal, int error) {
    return tl::unexpected(DataDirLock::Failure{refusal, std::strerror(error)});
}

}  // namespace

std::string DataDirLock::held_message(const std::filesystem::path& data_dir) {
    return "数据目录正被另一个星枝录进程（桌面应用或开发服务器）使用: " + data_dir.string();
}

tl::expected<DataDirLock, DataDirLock::Failure> DataDirLock::acquire(
    const std::filesystem::path& data_dir) {
    // Made private as the start-up makes it; a failure here shows in the open below.
    static_cast<void>(make_private_directory(data_dir));

    const int fd = open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return refuse(Refusal::unavailable, errno);
    }
    // flock, not fcntl: its lock belongs to this open file, so even a second acquire in the same
    // process is refused, and closing some other descriptor cannot drop it.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        close(fd);
        return refuse(error == EWOULDBLOCK ? Refusal::held : Refusal::unavailable, error);
    }
    return DataDirLock(fd);
}

DataDirLock::DataDirLock(DataDirLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DataDirLock::~DataDirLock() {
    if (fd_ >= 0) {
        close(fd_);  // releases the lock
    }
}

}  // namespace lumenvine
