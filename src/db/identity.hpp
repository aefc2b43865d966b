#pragma once

// Ids and timestamps for new rows.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "errors/app_error.hpp"

namespace lumenvine {

using Uuid = std::array<std::uint8_t, 16>;

// Version 4 UUID from 16 bytes of the system's secure source. If the source fails the id is refused
// (Crypto error) rather than made from weaker bytes.
[[nodiscard]] Result<std::string> new_uuid_v4();

// Sets the version and variant bits and writes the hyphenated lower-case form.
[[nodiscard]] std::string format_uuid_v4(Uuid bytes);

// RFC 3339 in UTC with "+00:00": no fraction for whole seconds, otherwise 3, 6 or 9 digits,
// whichever is the shortest exact form.
[[nodiscard]] std::string format_timestamp(std::chrono::sys_time<std::chrono::nanoseconds> time);

// The current time, taken at microsecond resolution.
[[nodiscard]] std::string now_timestamp();

}  // namespace lumenvine
