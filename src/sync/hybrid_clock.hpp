#pragma once

// Stamps of the hybrid logical clock that orders every synced edit. A stamp is wall time in
// milliseconds, a counter for events within one millisecond (or while the wall clock lags behind
// what was already seen), and the device that made it. Stamps compare in that order, so any two
// differ and every device sorts them the same way.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumenvine::sync {

// A device's random identity; its 32 lower-case hex digits name its sub-folder.
struct DeviceId {
    static constexpr std::size_t size = 16;
    std::array<std::uint8_t, size> bytes{};

    [[nodiscard]] std::string hex() const;
    // Exactly 32 lower-case hex digits, else nullopt.
    [[nodiscard]] static std::optional<DeviceId> from_hex(std::string_view text);

    friend auto operator<=>(const DeviceId&, const DeviceId&) = default;
};

struct Stamp {
    std::int64_t wall_ms = 0;
    std::uint32_t counter = 0;
    DeviceId device;

    friend auto operator<=>(const Stamp&, const Stamp&) = default;
};

// One device's clock. Not thread-safe: its owner serializes calls.
class HybridClock {
public:
    explicit HybridClock(DeviceId device, Stamp last_seen = {})
        : device_(device), last_(last_seen) {}

    // A stamp for a local event at `wall_ms`: later than every stamp issued or observed so far,
    // even when the wall clock has fallen behind them.
    [[nodiscard]] Stamp tick(std::int64_t wall_ms);
    // Takes in a stamp read from another device, so that later local events order after it.
    void observe(const Stamp& remote, std::int64_t wall_ms);

    [[nodiscard]] const DeviceId& device() const noexcept { return device_; }
    [[nodiscard]] const Stamp& last() const noexcept { return last_; }

private:
    DeviceId device_;
    Stamp last_;
};

}  // namespace lumenvine::sync
