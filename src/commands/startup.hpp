#pragma once

#include <filesystem>
#include <memory>

#include "commands/app_state.hpp"
#include "errors/app_error.hpp"

namespace lumenvine {

// The start-up path shared by the desktop app and the development server: creates data_dir
// with its parents (0777 before the umask; a failure there is ignored, the open reports it),
// opens or creates data_dir/"lumenvine.db" and returns a locked AppState. On failure the
// caller prints "数据库初始化失败: " + error.debug() to stderr and exits non-zero.
[[nodiscard]] Result<std::unique_ptr<AppState>> open_app_state(
    const std::filesystem::path& data_dir);

}  // namespace lumenvine
