// The backend's idle lock, on a clock the test moves: the key goes once no command has arrived
// for auto_lock_minutes (at least one), every command starts the period again, and the watch
// thread applies it by itself.

#include "commands/idle_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "commands/dispatcher.hpp"
#include "commands/startup.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

using namespace std::chrono_literals;
using Clock = IdleLock::Clock;

// Each pair is the auto_lock_minutes set and the limit expected: zero and negative values are
// raised to one minute, and positive values pass through unchanged.
TEST(IdleLock, TheLimitIsTheAutoLockMinutesAndAtLeastOne) {
    const std::vector<std::pair<std::int32_t, std::chrono::minutes>> cases = {
        {-5, 1min}, {0, 1min}, {1, 1min}, {5, 5min}, {1440, 1440min}};
    for (const auto& [minutes, limit] : cases) {
        EXPECT_EQ(IdleLock::idle_limit({.auto_lock_minutes = minutes}), limit) << minutes;
    }
}

// Each test gets a fresh app state in a temporary folder. The idle lock reads a clock that only
// the test moves, and the session is already unlocked under "pw".
class IdleSession : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_app_state(dir_.path() / "data");
        ASSERT_TRUE(opened) << opened.error().debug();
        state_ = std::move(*opened);
        // The clock is an atomic read through this lambda because the watch test reads it from
        // another thread while the test thread moves it.
        state_->idle_lock.use_clock([this] { return now_.load(); });
        // The setup call counts as a command, so the idle period starts at the clock's opening
        // time.
        ASSERT_EQ(call("setup_master_password", R"({"password":"pw"})"), "null");
    }

    std::string call(std::string_view command, std::string_view args = "{}") {
        return dispatch(*state_, command, args).json;
    }
    // A separate load and store is enough here because only the test thread moves the clock.
    void pass(Clock::duration time) { now_ = now_.load() + time; }
    bool unlocked() const { return state_->data_key.present(); }

    test::TempDir dir_;
    std::unique_ptr<AppState> state_;
    std::atomic<Clock::time_point> now_{Clock::time_point{} + 1000h};
};

// With a limit of two minutes (120 s), 119 s after save_settings the check answers the 1 s still
// left and keeps the key.
TEST_F(IdleSession, EachCommandStartsThePeriodAgainAndTheKeyGoesAtItsEnd) {
    ASSERT_EQ(call("save_settings", R"({"settings":{"auto_lock_minutes":2,"max_level":5}})"),
              "null");
    pass(119s);
    EXPECT_EQ(state_->idle_lock.lock_if_idle(*state_), 1s);
    EXPECT_TRUE(unlocked());

    // A read-only command restarts the period too, so the next 119 s again leave the key in place.
    EXPECT_EQ(call("get_settings"), R"({"auto_lock_minutes":2,"max_level":5})");
    pass(119s);
    state_->idle_lock.lock_if_idle(*state_);
    EXPECT_TRUE(unlocked()) << "a command 119 s ago still counts";
    pass(1s);
    // One second more reaches the full 120 s. The check answers zero left and drops the key, and
    // commands are then refused until an unlock.
    EXPECT_EQ(state_->idle_lock.lock_if_idle(*state_), Clock::duration::zero());
    EXPECT_FALSE(unlocked());
    EXPECT_EQ(call("get_skills"), R"("应用已锁定")");
    EXPECT_EQ(call("unlock", R"({"password":"pw"})"), "null");
    EXPECT_TRUE(unlocked());
}

// The open page asks for the sync revision every few seconds whether or not anyone is there; an
// unknown name still counts, as any call the user's page makes.
TEST_F(IdleSession, ThePagesSyncPollingNeverKeepsTheSessionOpen) {
    ASSERT_EQ(call("save_settings", R"({"settings":{"auto_lock_minutes":1,"max_level":5}})"),
              "null");
    // Eleven polls 5 s apart take 55 s, still inside the one-minute limit. The next 5 s make 60 s
    // since save_settings, so the polls restarted nothing.
    for (int poll = 0; poll < 11; ++poll) {
        pass(5s);
        EXPECT_EQ(call("get_sync_revision"), R"({"revision":0})");
        state_->idle_lock.lock_if_idle(*state_);
    }
    EXPECT_TRUE(unlocked());
    pass(5s);
    EXPECT_EQ(state_->idle_lock.lock_if_idle(*state_), Clock::duration::zero());
    EXPECT_FALSE(unlocked());
    EXPECT_EQ(call("get_sync_revision"), R"("应用已锁定")");

    EXPECT_EQ(call("unlock", R"({"password":"pw"})"), "null");
    pass(59s);
    // An unknown command still restarts the period: 59 s before it and 59 s after it never reach
    // 60 s.
    EXPECT_EQ(call("no_such_command"), R"("Command no_such_command not found")");
    pass(59s);
    state_->idle_lock.lock_if_idle(*state_);
    EXPECT_TRUE(unlocked());
}

// auto_lock_minutes 0 is treated as one minute, so the key stays at 59 s and goes at 60 s.
TEST_F(IdleSession, ALimitBelowOneMinuteCountsAsOne) {
    ASSERT_EQ(call("save_settings", R"({"settings":{"auto_lock_minutes":0,"max_level":5}})"),
              "null");
    pass(59s);
    state_->idle_lock.lock_if_idle(*state_);
    EXPECT_TRUE(unlocked());
    pass(1s);
    state_->idle_lock.lock_if_idle(*state_);
    EXPECT_FALSE(unlocked());
}

// The watch checks every 10 ms against the default five minutes. At 4 minutes it leaves the key.
// After the fifth minute the loop waits up to 3000 × 10 ms for the watch thread to drop it.
TEST_F(IdleSession, TheWatchLocksByItselfAndStopsWhenDestroyed) {
    {
        const IdleLockWatch watch(*state_, 10ms);
        pass(4min);  // within the default five minutes
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(unlocked());
        pass(1min);
        for (int waited = 0; unlocked() && waited < 3000; ++waited) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_FALSE(unlocked());
    }
    // The unlock counts as a command. An hour later the key is still there, which shows the
    // watch's thread ended with the watch.
    EXPECT_EQ(call("unlock", R"({"password":"pw"})"), "null");
    pass(1h);
    EXPECT_TRUE(unlocked()) << "no watch is left running";
}

}  // namespace
}  // namespace lumenvine
