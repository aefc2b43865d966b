/*
 * Runs a background thread that, every interval_ until stopping_ is set, releases the mutex and
 * calls run_automatic_backup with the current time floored to seconds. The destructor sets
 * stopping_ under the mutex, wakes the thread and joins it.
 */
#include "commands/auto_backup.hpp"

#include <cstdio>

#include "commands/backups.hpp"

namespace lumenvine {

AutoBackup::AutoBackup(AppState& state, std::chrono::milliseconds interval)
    : state_(state), interval_(interval), thread_([this] { loop(); }) {}

AutoBackup::~AutoBackup() {
    {
        const std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void AutoBackup::loop() {
    bool was_unlocked = false;
    std::unique_lock guard(mutex_);
    // wait_for returns true only once stopping_ is set; a timeout with the flag still clear runs
    // one check.
    while (!wake_.wait_for(guard, interval_, [this] { return stopping_; })) {
        guard.unlock();
        const bool unlocked = state_.data_key.present();
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        const auto ran = run_automatic_backup(state_, now, unlocked && !was_unlocked);
        // A check that failed is made again next time, as after an unlock.
        was_unlocked = unlocked && ran.has_value();
        if (!ran) {
            std::fprintf(stderr, "自动备份失败: %s\n", ran.error().display().c_str());
        }
        guard.lock();
    }
}

}  // namespace lumenvine
