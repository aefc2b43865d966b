#include "serving/allocator.hpp"

#include <malloc.h>

namespace lumenvine {

namespace {
constexpr int mmap_threshold = 128 * 1024;
}  // namespace

void tune_allocator() noexcept {
    // Each unlock's 19 MiB Argon2 work area would otherwise stay cached in the heap (in the
    // arena of whichever thread ran it) for the rest of the run; a fixed threshold hands such
    // blocks back to the system when they are freed.
    mallopt(M_MMAP_THRESHOLD, mmap_threshold);
}

}  // namespace lumenvine
