#pragma once

// Timestamps as the backend writes them, and the RFC 3339 texts other programs write.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lumenvine {

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

// An instant of any year a timestamp can name (a TimePoint's nanoseconds reach only 1677 to
// 2262): whole seconds, and the nanoseconds after them.
struct UtcInstant {
    std::chrono::sys_seconds seconds;
    std::chrono::nanoseconds fraction{0};  // 0 to 999,999,999

    friend bool operator==(const UtcInstant&, const UtcInstant&) = default;
};

// RFC 3339 in UTC with "+00:00": no fraction for whole seconds, otherwise 3, 6 or 9 digits,
// whichever is the shortest exact form.
[[nodiscard]] std::string format_timestamp(TimePoint time);
[[nodiscard]] std::string format_timestamp(const UtcInstant& instant);

// Any RFC 3339 date-time: "YYYY-MM-DD", "T" or "t", "HH:MM:SS", a fraction of 1 to 9 digits or
// none, then "Z", "z" or an offset ±HH:MM ("-00:00" is UTC as well). A real date and time (no
// leap second), whose UTC instant falls in the years 0000 to 9999. nullopt otherwise.
[[nodiscard]] std::optional<UtcInstant> parse_timestamp(std::string_view text) noexcept;

// The instant `text` names, written as format_timestamp writes it.
[[nodiscard]] std::optional<std::string> normalized_timestamp(std::string_view text);

}  // namespace lumenvine
