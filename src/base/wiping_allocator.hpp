#pragma once

#include <cstddef>
#include <memory>

#include "base/wipe.hpp"

namespace lumenvine {

// Allocator that wipes every block before giving it back, so a vector that
// grows or is destroyed leaves no copy of its contents on the heap.
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit

    [[nodiscard]] T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        secure_wipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }

    template <class U>
    friend bool operator==(const WipingAllocator& /*a*/, const WipingAllocator<U>& /*b*/) noexcept {
        return true;
    }
};

}  // namespace lumenvine
