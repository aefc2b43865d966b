#pragma once

// Requests the page makes of the desktop shell itself: the shell answers them on the bridge
// before anything reaches the dispatcher. A shell without them (the development server) answers
// them as unknown commands, and the page, told nothing by the script below, does not ask.

#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge.hpp"

namespace lumenvine::shell {

// Shows the desktop's folder chooser; argument "title" (optional) names its window. Answers the
// chosen folder's absolute path, or null when the user cancelled.
inline constexpr std::string_view choose_folder_request = "choose_folder";

// The page's answer to close_question_script when the user chose to discard their changes: the
// window closes (the application quits, if that was asked). Answers null. Honoured only while the
// shell is asking (see CloseGuard).
inline constexpr std::string_view close_window_request = "close_window";

// Evaluated in the page when the window is asked to close: true when the page holds the window to
// ask the user about unsaved changes (it then sends close_window, or nothing if they keep
// editing); false, or no answer at all, lets the window close.
inline constexpr std::string_view close_question_script =
    R"js(!window.dispatchEvent(new Event('lumenvine:close-requested', { cancelable: true })))js";

// Injected at document start beside the bridge script: which requests this shell answers.
inline constexpr std::string_view shell_requests_script =
    R"js(Object.defineProperty(window, '__lumenvineShell', {
  value: Object.freeze({ chooseFolder: true }),
  enumerable: false,
  configurable: false,
  writable: false,
});
)js";

// The answer to choose_folder. A path that is not UTF-8 keeps its valid parts and shows U+FFFD
// for the rest, so the page sees it and the backend refuses it as a folder it cannot read.
[[nodiscard]] BridgeAnswer chosen_folder_answer(const std::optional<std::string>& path);

// The chooser's window title from the request's arguments; `fallback` when absent or unreadable.
[[nodiscard]] std::string chooser_title(std::string_view args_json, std::string_view fallback);

}  // namespace lumenvine::shell
