#include "commands/data_dir_claim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "db/private_files.hpp"

namespace lumenvine {
namespace {

tl::unexpected<DataDirClaim::Failure> refuse(DataDirClaim::Refusal refusal, int error) {
    return tl::unexpected(DataDirClaim::Failure{refusal, std::strerror(error)});
}

}  // namespace

std::string DataDirClaim::held_message(const std::filesystem::path& data_dir) {
    return "数据目录正被另一个星枝录进程（桌面应用或开发服务器）使用: " + data_dir.string();
}

tl::expected<DataDirClaim, DataDirClaim::Failure> DataDirClaim::acquire(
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
    return DataDirClaim(fd);
}

DataDirClaim::DataDirClaim(DataDirClaim&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DataDirClaim& DataDirClaim::operator=(DataDirClaim&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DataDirClaim::~DataDirClaim() {
    if (fd_ >= 0) {
        close(fd_);  // releases the claim
    }
}

}  // namespace lumenvine
