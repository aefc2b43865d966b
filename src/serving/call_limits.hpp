#pragma once

#include <cstddef>

namespace lumenvine {

// The longest call either bridge accepts, in bytes: the desktop app's call message, the
// development server's request body. An export of 10,000 skills is about 5 MB and must import
// back through both; anything far beyond is refused before it is read.
inline constexpr std::size_t max_call_bytes = 32U * 1024U * 1024U;

}  // namespace lumenvine
