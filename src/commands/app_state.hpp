#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "commands/idle_lock.hpp"
#include "crypto/secret.hpp"
#include "db/database.hpp"
#include "sync/sync_service.hpp"

namespace lumenvine {

struct DataKeySlotTestProbe;  // defined by the unit tests only

// The session's data key: present exactly while the vault is unlocked.
//
// Every holder of the mutex only copies or overwrites 32 bytes and a flag, so nothing can fail
// while it is held. Callers never hold it around Argon2, AES-GCM or database work, nor together
// with the database's own lock. Thread-safe.
class DataKeySlot {
public:
    DataKeySlot() noexcept = default;
    DataKeySlot(const DataKeySlot&) = delete;
    DataKeySlot& operator=(const DataKeySlot&) = delete;
    ~DataKeySlot();

    // Replaces any key already held.
    void store(const Key32& key) noexcept;
    // Counts the clears so far: read before a long operation, handed to store_unless_cleared.
    [[nodiscard]] std::uint64_t clear_count() const noexcept;
    // Stores the key only if no clear came after `clears_seen` was read, so a lock that arrives
    // while a command derives or unwraps a key wins over that command. Answers whether it stored.
    [[nodiscard]] bool store_unless_cleared(const Key32& key, std::uint64_t clears_seen) noexcept;
    // Puts `key` in place of the key held, and nothing while locked: a new data key taken by an
    // unlocked session, and never by a locked one. Answers whether it stored.
    [[nodiscard]] bool replace_if_present(const Key32& key) noexcept;
    // Forgets the key; its bytes are overwritten with zeros.
    void clear() noexcept;
    [[nodiscard]] bool present() const noexcept;
    // A copy that wipes itself, or nullopt while locked.
    [[nodiscard]] std::optional<Key32> copy() const noexcept;

private:
    friend struct DataKeySlotTestProbe;

    mutable std::mutex mutex_;
    // Kept in place rather than in an optional so that forgetting the key wipes these very bytes.
    std::array<std::uint8_t, Key32::size> bytes_{};
    bool present_ = false;
    std::uint64_t clears_ = 0;
};

// The database file's name inside the data directory.
inline constexpr std::string_view database_file_name = "lumenvine.db";

class AutoBackup;

// What the backups share between the commands and the automatic ones.
struct BackupBook {
    std::mutex mutex;                         // held by every backup operation for its whole run
    std::int64_t changes_at_last_backup = 0;  // the database's change count then
    // The wall clock the backups are dated by and the wipe's backup expires by; tests set their
    // own.
    std::function<std::chrono::system_clock::time_point()> clock = [] {
        return std::chrono::system_clock::now();
    };
};

// The one object every command receives: the database and the session.
struct AppState {
    // Without a data directory (an in-memory database) there is no backups folder.
    explicit AppState(Database database, std::filesystem::path directory = {}) noexcept;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    ~AppState();

    Database db;
    DataKeySlot data_key;
    // Held shared by every command but those that change the data key, and exclusively by those
    // while they commit the new key: no command seals anything under a key being replaced, and
    // none unlocks with the old password meanwhile.
    std::shared_mutex key_change;
    IdleLock idle_lock;
    std::filesystem::path data_dir;
    BackupBook backups;
    std::unique_ptr<AutoBackup> auto_backup;
    // Last, so that its thread stops before the rest goes; absent for a database in memory.
    std::unique_ptr<sync::SyncService> sync;
};

// Starts the automatic backups beside the commands (the app and the development server).
void start_automatic_backups(AppState& state);

}  // namespace lumenvine
