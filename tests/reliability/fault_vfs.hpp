#pragma once

// A SQLite VFS that passes everything to the system's own VFS but can make writes fail, the
// way a full disk (ENOSPC -> SQLITE_FULL) or a file system remounted read-only (EROFS ->
// SQLITE_IOERR_WRITE) makes them fail. While it is installed it is the default VFS, so the
// Database under test uses it without knowing.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

namespace lumenvine::reliability {

class FaultVfs {
public:
    // Registers as the default VFS; the destructor restores the previous default.
    FaultVfs();
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;
    ~FaultVfs();

    // Every write (xWrite, xTruncate) from the `after`-th one counted from now on fails with
    // `code`; earlier ones go through. after = 0: the next write already fails.
    void fail_writes(int code, std::uint64_t after = 0);
    void heal();

    // Writes attempted since the last fail_writes/heal/reset_count, failed ones included.
    [[nodiscard]] std::uint64_t writes() const { return writes_; }
    [[nodiscard]] std::uint64_t failed() const { return failed_; }
    void reset_count() { writes_ = 0; }

    // For the shim: whether this write must fail, and with which code; the system's VFS.
    int next_write();
    [[nodiscard]] sqlite3_vfs* real() const { return real_; }

private:
    sqlite3_vfs vfs_{};
    sqlite3_vfs* real_ = nullptr;
    std::atomic<int> code_{SQLITE_OK};
    std::atomic<std::uint64_t> fail_from_{0};
    std::atomic<std::uint64_t> writes_{0};
    std::atomic<std::uint64_t> failed_{0};
};

}  // namespace lumenvine::reliability
