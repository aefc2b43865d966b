#pragma once

// Syncing as the commands see it: choose a folder (making or joining its set), leave it, sync
// now, report the status; and beside the commands, a thread that syncs at unlock, a few seconds
// after each change and every five minutes.
//
// Nothing of a set is kept in memory between syncs: each sync opens this device's sealed state
// file with the session's key, and writes it back. So a lock leaves nothing to wipe here but the
// cached status. Every public method is thread-safe; syncs run one at a time, and status() never
// waits for one.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "errors/error_texts.hpp"
#include "models/sync_records.hpp"
#include "sync/local_records.hpp"
#include "sync/sync_round.hpp"

namespace lumenvine::sync {

// The notice of a round that went on under a new device id.
inline constexpr std::string_view rejoined_notice = error_text_row(ErrorText::sync_notice).text;

// What the service needs of the rest of the program.
struct SyncServiceHooks {
    // The session's data key, or nullopt while locked.
    std::function<std::optional<Key32>()> session_key;
    // The local records, read and written under that key.
    std::function<std::unique_ptr<LocalRecords>(const Key32& data_key)> records;
    // A backup under the session's key, made before a sync deletes records; may be empty.
    std::function<Status(const Key32& data_key)> backup;
    // Wall time in milliseconds since 1970.
    std::function<std::int64_t()> now_ms;
    // Told after a sync that changed local records (the page reloads them); may be empty.
    std::function<void()> records_changed;
    // Runs inside each round between its read of the records and its apply; empty but in the
    // tests.
    std::function<void()> before_apply = {};
    // The stored interface language, for the line a text merge writes; may be empty.
    std::function<std::string()> language = {};
};

struct SyncTiming {
    std::chrono::milliseconds after_change{3000};
    std::chrono::milliseconds every{std::chrono::minutes(5)};
};

class SyncService {
public:
    // `state_file` is this device's sealed state (<data dir>/sync-state.lvstate).
    SyncService(std::filesystem::path state_file, SyncServiceHooks hooks, SyncTiming timing = {});
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;
    ~SyncService();  // stops the thread, waiting for a sync under way

    // Makes a set in `folder` (its key wrapped under `password`, the set's own password) or
    // joins the set there, then syncs, merging both sides. Joining again the set this device
    // was in (its password changed) keeps all it holds. Answers the number of devices.
    // SyncPasswordWrong for a wrong password; SyncFailure for a path that is not absolute, a
    // folder that does not exist (made first when `create`), a folder whose header is missing
    // beside device files or damaged, or a folder that cannot be used.
    [[nodiscard]] Result<std::size_t> set_folder(const Key32& data_key,
                                                 const std::filesystem::path& folder,
                                                 std::string_view password, bool create = false);
    // Gives the set a new key under `new_password`, after a round under the old one; the other
    // devices learn of it by a note under the old key and join again with the new password.
    // SyncPasswordWrong when `password` is not the set's current one; then nothing changes.
    [[nodiscard]] Status change_password(const Key32& data_key, std::string_view password,
                                         std::string_view new_password);
    // This device's name as the others show it (the host name until set). SyncFailure
    // "未设置同步文件夹" without a folder, "设备名称不能为空" for a blank name, "设备名称过长"
    // beyond max_device_name_size bytes.
    [[nodiscard]] Status set_device_name(const Key32& data_key, std::string_view name);
    // Stops syncing; the folder stays as it is.
    [[nodiscard]] Status leave();
    // One sync now. SyncFailure "未设置同步文件夹" when no folder is set.
    [[nodiscard]] Result<SyncTransfer> sync_now(const Key32& data_key);
    // As get_sync_status answers it: the notices are the rounds' since the last call, oldest
    // first, then forgotten.
    [[nodiscard]] Result<SyncOverview> status(const Key32& data_key);
    // How many syncs so far changed the local records (a set or join included): the page
    // reloads its data when this moves. Never waits for a sync.
    [[nodiscard]] std::uint64_t revision() const noexcept;

    // Seals this device's state under `new_key` instead of `old_key`, running `commit` (the
    // database's move to the new key) in between, with no sync meanwhile. The new state is
    // written aside first and put in place after the commit, so after a kill settle_state finds
    // a state that opens under whichever key the database ended with. A state that does not
    // open under `old_key` is left as it is.
    [[nodiscard]] Status reseal_state(const Key32& old_key, const Key32& new_key,
                                      const std::function<Status()>& commit);
    // Finishes a reseal a kill interrupted: the state written aside is put in place when it
    // opens under `data_key` and forgotten when it does not. Run at unlock, before any sync.
    void settle_state(const Key32& data_key);

    // The thread: start once; the destructor stops it.
    void start();
    void note_change();  // a write: sync a little later
    void note_unlock();  // sync soon
    void note_lock();    // forget the cached status

private:
    Result<SyncTransfer> run_locked(const Key32& data_key);
    void publish(const struct StoredSync& stored, std::size_t devices,
                 std::optional<std::string> notice = {}, std::optional<std::string> error = {});
    // The cached status as answered now; status_mutex_ held.
    [[nodiscard]] SyncOverview answer(SyncOverview status);
    void loop();

    std::filesystem::path state_file_;
    SyncServiceHooks hooks_;
    SyncTiming timing_;

    std::mutex run_mutex_;  // one sync, set or leave at a time

    std::mutex status_mutex_;
    std::optional<SyncOverview> status_;
    std::vector<SyncNotice> notices_;

    std::atomic<std::uint64_t> revision_{0};
    std::atomic<bool> running_{false};

    std::mutex wake_mutex_;
    std::condition_variable wake_;
    std::optional<std::chrono::steady_clock::time_point> due_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace lumenvine::sync
