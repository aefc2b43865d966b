/*
 * Wraps SQLite's default VFS so that file writes and truncations can be made to fail on demand,
 * while every other call passes through unchanged. Each open file is a ShimFile header followed
 * directly by the system VFS's own file object, in one block of szOsFile bytes. Every write and
 * truncate asks the owning FaultVfs's next_write whether to fail, and that call counts attempts in
 * atomic counters. fail_writes and heal set those counters from the test thread. The constructor
 * makes the shim the default VFS, and the destructor restores the previous default.
 */
#include "fault_vfs.hpp"

#include <cstddef>
#include <stdexcept>

namespace lumenvine::reliability {
namespace {

// Our file object: the methods pointer SQLite sees, then the system VFS's own file object.
struct ShimFile {
    // Must stay first: SQLite hands the shim a sqlite3_file*, which is cast straight to ShimFile*.
    sqlite3_file base;
    FaultVfs* owner;
};

// The system VFS's file object begins right after the header. shim_open passes that address to the
// real xOpen, and szOsFile reserves the space.
sqlite3_file* real_file(sqlite3_file* file) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(file) +
                                           sizeof(ShimFile));
}

FaultVfs* owner_of(sqlite3_file* file) {
    return reinterpret_cast<ShimFile*>(file)->owner;
}

// pAppData is set to the FaultVfs in its constructor, which is how each shim call finds its owner.
FaultVfs* fault_vfs(sqlite3_vfs* vfs) {
    return static_cast<FaultVfs*>(vfs->pAppData);
}

sqlite3_vfs* real_vfs(sqlite3_vfs* vfs) {
    return fault_vfs(vfs)->real();
}

int shim_close(sqlite3_file* file) {
    return real_file(file)->pMethods->xClose(real_file(file));
}
int shim_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    return real_file(file)->pMethods->xRead(real_file(file), out, amount, offset);
}
// A write the fault plan rejects never reaches the real file, so the data on disk stays as it was.
int shim_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    if (const int code = owner_of(file)->next_write(); code != SQLITE_OK) {
        return code;
    }
    return real_file(file)->pMethods->xWrite(real_file(file), data, amount, offset);
}
// Truncation counts as a write. A plain write error is reported with the truncate-specific code,
// while others such as SQLITE_FULL pass through unchanged.
int shim_truncate(sqlite3_file* file, sqlite3_int64 size) {
    if (const int code = owner_of(file)->next_write(); code != SQLITE_OK) {
        return code == SQLITE_IOERR_WRITE ? SQLITE_IOERR_TRUNCATE : code;
    }
    return real_file(file)->pMethods->xTruncate(real_file(file), size);
}
int shim_sync(sqlite3_file* file, int flags) {
    return real_file(file)->pMethods->xSync(real_file(file), flags);
}
int shim_file_size(sqlite3_file* file, sqlite3_int64* size) {
    return real_file(file)->pMethods->xFileSize(real_file(file), size);
}
int shim_lock(sqlite3_file* file, int level) {
    return real_file(file)->pMethods->xLock(real_file(file), level);
}
int shim_unlock(sqlite3_file* file, int level) {
    return real_file(file)->pMethods->xUnlock(real_file(file), level);
}
int shim_check_reserved_lock(sqlite3_file* file, int* out) {
    return real_file(file)->pMethods->xCheckReservedLock(real_file(file), out);
}
int shim_file_control(sqlite3_file* file, int op, void* arg) {
    return real_file(file)->pMethods->xFileControl(real_file(file), op, arg);
}
int shim_sector_size(sqlite3_file* file) {
    return real_file(file)->pMethods->xSectorSize(real_file(file));
}
int shim_device_characteristics(sqlite3_file* file) {
    return real_file(file)->pMethods->xDeviceCharacteristics(real_file(file));
}
int shim_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    return real_file(file)->pMethods->xShmMap(real_file(file), page, size, extend, out);
}
int shim_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    return real_file(file)->pMethods->xShmLock(real_file(file), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file* file) {
    real_file(file)->pMethods->xShmBarrier(real_file(file));
}
int shim_shm_unmap(sqlite3_file* file, int remove) {
    return real_file(file)->pMethods->xShmUnmap(real_file(file), remove);
}
// No memory-mapped pages: every page read goes through xRead, every write through xWrite.
int shim_fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
}
int shim_unfetch(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

// Version 3 makes SQLite use the shared-memory entries and xFetch/xUnfetch, the last two of which
// keep every page on the read and write paths.
constexpr sqlite3_io_methods shim_methods{
    3,
    shim_close,
    shim_read,
    shim_write,
    shim_truncate,
    shim_sync,
    shim_file_size,
    shim_lock,
    shim_unlock,
    shim_check_reserved_lock,
    shim_file_control,
    shim_sector_size,
    shim_device_characteristics,
    shim_shm_map,
    shim_shm_lock,
    shim_shm_barrier,
    shim_shm_unmap,
    shim_fetch,
    shim_unfetch,
};

// pMethods starts as nullptr so that, if the real open leaves its file unopened, SQLite sees no
// methods and does not call xClose on it. Once the real file has methods, the shim's methods are
// set, and closing is forwarded even when the open returned an error.
int shim_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
              int* out_flags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    shim->base.pMethods = nullptr;
    shim->owner = fault_vfs(vfs);
    sqlite3_vfs* real = real_vfs(vfs);
    const int code = real->xOpen(real, name, real_file(file), flags, out_flags);
    if (real_file(file)->pMethods != nullptr) {
        shim->base.pMethods = &shim_methods;
    }
    return code;
}

// The rest of the VFS goes straight to the system's, called with its own object.
int shim_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
    return real_vfs(vfs)->xDelete(real_vfs(vfs), name, sync_dir);
}
int shim_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return real_vfs(vfs)->xAccess(real_vfs(vfs), name, flags, out);
}
int shim_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return real_vfs(vfs)->xFullPathname(real_vfs(vfs), name, size, out);
}
void* shim_dl_open(sqlite3_vfs* vfs, const char* name) {
    return real_vfs(vfs)->xDlOpen(real_vfs(vfs), name);
}
void shim_dl_error(sqlite3_vfs* vfs, int size, char* out) {
    real_vfs(vfs)->xDlError(real_vfs(vfs), size, out);
}
void (*shim_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))() {
    return real_vfs(vfs)->xDlSym(real_vfs(vfs), handle, symbol);
}
void shim_dl_close(sqlite3_vfs* vfs, void* handle) {
    real_vfs(vfs)->xDlClose(real_vfs(vfs), handle);
}
int shim_randomness(sqlite3_vfs* vfs, int size, char* out) {
    return real_vfs(vfs)->xRandomness(real_vfs(vfs), size, out);
}
int shim_sleep(sqlite3_vfs* vfs, int microseconds) {
    return real_vfs(vfs)->xSleep(real_vfs(vfs), microseconds);
}
int shim_current_time(sqlite3_vfs* vfs, double* out) {
    return real_vfs(vfs)->xCurrentTime(real_vfs(vfs), out);
}
int shim_get_last_error(sqlite3_vfs* vfs, int size, char* out) {
    return real_vfs(vfs)->xGetLastError(real_vfs(vfs), size, out);
}
int shim_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return real_vfs(vfs)->xCurrentTimeInt64(real_vfs(vfs), out);
}

}  // namespace

// Rejects a missing default VFS or one below version 3.
FaultVfs::FaultVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    if (real_ == nullptr || real_->iVersion < 3) {
        throw std::runtime_error("no usable default VFS");
    }
    vfs_.iVersion = 2;  // no system-call overrides
    // Room for the header plus the real file object, which real_file places right after it.
    vfs_.szOsFile = static_cast<int>(sizeof(ShimFile)) + real_->szOsFile;
    vfs_.mxPathname = real_->mxPathname;
    vfs_.zName = "lumenvine-fault";
    vfs_.pAppData = this;
    vfs_.xOpen = shim_open;
    vfs_.xDelete = shim_delete;
    vfs_.xAccess = shim_access;
    vfs_.xFullPathname = shim_full_pathname;
    vfs_.xDlOpen = shim_dl_open;
    vfs_.xDlError = shim_dl_error;
    vfs_.xDlSym = shim_dl_sym;
    vfs_.xDlClose = shim_dl_close;
    vfs_.xRandomness = shim_randomness;
    vfs_.xSleep = shim_sleep;
    vfs_.xCurrentTime = shim_current_time;
    vfs_.xGetLastError = shim_get_last_error;
    vfs_.xCurrentTimeInt64 = shim_current_time_int64;
    // The second argument, 1, makes this the default VFS, which code opening a database without
    // naming one picks up.
    if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) {
        throw std::runtime_error("cannot register the fault VFS");
    }
}

// Unregistering the default lets SQLite choose another, so the saved system VFS is registered
// again as the default.
FaultVfs::~FaultVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
}

// Both counters restart, so `after` counts from this call on.
void FaultVfs::fail_writes(int code, std::uint64_t after) {
    writes_ = 0;
    failed_ = 0;
    fail_from_ = after;
    code_ = code;
}

// failed_ is kept, so a test can still check after healing that faults were hit.
void FaultVfs::heal() {
    code_ = SQLITE_OK;
    writes_ = 0;
}

// index is the 0-based attempt number. After fail_writes(code, 2), attempts 0 and 1 pass and
// attempt 2 onward returns code. code_ is read once, so a concurrent heal affects only later
// calls.
int FaultVfs::next_write() {
    const std::uint64_t index = writes_++;
    const int code = code_;
    if (code == SQLITE_OK || index < fail_from_) {
        return SQLITE_OK;
    }
    ++failed_;
    return code;
}

}  // namespace lumenvine::reliability
