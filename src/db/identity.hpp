#pragma once

// Ids and timestamps for new rows.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "errors/app_error.hpp"
#include "models/timestamp.hpp"

namespace lumenvine {

using Uuid = std::array<std::uint8_t, 16>;

// Version 4 UUID from 16 bytes of the system's secure source. If the source fails the id is refused
// (Crypto error) rather than made from weaker bytes.
[[nodiscard]] Result<std::string> new_uuid_v4();

// Sets the version and variant bits and writes the hyphenated lower-case form.
[[nodiscard]] std::string format_uuid_v4(Uuid bytes);

// The current time, taken at microsecond resolution.
[[nodiscard]] std::string now_timestamp();

}  // namespace lumenvine
