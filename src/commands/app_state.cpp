/*
 * Implements the locked key slot and the session object. Each slot method holds the mutex only for
 * one copy or flag change. The clear counter lets a caller that read it before slow work refuse to
 * store a key if the vault was locked in the meantime.
 */
#include "commands/app_state.hpp"

#include <algorithm>

#include "commands/auto_backup.hpp"

namespace lumenvine {

DataKeySlot::~DataKeySlot() {
    secure_wipe(bytes_.data(), bytes_.size());
}

void DataKeySlot::store(const Key32& key) noexcept {
    const std::lock_guard guard(mutex_);
    std::ranges::copy(key.bytes(), bytes_.begin());
    present_ = true;
}

std::uint64_t DataKeySlot::clear_count() const noexcept {
    const std::lock_guard guard(mutex_);
    return clears_;
}

bool DataKeySlot::store_unless_cleared(const Key32& key, std::uint64_t clears_seen) noexcept {
    const std::lock_guard guard(mutex_);
    // Example: a command reads 3 and derives a key, while a lock raises the count to 4, so this
    // returns false and the slot stays empty.
    if (clears_ != clears_seen) {
        return false;
    }
    std::ranges::copy(key.bytes(), bytes_.begin());
    present_ = true;
    return true;
}

bool DataKeySlot::replace_if_present(const Key32& key) noexcept {
    const std::lock_guard guard(mutex_);
    if (!present_) {
        return false;
    }
    std::ranges::copy(key.bytes(), bytes_.begin());
    return true;
}

void DataKeySlot::clear() noexcept {
    const std::lock_guard guard(mutex_);
    secure_wipe(bytes_.data(), bytes_.size());
    present_ = false;
    ++clears_;
}

bool DataKeySlot::present() const noexcept {
    const std::lock_guard guard(mutex_);
    return present_;
}

std::optional<Key32> DataKeySlot::copy() const noexcept {
    std::optional<Key32> out;
    const std::lock_guard guard(mutex_);
    if (present_) {
        out.emplace(std::span<const std::uint8_t, Key32::size>(bytes_));
    }
    return out;
}

AppState::AppState(Database database, std::filesystem::path directory) noexcept
    : db(std::move(database)), data_dir(std::move(directory)) {}

// Defined out of line, after auto_backup.hpp is included, since destroying the unique_ptr needs
// AutoBackup's full type.
AppState::~AppState() = default;

void start_automatic_backups(AppState& state) {
    // A second call keeps the instance already running.
    if (!state.auto_backup && !state.data_dir.empty()) {
        state.auto_backup = std::make_unique<AutoBackup>(state);
    }
}

}  // namespace lumenvine
