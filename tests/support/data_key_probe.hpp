#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "commands/app_state.hpp"

namespace lumenvine {

// Reads the data-key slot's bytes in place (the slot names this type its friend for tests), so
// a test can see that locking or forgetting the key zeroes these very bytes.
struct DataKeySlotTestProbe {
    static std::array<std::uint8_t, Key32::size> bytes(const DataKeySlot& slot) {
        const std::lock_guard guard(slot.mutex_);
        return slot.bytes_;
    }
};

}  // namespace lumenvine
