// The global operators new and delete of every executable that runs the commands: the heap of
// wiping_heap.hpp, so that each C++ block is wiped when it is freed. Linked into the
// executables themselves (an object library): a static library's copy would be taken or left
// by the linker's order.

#include <cstddef>
#include <new>

#include "serving/wiping_heap.hpp"

namespace {

constexpr std::size_t plain = alignof(std::max_align_t);

std::size_t of(std::align_val_t alignment) {
    return static_cast<std::size_t>(alignment);
}

}  // namespace

void* operator new(std::size_t size) {
    return lumenvine::allocate_block(size, plain);
}
void* operator new[](std::size_t size) {
    return lumenvine::allocate_block(size, plain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return lumenvine::allocate_block(size, of(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return lumenvine::allocate_block(size, of(alignment));
}

void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    try {
        return lumenvine::allocate_block(size, plain);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    try {
        return lumenvine::allocate_block(size, plain);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t& /*tag*/) noexcept {
    try {
        return lumenvine::allocate_block(size, of(alignment));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& /*tag*/) noexcept {
    try {
        return lumenvine::allocate_block(size, of(alignment));
    } catch (...) {
        return nullptr;
    }
}

// Every form of delete frees the same way: the block's size comes from malloc itself.
void operator delete(void* block) noexcept {
    lumenvine::free_block_wiped(block);
}
void operator delete[](void* block) noexcept {
    lumenvine::free_block_wiped(block);
}
void operator delete(void* block, std::size_t /*size*/) noexcept {
    lumenvine::free_block_wiped(block);
}
void operator delete[](void* block, std::size_t /*size*/) noexcept {
    lumenvine::free_block_wiped(block);
}
void operator delete(void* block, std::align_val_t /*alignment*/) noexcept {
    lumenvine::free_block_wiped(block);
}
void operator delete[](void* block, std::align_val_t /*alignment*/) noexcept {
    lumenvine::free_block_wiped(block);
}
void operator delete(void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
    lumenvine::free_block_wiped(block);
}
void operator delete[](void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
    lumenvine::free_block_wiped(block);
}
void operator delete(void* block, const std::nothrow_t& /*tag*/) noexcept {
    lumenvine::free_block_wiped(block);
}
void operator delete[](void* block, const std::nothrow_t& /*tag*/) noexcept {
    lumenvine::free_block_wiped(block);
}
void operator delete(void* block, std::align_val_t /*alignment*/,
                     const std::nothrow_t& /*tag*/) noexcept {
    lumenvine::free_block_wiped(block);
}
void operator delete[](void* block, std::align_val_t /*alignment*/,
                       const std::nothrow_t& /*tag*/) noexcept {
    lumenvine::free_block_wiped(block);
}
