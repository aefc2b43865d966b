#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace lumenvine::devserver {

// httplib's task queue, one task per accepted connection. httplib keeps a connection's task
// running while the client holds it open between requests, so a fixed pool is used up by idle
// keep-alive connections and every further client waits for one of them to time out (5 s per
// burst of a pooled client such as Node's fetch). Here a task never waits for a worker: one is
// started whenever none is free, up to `max_workers` connections served at once, and workers
// beyond `spare_workers` end after `idle_limit` without work.
class ConnectionWorkers final : public httplib::TaskQueue {
public:
    struct Limits {
        std::size_t spare_workers = 8;
        std::size_t max_workers = 1024;
        std::chrono::milliseconds idle_limit{10'000};
    };

    explicit ConnectionWorkers(Limits limits) : limits_(limits) {}
    ConnectionWorkers(const ConnectionWorkers&) = delete;
    ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;
    ~ConnectionWorkers() override { shutdown(); }

    void enqueue(std::function<void()> task) override;
    // Runs every task already queued, then joins all workers. Idempotent.
    void shutdown() override;

    // For tests and figures: workers alive now, and the most ever alive at once.
    [[nodiscard]] std::size_t workers() const;
    [[nodiscard]] std::size_t peak_workers() const;

private:
    void work(std::list<std::thread>::iterator self);
    void join_finished(std::unique_lock<std::mutex>& held);

    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::deque<std::function<void()>> tasks_;
    std::list<std::thread> threads_;
    std::vector<std::list<std::thread>::iterator> finished_;  // ended, not yet joined
    std::size_t idle_ = 0;
    std::size_t peak_ = 0;
    bool stopping_ = false;
};

}  // namespace lumenvine::devserver
