/*
 * A task queue that starts a new thread whenever queued tasks outnumber idle workers, up to
 * max_workers, and lets idle threads beyond spare_workers end after idle_limit. All state is
 * guarded by mutex_. threads_ owns every thread. A thread that ends puts its own list iterator in
 * finished_, and the next enqueue joins and removes it. shutdown sets stopping_, takes the whole
 * list and joins it. Workers leave only once tasks_ is empty.
 */
#include "connection_workers.hpp"

#include <utility>

namespace lumenvine::devserver {

void ConnectionWorkers::enqueue(std::function<void()> task) {
    std::unique_lock held(mutex_);
    join_finished(held);
    tasks_.push_back(std::move(task));
    const std::size_t alive = threads_.size() - finished_.size();
    // With two idle workers and three queued tasks, a third thread starts; with three idle, none
    // does. Once stopping_ is set, no thread starts.
    if (idle_ < tasks_.size() && alive < limits_.max_workers && !stopping_) {
        // The element is placed before the thread starts so that the thread can be handed its own
        // iterator, which std::list keeps valid while other elements come and go.
        threads_.emplace_front();
        const auto self = threads_.begin();
        *self = std::thread([this, self] { work(self); });
        peak_ = std::max(peak_, alive + 1);
    }
    held.unlock();
    work_ready_.notify_one();
}

void ConnectionWorkers::work(std::list<std::thread>::iterator self) {
    std::unique_lock held(mutex_);
    for (;;) {
        ++idle_;
        const bool woken = work_ready_.wait_for(held, limits_.idle_limit,
                                                [&] { return !tasks_.empty() || stopping_; });
        --idle_;
        if (tasks_.empty()) {
            const std::size_t alive = threads_.size() - finished_.size();
            // woken is false only when idle_limit passed with nothing queued. With spare_workers 8
            // and 9 alive, the one that times out leaves and 8 remain.
            if (stopping_ || (!woken && alive > limits_.spare_workers)) {
                break;
            }
            continue;
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        held.unlock();
        task();
        held.lock();
    }
    if (!stopping_) {  // at shutdown every thread is joined there anyway
        finished_.push_back(self);
    }
}

void ConnectionWorkers::join_finished(std::unique_lock<std::mutex>& held) {
    auto finished = std::exchange(finished_, {});
    std::list<std::thread> ended;
    for (const auto it : finished) {
        ended.splice(ended.end(), threads_, it);
    }
    // The lock is released for the joins because an ended thread may still need mutex_ to return
    // from work.
    held.unlock();
    for (auto& thread : ended) {
        thread.join();  // past its last touch of the shared state, so this returns at once
    }
    held.lock();
}

void ConnectionWorkers::shutdown() {
    std::list<std::thread> all;
    {
        const std::lock_guard held(mutex_);
        stopping_ = true;
        all.swap(threads_);
        finished_.clear();
    }
    work_ready_.notify_all();
    for (auto& thread : all) {
        thread.join();
    }
}

std::size_t ConnectionWorkers::workers() const {
    const std::lock_guard held(mutex_);
    return threads_.size() - finished_.size();
}

std::size_t ConnectionWorkers::peak_workers() const {
    const std::lock_guard held(mutex_);
    return peak_;
}

}  // namespace lumenvine::devserver
