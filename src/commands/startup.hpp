#pragma once

#include <filesystem>
#include <memory>

#include "commands/app_state.hpp"
#include "errors/app_error.hpp"

namespace lumenvine {

// The start-up path shared by the desktop app and the development server: creates data_dir
// as 0700 (its missing parents 0777 before the umask) and the database file as 0600, takes the
// group and other bits off existing ones and off the engine's -wal and -shm files (failures
// there are ignored, the open reports what matters), opens or creates data_dir/"lumenvine.db",
// forgets deletes kept beyond their 30 days, deletes what a killed backup left and a wipe's
// backup past its days, and returns a locked AppState. On failure the
// caller prints "数据库初始化失败: " + error.debug() to stderr and exits non-zero.
[[nodiscard]] Result<std::unique_ptr<AppState>> open_app_state(
    const std::filesystem::path& data_dir);

}  // namespace lumenvine
