/*
 * Allocates with malloc or posix_memalign, looping through the new-handler as operator new does.
 * On free it wipes the whole usable block before returning it to the C allocator.
 */
#include "serving/wiping_heap.hpp"

#include <malloc.h>

#include <cstdlib>
#include <new>

#include "base/wipe.hpp"

namespace lumenvine {
namespace {

void* try_allocate(std::size_t size, std::size_t alignment) noexcept {
    // malloc already aligns to max_align_t, so posix_memalign is needed only for stricter
    // alignments.
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(size);
    }
    void* block = nullptr;
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

}  // namespace

void* allocate_block(std::size_t size, std::size_t alignment) {
    // A zero-byte request still gets a block of its own, as the standard operator new's does.
    const std::size_t asked = size == 0 ? 1 : size;
    for (;;) {
        if (void* block = try_allocate(asked, alignment)) {
            return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        // The handler may release memory or throw; once it returns, the loop tries the allocation
        // again.
        handler();
    }
}

void free_block_wiped(void* block) noexcept {
    if (block != nullptr) {
        secure_wipe(block, malloc_usable_size(block));
        std::free(block);
    }
}

}  // namespace lumenvine
