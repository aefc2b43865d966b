/*
 * Slides a window over crash times; the third crash within 60 seconds refuses a reload.
 */
#include "shell/crash_backoff.hpp"

namespace lumenvine::shell {

bool CrashBackoff::allows_reload(Clock::time_point at) {
    while (!recent_.empty() && at - recent_.front() >= window) {
        recent_.pop_front();
    }
    recent_.push_back(at);
    return recent_.size() < max_crashes;
}

}  // namespace lumenvine::shell
