#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace lumenvine::shell {

// Whether the page may be started afresh after its web process ended unexpectedly: not after the
// third such end within a minute, so a page that keeps crashing its process cannot loop forever.
class CrashBackoff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t max_crashes = 3;
    static constexpr std::chrono::seconds window{60};

    // Records a crash at `at` (never earlier than the one before); true when a reload may follow.
    [[nodiscard]] bool allows_reload(Clock::time_point at);

private:
    std::deque<Clock::time_point> recent_;
};

}  // namespace lumenvine::shell
