#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "models/records.hpp"

namespace lumenvine {

struct AppState;

// The backend's own idle lock: the session's key is dropped once no command has arrived for the
// settings' auto_lock_minutes (a value below 1 counts as 1), whether or not the page is there to
// lock itself. Thread-safe.
class IdleLock {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // `now` is injected by tests; the session counts as active from construction.
    explicit IdleLock(Now now = &Clock::now);

    // Replaces the clock (tests); the session counts as active from now on.
    void use_clock(Now now);

    // The dispatcher's stamp for every command that arrives.
    void note_command();

    // How long the session may go without a command.
    [[nodiscard]] static std::chrono::minutes idle_limit(const AppSettings& settings) noexcept;

    // Drops the key when the session has been idle past its limit (read from the settings);
    // returns the time left until that is due again (zero when it locked).
    Clock::duration lock_if_idle(AppState& state);

private:
    Now now_;
    std::mutex mutex_;
    Clock::time_point last_command_;
};

// A thread that calls lock_if_idle when the lock may be due, and at least every `longest_wait`
// (so a shortened auto_lock_minutes takes effect). Stops and joins on destruction.
class IdleLockWatch {
public:
    explicit IdleLockWatch(AppState& state,
                           std::chrono::milliseconds longest_wait = std::chrono::seconds(5));
    IdleLockWatch(const IdleLockWatch&) = delete;
    IdleLockWatch& operator=(const IdleLockWatch&) = delete;
    ~IdleLockWatch();

private:
    void watch(AppState& state, std::chrono::milliseconds longest_wait);

    std::mutex mutex_;
    std::condition_variable stop_requested_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace lumenvine
