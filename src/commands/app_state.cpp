#include "commands/app_state.hpp"

#include <algorithm>

namespace lumenvine {

DataKeySlot::~DataKeySlot() {
    secure_wipe(bytes_.data(), bytes_.size());
}

void DataKeySlot::store(const Key32& key) noexcept {
    const std::lock_guard lock(mutex_);
    std::ranges::copy(key.bytes(), bytes_.begin());
    present_ = true;
}

void DataKeySlot::clear() noexcept {
    const std::lock_guard lock(mutex_);
    secure_wipe(bytes_.data(), bytes_.size());
    present_ = false;
}

bool DataKeySlot::present() const noexcept {
    const std::lock_guard lock(mutex_);
    return present_;
}

std::optional<Key32> DataKeySlot::copy() const noexcept {
    std::optional<Key32> out;
    const std::lock_guard lock(mutex_);
    if (present_) {
        out.emplace(std::span<const std::uint8_t, Key32::size>(bytes_));
    }
    return out;
}

}  // namespace lumenvine
