#pragma once

// The automatic backups: a thread beside the commands that looks every half minute whether a
// backup is due (run_automatic_backup) and makes it; no command waits for it. A failure is
// written to stderr (its display text, which holds no secret) and tried again at the next look.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/app_state.hpp"

namespace lumenvine {

class AutoBackup {
public:
    explicit AutoBackup(AppState& state,
                        std::chrono::milliseconds interval = std::chrono::seconds(30));
    AutoBackup(const AutoBackup&) = delete;
    AutoBackup& operator=(const AutoBackup&) = delete;
    // Stops the thread; a backup under way is finished first.
    ~AutoBackup();

private:
    void loop();

    AppState& state_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace lumenvine
