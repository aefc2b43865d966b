/*
 * Tracks when the last command arrived and drops the session's data key once the settings' idle
 * limit has passed, with a background thread doing the checking. note_command and lock_if_idle
 * share last_command_ under mutex_, so a stamp lands either before a check or after the key is
 * cleared. The watcher sleeps for the time left, capped by longest_wait, and wakes early when the
 * destructor sets stopping_.
 */
#include "commands/idle_lock.hpp"

#include <algorithm>
#include <utility>

#include "commands/app_state.hpp"
#include "commands/sync_commands.hpp"

namespace lumenvine {

IdleLock::IdleLock(Now now) : now_(std::move(now)), last_command_(now_()) {}

void IdleLock::use_clock(Now now) {
    const std::lock_guard held(mutex_);
    now_ = std::move(now);
    last_command_ = now_();
}

void IdleLock::note_command() {
    const std::lock_guard held(mutex_);
    last_command_ = now_();
}

std::chrono::minutes IdleLock::idle_limit(const AppSettings& settings) noexcept {
    // A setting of 0 or -5 gives 1 minute; 15 gives 15.
    return std::chrono::minutes(std::max<std::int32_t>(settings.auto_lock_minutes, 1));
}

IdleLock::Clock::duration IdleLock::lock_if_idle(AppState& state) {
    const auto limit = idle_limit(state.db.get_settings());
    // Held while the key is dropped, so a command stamped meanwhile is judged after it.
    const std::lock_guard held(mutex_);
    const auto idle = now_() - last_command_;
    if (idle < limit) {
        return limit - idle;
    }
    state.data_key.clear();
    note_effect_for_sync(state, Effect::locks);
    return Clock::duration::zero();
}

IdleLockWatch::IdleLockWatch(AppState& state, std::chrono::milliseconds longest_wait)
    : thread_([this, &state, longest_wait] { watch(state, longest_wait); }) {}

IdleLockWatch::~IdleLockWatch() {
    {
        const std::lock_guard held(mutex_);
        stopping_ = true;
    }
    stop_requested_.notify_all();
    thread_.join();
}

void IdleLockWatch::watch(AppState& state, std::chrono::milliseconds longest_wait) {
    std::unique_lock held(mutex_);
    while (!stopping_) {
        // Released so the destructor can set stopping_ while the database read and key clear run.
        held.unlock();
        const auto left = state.idle_lock.lock_if_idle(state);
        held.lock();
        // Once locked, the next command starts a new period: look again after the longest wait.
        const auto wait = left == IdleLock::Clock::duration::zero()
                              ? longest_wait
                              : std::min<IdleLock::Clock::duration>(left, longest_wait);
        // With 90 s left and a 5 s longest wait, this sleeps 5 s; with 2 s left, it sleeps 2 s.
        stop_requested_.wait_for(held, wait, [&] { return stopping_; });
    }
}

}  // namespace lumenvine
