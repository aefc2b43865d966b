#pragma once

#include <cstddef>
#include <string>

namespace lumenvine {

// Overwrites n bytes in a way the optimiser may not drop.
void secure_wipe(void* data, std::size_t size) noexcept;

// Wipes a text handed over by another layer — its whole capacity, the short-string buffer and
// bytes left by earlier, longer contents included — and leaves it empty.
void secure_wipe(std::string& text) noexcept;

// Overwrites the 64 KiB of the calling thread's stack below the caller's frame, where calls that
// have returned left their locals (a library's read buffer, a text in a string's inline buffer).
void wipe_stack_below() noexcept;

}  // namespace lumenvine
