// The devserver's task queue: a connection's task never waits behind tasks that hold their
// worker (idle keep-alive connections), up to the limit; spare workers end when idle.

#include "connection_workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumenvine::devserver {
namespace {

using namespace std::chrono_literals;

// Tasks that hold their worker until released, as a connection held open between requests.
class HeldTasks {
public:
    std::function<void()> task() {
        return [this] {
            std::unique_lock held(mutex_);
            ++started_;
            changed_.notify_all();
            changed_.wait(held, [&] { return released_; });
            ++finished_;
            changed_.notify_all();
        };
    }
    // Waits (30 s at most, for a loaded machine) until `count` tasks have started.
    bool started(int count) {
        return wait([&] { return started_ >= count; });
    }
    bool finished(int count) {
        return wait([&] { return finished_ >= count; });
    }
    int started_now() {
        const std::lock_guard held(mutex_);
        return started_;
    }
    void release() {
        const std::lock_guard held(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    template <typename Condition>
    bool wait(Condition condition) {
        std::unique_lock held(mutex_);
        return changed_.wait_for(held, 30s, condition);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int finished_ = 0;
    bool released_ = false;
};

TEST(ConnectionWorkers, EveryHeldTaskGetsAWorkerOfItsOwnUpToTheLimit) {
    struct Case {
        std::size_t max_workers;
        int tasks;
        int running_at_once;
    };
    for (const Case c : {Case{1024, 40, 40}, Case{3, 5, 3}}) {
        SCOPED_TRACE(c.tasks);
        HeldTasks held;
        ConnectionWorkers workers({.spare_workers = 2, .max_workers = c.max_workers});
        for (int i = 0; i < c.tasks; ++i) {
            workers.enqueue(held.task());
        }
        ASSERT_TRUE(held.started(c.running_at_once));
        EXPECT_EQ(workers.workers(), static_cast<std::size_t>(c.running_at_once));
        if (c.running_at_once < c.tasks) {
            // Past the limit a task waits for a worker, and is not lost.
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(held.started_now(), c.running_at_once);
        }
        held.release();
        EXPECT_TRUE(held.finished(c.tasks));
        EXPECT_EQ(workers.peak_workers(), static_cast<std::size_t>(c.running_at_once));
    }
}

TEST(ConnectionWorkers, IdleWorkersBeyondTheSparesEndAndNewTasksStillRun) {
    HeldTasks held;
    ConnectionWorkers workers({.spare_workers = 2, .max_workers = 64, .idle_limit = 20ms});
    for (int i = 0; i < 6; ++i) {
        workers.enqueue(held.task());
    }
    ASSERT_TRUE(held.started(6));
    held.release();
    ASSERT_TRUE(held.finished(6));
    for (int waited = 0; workers.workers() > 2 && waited < 3000; ++waited) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(workers.workers(), 2U);

    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) {
        workers.enqueue([&] { ++ran; });
    }
    workers.shutdown();  // runs what is queued before it returns
    EXPECT_EQ(ran, 10);
}

}  // namespace
}  // namespace lumenvine::devserver
