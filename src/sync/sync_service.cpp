/*
 * SyncService runs sync rounds for this device against a chosen folder, keeping the device's state
 * sealed in a state file under a subkey of the data key. Each call that touches the state file or
 * folder takes run_mutex_, so only one of them works at a time. run_locked loads the state, hands
 * it to sync_device with hooks that save it and back up, then publishes a SyncOverview under
 * status_mutex_. A background thread from start() waits on wake_ until due_, which note_change and
 * note_unlock set, and runs a round when a session key is available. status() answers from the
 * held overview, rebuilding it from the state file after note_lock clears it, and hands over
 * notices collected since the last call.
 */
#include "sync/sync_service.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <span>

#include "base/durable_file.hpp"
#include "crypto/random.hpp"
#include "crypto/subkeys.hpp"
#include "errors/error_texts.hpp"
#include "models/timestamp.hpp"
#include "sync/device_name_file.hpp"
#include "sync/device_sync.hpp"
#include "sync/set_header.hpp"
#include "sync/sync_folder.hpp"
#include "sync/sync_state_file.hpp"

namespace lumenvine::sync {

namespace {

namespace fs = std::filesystem;

// The stored state, or nullopt when no folder is set.
Result<std::optional<StoredSync>> load_state(const fs::path& file, const Key32& data_key) {
    // A failure at the open step is taken as no folder set; a failure after opening is reported as
    // unreadable state, not as no sync.
    const auto bytes = read_whole_file(file);
    if (!bytes) {
        if (bytes.error().step == FileReadFailure::Step::open) {
            return std::optional<StoredSync>{};
        }
        return fail(AppError::sync_failure(error_text(ErrorText::sync_state_unreadable)));
    }
    // save_state, open_state_bytes and reseal_state derive the same sync_state subkey, so a state
    // sealed by one opens in the others only under the same data key.
    const auto key = derive_subkey(data_key, KeyPurpose::sync_state);
    if (!key) {
        return fail(key.error());
    }
    auto stored = read_sync_state(*key, *bytes);
    if (!stored) {
        return fail(stored.error());
    }
    return std::optional<StoredSync>(std::move(*stored));
}

Status save_state(const fs::path& file, const Key32& data_key, const StoredSync& stored) {
    const auto key = derive_subkey(data_key, KeyPurpose::sync_state);
    if (!key) {
        return fail(key.error());
    }
    const auto bytes = write_sync_state(*key, stored);
    if (!bytes) {
        return fail(bytes.error());
    }
    return replace_file_durably(file, *bytes);
}

// The state sealed under the next key while a key change commits.
fs::path resealed_path(const fs::path& state_file) {
    // concat appends to the file name rather than adding a path component: a state file /d/state
    // gives /d/state.next beside it.
    return fs::path(state_file).concat(".next");
}

Result<std::vector<std::uint8_t>> read_bytes(const fs::path& file) {
    auto bytes = read_whole_file(file);
    if (!bytes) {
        return fail(AppError::sync_failure(error_text(ErrorText::sync_state_unreadable)));
    }
    return std::move(*bytes);
}

// Split from read_bytes so reseal_state can tell a file it cannot read from one that does not open
// under the key.
Result<StoredSync> open_state_bytes(std::span<const std::uint8_t> bytes, const Key32& data_key) {
    const auto key = derive_subkey(data_key, KeyPurpose::sync_state);
    if (!key) {
        return fail(key.error());
    }
    return read_sync_state(*key, bytes);
}

struct JoinedSet {
    SyncSet set;
    std::vector<std::uint8_t> header;
};

AppError header_damaged() {
    return AppError::sync_failure(error_text(ErrorText::sync_header_damaged));
}

// The set whose header is `header`, opened with its password.
Result<SyncSet> open_header(std::span<const std::uint8_t> header, std::string_view password) {
    // Bytes without a readable set id are reported as a damaged header before the password is
    // tried.
    if (!read_set_id(header)) {
        return fail(header_damaged());
    }
    auto set = open_set_header(header, password);
    // Only a SyncFailure from opening is replaced by the damaged-header error; other error kinds
    // pass through as open_set_header gave them.
    if (!set && set.error().is<error::SyncFailure>()) {
        return fail(header_damaged());  // settings that are not ours
    }
    return set;
}

// Opens the set in the folder with its password, or makes one there under it. A folder whose
// devices hold files but no header is still being copied by a sync tool: a set made there
// would be a second one.
Result<JoinedSet> open_or_make_set(const FolderPaths& paths, std::string_view password) {
    // An error here is a read failure; an empty optional means the folder has no header file.
    auto header = read_header_file(paths);
    if (!header) {
        return fail(header.error());
    }
    if (*header) {
        auto set = open_header(**header, password);
        if (!set) {
            return fail(set.error());
        }
        return JoinedSet{std::move(*set), std::move(**header)};
    }
    if (devices_hold_files(paths)) {
        return fail(AppError::sync_failure(error_text(ErrorText::sync_incomplete)));
    }
    auto set = new_sync_set();
    if (!set) {
        return fail(set.error());
    }
    // The new header is written into the folder before returning, and the same bytes are returned
    // so the device state keeps its own copy.
    auto written = write_set_header(*set, password);
    if (!written) {
        return fail(written.error());
    }
    if (auto status = write_file_durably(paths.root, paths.header().filename().string(), *written);
        !status) {
        return fail(status.error());
    }
    return JoinedSet{std::move(*set), std::move(*written)};
}

// The name a device has until the user gives it one.
std::string host_name() {
    std::array<char, 256> name{};
    // The array starts zeroed and only size minus one bytes are offered, so the last byte stays a
    // terminator even for a cut-off name; a failure or an empty name gives a fixed fallback.
    if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return "Lumenvine";
    }
    return name.data();
}

std::vector<std::string> device_names(const StoredSync& stored) {
    // Our own name comes first, the host name while none is set; the other devices' names follow
    // in DeviceId order.
    std::vector<std::string> names{stored.state.name.empty() ? host_name() : stored.state.name};
    for (const auto& [device, name] : stored.state.names) {
        names.push_back(name);
    }
    return names;
}

std::size_t devices_known(const StoredSync& stored) {
    // Our id plus every device we hold read progress for, each counted once: our id and two others
    // in progress give 3, even if our own id is also in progress.
    std::set<DeviceId> devices{stored.state.device};
    for (const auto& [device, applied] : stored.state.progress) {
        devices.insert(device);
    }
    return devices.size();
}

}  // namespace

SyncService::SyncService(fs::path state_file, SyncServiceHooks hooks, SyncTiming timing)
    : state_file_(std::move(state_file)), hooks_(std::move(hooks)), timing_(timing) {}

SyncService::~SyncService() {
    {
        const std::lock_guard guard(wake_mutex_);
        // stopping_ is set under wake_mutex_ so loop cannot miss it between checking its predicate
        // and waiting; the join then waits for a round in progress to end.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SyncService::publish(const StoredSync& stored, std::size_t devices,
                          std::optional<std::string> notice, std::optional<std::string> error) {
    SyncOverview status;
    status.notice = std::move(notice);
    status.error = std::move(error);
    status.folder = stored.folder;
    // A negative last_sync_ms means no sync yet and leaves last_sync unset.
    if (stored.last_sync_ms >= 0) {
        status.last_sync = format_timestamp(std::chrono::sys_time<std::chrono::nanoseconds>(
            std::chrono::milliseconds(stored.last_sync_ms)));
    }
    status.devices = static_cast<std::int64_t>(devices);
    status.skipped = stored.skipped;
    status.device_names = device_names(stored);
    // The overview is built outside the lock; only the swap holds status_mutex_.
    const std::lock_guard guard(status_mutex_);
    status_ = std::move(status);
}

Result<std::size_t> SyncService::set_folder(const Key32& data_key, const fs::path& folder,
                                            std::string_view password, bool create) {
    if (!folder.is_absolute()) {
        return fail(AppError::sync_failure(error_text(ErrorText::sync_path_relative)));
    }
    // A mistyped path or an unmounted stick must not start a set on the local disk.
    std::error_code error;
    // is_directory with an error_code answers false on errors too, so an unreachable path is
    // treated as missing and only made when create is set.
    if (!fs::is_directory(folder, error)) {
        if (!create) {
            return fail(AppError::sync_failure(
                error_text(ErrorText::sync_folder_missing, {folder.string()})));
        }
        if (auto made = make_folder(folder); !made) {
            return fail(made.error());
        }
    }
    // From here the state file and folder are touched, so this waits for any round in progress.
    const std::lock_guard run(run_mutex_);
    const FolderPaths paths(folder);
    auto joined = open_or_make_set(paths, password);
    if (!joined) {
        return fail(joined.error());
    }
    // The set this device was in, joined again (its password was changed): everything held
    // stays, and our own folder moves to the key now in force.
    auto before = load_state(state_file_, data_key);
    StoredSync stored;
    if (before && *before && (*before)->state.set.id == joined->set.id) {
        stored = std::move(**before);
        // A different key under the same set id moves our folder to it; announce is false, so no
        // note is written under the old key.
        if (!(stored.state.set.key == joined->set.key)) {
            if (auto moved = move_to_set_key(paths, stored.state, std::move(joined->set),
                                             std::move(joined->header), false, hooks_.now_ms());
                !moved) {
                return fail(moved.error());
            }
        } else {
            stored.state.header = std::move(joined->header);
        }
    } else {
        stored.state.set = std::move(joined->set);
        stored.state.header = std::move(joined->header);
        // A fresh join gets a random device id; progress, replica and sequences start at their
        // defaults.
        if (auto status = fill_random(stored.state.device.bytes); !status) {
            return fail(status.error());
        }
    }
    stored.folder = folder.string();
    if (stored.state.name.empty()) {
        stored.state.name = host_name();  // a set joined again keeps the name it had
    }
    // Saved before the round because run_locked reads the state from the file, not from memory.
    if (auto status = save_state(state_file_, data_key, stored); !status) {
        return fail(status.error());
    }
    auto counts = run_locked(data_key);
    if (!counts) {
        return fail(counts.error());
    }
    const std::lock_guard guard(status_mutex_);
    // The device count comes from the overview the round just published; 1 only when none is held.
    return status_ ? static_cast<std::size_t>(status_->devices) : std::size_t{1};
}

Status SyncService::change_password(const Key32& data_key, std::string_view password,
                                    std::string_view new_password) {
    const std::lock_guard run(run_mutex_);
    auto loaded = load_state(state_file_, data_key);
    if (!loaded) {
        return fail(loaded.error());
    }
    if (!*loaded) {
        return fail(AppError::sync_failure(error_text(ErrorText::sync_no_folder)));
    }
    // The current password must open this device's own copy of the header, not the folder's.
    if (auto checked = open_header((*loaded)->state.header, password); !checked) {
        return fail(checked.error());
    }
    // What is still to go out goes under the old key, read by every device that holds it.
    if (auto round = run_locked(data_key); !round) {
        return fail(round.error());
    }
    // The round saved state of its own, so it is loaded again; the earlier copy would lack that
    // round's progress.
    loaded = load_state(state_file_, data_key);
    if (!loaded || !*loaded) {
        return fail(loaded ? AppError::sync_failure(error_text(ErrorText::sync_no_folder))
                           : loaded.error());
    }
    StoredSync& stored = **loaded;
    auto key = random_key();
    if (!key) {
        return fail(key.error());
    }
    // Same set id with a fresh random key; only the header under the new password changes what
    // opens it.
    SyncSet set{stored.state.set.id, std::move(*key)};
    auto header = write_set_header(set, new_password);
    if (!header) {
        return fail(header.error());
    }
    const FolderPaths paths(stored.folder);
    // A copy is kept because the header is moved into move_to_set_key and still written to the
    // folder afterwards.
    const std::vector<std::uint8_t> written = *header;
    if (auto moved = move_to_set_key(paths, stored.state, std::move(set), std::move(*header), true,
                                     hooks_.now_ms());
        !moved) {
        return fail(moved.error());
    }
    // Order: our folder moves to the new key first, then the folder's header is replaced, then the
    // state file is saved.
    if (auto replaced = replace_file_durably(paths.header(), written); !replaced) {
        return fail(replaced.error());
    }
    if (auto saved = save_state(state_file_, data_key, stored); !saved) {
        return fail(saved.error());
    }
    publish(stored, devices_known(stored));
    return {};
}

Status SyncService::leave() {
    const std::lock_guard run(run_mutex_);
    std::error_code error;
    // Removing with an error_code makes a missing file no error, so leaving when not joined
    // succeeds; the sync folder itself is left as it is.
    fs::remove(state_file_, error);
    if (error) {
        return fail(
            AppError::sync_failure(error_text(ErrorText::sync_leave_failed, {error.message()})));
    }
    const std::lock_guard guard(status_mutex_);
    // An empty overview, not nullopt, so status() answers from it without loading the removed
    // state.
    status_ = SyncOverview{};
    return {};
}

Status SyncService::set_device_name(const Key32& data_key, std::string_view name) {
    // Trimming "  Laptop\n": first is 2, last is 7, so substr(2, 6) gives "Laptop"; the size limit
    // is checked on the trimmed bytes.
    const auto first = name.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return fail(AppError::sync_failure(error_text(ErrorText::device_name_empty)));
    }
    const std::string_view trimmed =
        name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
    if (trimmed.size() > max_device_name_size) {
        return fail(AppError::sync_failure(error_text(ErrorText::device_name_too_long)));
    }
    const std::lock_guard run(run_mutex_);
    auto loaded = load_state(state_file_, data_key);
    if (!loaded) {
        return fail(loaded.error());
    }
    if (!*loaded) {
        return fail(AppError::sync_failure(error_text(ErrorText::sync_no_folder)));
    }
    (*loaded)->state.name = std::string(trimmed);
    // A save failure is returned as it came, and the held overview is left unchanged.
    if (auto status = save_state(state_file_, data_key, **loaded); !status) {
        return status;
    }
    {
        const std::lock_guard guard(status_mutex_);
        // Only an overview already held is updated; without one, status() builds it from the saved
        // state.
        if (status_) {
            status_->device_names = device_names(**loaded);
        }
    }
    note_change();  // the others learn it at the next sync
    return {};
}

Result<SyncTransfer> SyncService::sync_now(const Key32& data_key) {
    const std::lock_guard run(run_mutex_);
    return run_locked(data_key);
}

Result<SyncTransfer> SyncService::run_locked(const Key32& data_key) {
    // running_ is true for the round's length; Done clears it on every return, failures included.
    running_.store(true, std::memory_order_relaxed);
    struct Done {
        std::atomic<bool>& running;
        ~Done() { running.store(false, std::memory_order_relaxed); }
    } done{running_};
    // Each round starts from the state file, so what lasts between rounds is only what the file
    // holds.
    auto loaded = load_state(state_file_, data_key);
    if (!loaded) {
        return fail(loaded.error());
    }
    if (!*loaded) {
        return fail(AppError::sync_failure(error_text(ErrorText::sync_no_folder)));
    }
    StoredSync& stored = **loaded;
    if (stored.state.name.empty()) {
        stored.state.name = host_name();  // a state written before devices had names
    }
    const auto local = hooks_.records(data_key);
    if (!local) {
        return fail(AppError::sync_failure(error_text(ErrorText::sync_local_unreadable)));
    }
    // sync_device saves state through the first hook and backs up through the second; with no
    // backup hook the backup counts as done.
    const DeviceSyncHooks device_hooks{
        [&](const StoredSync& state) { return save_state(state_file_, data_key, state); },
        [&]() -> Status { return hooks_.backup ? hooks_.backup(data_key) : Status{}; },
        hooks_.before_apply, hooks_.language};
    auto round = sync_device(stored, *local, hooks_.now_ms(), device_hooks);
    if (!round) {
        // Only the password-changed failure is shown as the overview's error; other failures
        // publish with none.
        const auto* failure = std::get_if<error::SyncFailure>(&round.error().kind());
        std::optional<std::string> error;
        if (failure != nullptr && failure->message == set_password_changed) {
            error = failure->message;
        }
        publish(stored, devices_known(stored), {}, std::move(error));
        return fail(round.error());
    }
    publish(stored, round->devices,
            round->became_new_device ? std::optional<std::string>(rejoined_notice) : std::nullopt);
    if (!round->notices.empty()) {
        const std::lock_guard guard(status_mutex_);
        std::ranges::move(round->notices, std::back_inserter(notices_));
        // Unasked, they would pile up without end: the newest are the ones to tell.
        constexpr std::size_t kept_notices = 200;
        // 190 held plus 15 new makes 205: the first 5 go and the newest 200 stay.
        if (notices_.size() > kept_notices) {
            notices_.erase(notices_.begin(),
                           notices_.end() - static_cast<std::ptrdiff_t>(kept_notices));
        }
    }
    // The revision and the records_changed hook move only when merging changed something; the hook
    // runs with no status lock held.
    if (round->merged.changed()) {
        revision_.fetch_add(1, std::memory_order_relaxed);
        if (hooks_.records_changed) {
            hooks_.records_changed();
        }
    }
    return SyncTransfer{static_cast<std::int64_t>(round->sent),
                        static_cast<std::int64_t>(round->received)};
}

Result<SyncOverview> SyncService::status(const Key32& data_key) {
    {
        const std::lock_guard guard(status_mutex_);
        if (status_) {
            return answer(*status_);
        }
    }
    auto loaded = load_state(state_file_, data_key);
    if (!loaded) {
        return fail(loaded.error());
    }
    if (!*loaded) {
        const std::lock_guard guard(status_mutex_);
        SyncOverview none;
        // With no folder, pending notices are handed over and cleared, and status_ stays empty so
        // the next call loads again.
        none.notices = std::exchange(notices_, {});
        return none;
    }
    // publish fills status_ before it is read under the lock below.
    publish(**loaded, devices_known(**loaded));
    const std::lock_guard guard(status_mutex_);
    return answer(*status_);
}

SyncOverview SyncService::answer(SyncOverview status) {
    // Both callers hold status_mutex_ here, which guards notices_; each notice is given out once.
    status.running = running_.load(std::memory_order_relaxed);
    status.notices = std::exchange(notices_, {});
    return status;
}

Status SyncService::reseal_state(const Key32& old_key, const Key32& new_key,
                                 const std::function<Status()>& commit) {
    const std::lock_guard run(run_mutex_);
    std::error_code error;
    // No state file: nothing to carry to the new key, so only commit runs.
    if (!fs::exists(state_file_, error)) {
        return commit();
    }
    const auto bytes = read_bytes(state_file_);
    if (!bytes) {
        return fail(bytes.error());
    }
    const auto stored = open_state_bytes(*bytes, old_key);
    if (!stored) {
        return commit();  // unreadable already: nothing to carry over
    }
    const auto key = derive_subkey(new_key, KeyPurpose::sync_state);
    if (!key) {
        return fail(key.error());
    }
    const auto resealed = write_sync_state(*key, *stored);
    if (!resealed) {
        return fail(resealed.error());
    }
    // The state under the new key goes aside first, then commit runs, then the real file is
    // replaced. A failed commit removes the aside copy and leaves the state under the old key; a
    // failed final replace leaves the aside copy for settle_state.
    const fs::path aside = resealed_path(state_file_);
    if (auto written = replace_file_durably(aside, *resealed); !written) {
        return written;
    }
    if (auto committed = commit(); !committed) {
        fs::remove(aside, error);
        return committed;
    }
    if (auto placed = replace_file_durably(state_file_, *resealed); !placed) {
        return placed;  // settle_state puts it in place at the next unlock
    }
    fs::remove(aside, error);
    return {};
}

void SyncService::settle_state(const Key32& data_key) {
    const std::lock_guard run(run_mutex_);
    const fs::path aside = resealed_path(state_file_);
    std::error_code error;
    if (!fs::exists(aside, error)) {
        return;
    }
    const auto bytes = read_bytes(aside);
    // The aside copy replaces the state file only when it opens under the current data key; one
    // that cannot be read or does not open is removed.
    if (bytes && open_state_bytes(*bytes, data_key)) {
        if (!replace_file_durably(state_file_, *bytes)) {
            return;  // tried again at the next unlock
        }
    }
    fs::remove(aside, error);
}

std::uint64_t SyncService::revision() const noexcept {
    return revision_.load(std::memory_order_relaxed);
}

void SyncService::start() {
    // The thread runs loop until the destructor sets stopping_ and joins it.
    thread_ = std::thread([this] { loop(); });
}

void SyncService::note_change() {
    {
        const std::lock_guard guard(wake_mutex_);
        const auto at = std::chrono::steady_clock::now() + timing_.after_change;
        // A change only ever moves due_ earlier: due in 10 s with after_change of 3 s becomes 3 s,
        // while due in 1 s stays.
        due_ = due_ ? std::min(*due_, at) : at;
    }
    wake_.notify_all();
}

void SyncService::note_unlock() {
    {
        const std::lock_guard guard(wake_mutex_);
        // An unlock makes a round due at once.
        due_ = std::chrono::steady_clock::now();
    }
    wake_.notify_all();
}

void SyncService::note_lock() {
    const std::lock_guard guard(status_mutex_);
    // Clearing the overview makes status() rebuild it from the state file under the data key it is
    // given.
    status_.reset();
}

void SyncService::loop() {
    std::unique_lock held(wake_mutex_);
    for (;;) {
        // With a due time it waits for that time or a stop; without one it waits until a due time
        // is set.
        if (due_) {
            wake_.wait_until(held, *due_, [&] {
                return stopping_ || std::chrono::steady_clock::now() >= *due_;
            });
        } else {
            wake_.wait(held, [&] { return stopping_ || due_.has_value(); });
        }
        if (stopping_) {
            return;
        }
        if (!due_ || std::chrono::steady_clock::now() < *due_) {
            continue;  // woken early: an earlier time was set, or the first one
        }
        // The next periodic time is set before the round, and wake_mutex_ is released during it so
        // note_change can move due_ earlier meanwhile.
        due_ = std::chrono::steady_clock::now() + timing_.every;
        held.unlock();
        // With no session key the round is skipped; the next periodic time already set stays.
        if (const auto key = hooks_.session_key()) {
            const std::lock_guard run(run_mutex_);
            // A failure (a folder that is away, say) is retried at the next due time; the
            // status keeps the last good sync.
            static_cast<void>(run_locked(*key));
        }
        held.lock();
    }
}

}  // namespace lumenvine::sync
