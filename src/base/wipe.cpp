#include "base/wipe.hpp"

#include <string.h>  // explicit_bzero

namespace lumenvine {

void secure_wipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size != 0) {
        explicit_bzero(data, size);
    }
}

void secure_wipe(std::string& text) noexcept {
    secure_wipe(text.data(), text.capacity());
    text.clear();
}

// Not inlined, so that its area lies below the caller's frame.
[[gnu::noinline]] void wipe_stack_below() noexcept {
    unsigned char area[64 * 1024];
    explicit_bzero(area, sizeof area);
}

}  // namespace lumenvine
