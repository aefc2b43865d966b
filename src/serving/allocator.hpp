#pragma once

namespace lumenvine {

// The heap settings of every process that runs the commands. Call first thing in main, before
// any thread exists.
void tune_allocator() noexcept;

}  // namespace lumenvine
