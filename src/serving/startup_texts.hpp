#pragma once

#include <string>
#include <string_view>

namespace lumenvine {

// The messages that end a start-up, shared by the desktop app and the development server.
// Each is written as "<text>: <detail>" (fatal_message) on standard error.
inline constexpr std::string_view no_context_thread_text =
    "unable to create thread with 8MiB stack";
inline constexpr std::string_view context_failed_text =
    "the generated application context failed during creation";
inline constexpr std::string_view no_data_dir_text = "无法获取应用数据目录";
inline constexpr std::string_view database_failed_text = "数据库初始化失败";
inline constexpr std::string_view shell_failed_text = "运行应用时出错";

[[nodiscard]] std::string fatal_message(std::string_view text, std::string_view detail);

}  // namespace lumenvine
