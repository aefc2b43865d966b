/*
 * Gives device ids their hex form and moves the hybrid clock forward. Both tick and observe work
 * through the shared last_ stamp: tick issues a stamp after it, and observe raises it to a newer
 * remote stamp. next_after takes the wall time when it has passed the floor, and otherwise adds
 * one to the counter.
 */
#include "sync/hybrid_clock.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

namespace lumenvine::sync {

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

// A digit's position in hex_digits is its value, so only lower-case digits parse; 'A' gives
// nullopt.
std::optional<std::uint8_t> hex_value(char c) {
    const auto at = hex_digits.find(c);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(at);
}

// A counter that would wrap moves the wall time on instead, so order is kept.
Stamp next_after(std::int64_t wall_ms, const Stamp& floor, const DeviceId& device) {
    // With a floor of {100, 5}, a wall time of 100 gives {100, 6} and a wall time of 101 gives
    // {101, 0}.
    if (wall_ms > floor.wall_ms) {
        return {wall_ms, 0, device};
    }
    if (floor.counter == std::numeric_limits<std::uint32_t>::max()) {
        return {floor.wall_ms + 1, 0, device};
    }
    return {floor.wall_ms, floor.counter + 1, device};
}

}  // namespace

std::string DeviceId::hex() const {
    std::string text;
    text.reserve(size * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(hex_digits[byte >> 4U]);
        text.push_back(hex_digits[byte & 0x0FU]);
    }
    return text;
}

std::optional<DeviceId> DeviceId::from_hex(std::string_view text) {
    if (text.size() != size * 2) {
        return std::nullopt;
    }
    DeviceId id;
    for (std::size_t i = 0; i < size; ++i) {
        const auto high = hex_value(text[2 * i]);
        const auto low = hex_value(text[2 * i + 1]);
        if (!high || !low) {
            return std::nullopt;
        }
        id.bytes[i] = static_cast<std::uint8_t>((*high << 4U) | *low);
    }
    return id;
}

Stamp HybridClock::tick(std::int64_t wall_ms) {
    last_ = next_after(wall_ms, last_, device_);
    return last_;
}

void HybridClock::observe(const Stamp& remote, std::int64_t wall_ms) {
    // Only wall_ms and counter are compared; on a tie std::max returns last_.
    const Stamp& floor = std::max(last_, remote, [](const Stamp& a, const Stamp& b) {
        return std::tie(a.wall_ms, a.counter) < std::tie(b.wall_ms, b.counter);
    });
    if (wall_ms > floor.wall_ms) {
        return;  // the next tick starts from the wall clock anyway
    }
    // This keeps the remote's time and counter under this device's id. For example, a remote {200,
    // 3} and a wall time of 180 set last_ to {200, 3}, so tick(180) then gives {200, 4}.
    last_ = Stamp{floor.wall_ms, floor.counter, device_};
}

}  // namespace lumenvine::sync
