#pragma once

#include <cstddef>

namespace lumenvine {

// The heap behind the executables' global operators new and delete (wiping_new.cpp): blocks from
// malloc, and each one wiped whole before it goes back, so that no string, vector or JSON value
// of an earlier answer outlives its owner in freed memory.

// A block of at least `size` bytes aligned to `alignment`; on failure the new-handler runs and
// the allocation is tried again, and std::bad_alloc is thrown when there is no handler.
[[nodiscard]] void* allocate_block(std::size_t size, std::size_t alignment);

// Wipes the block's usable size (what was asked for and the slack beyond) and frees it. Null is
// ignored.
void free_block_wiped(void* block) noexcept;

}  // namespace lumenvine
