#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <tl/expected.hpp>

#include "serving/app_context.hpp"
#include "shell/bridge.hpp"

namespace lumenvine::shell {

class Shell;

// Runs once on the main thread after the window exists and before the page can send a call.
// It does not return a failure: a start-up failure ends the process.
using StartupHook = std::function<void(Shell&)>;

// The platform layer: one window showing the embedded page from the page's own scheme, the bridge
// into `CallHandler`, the web view's downloads (into the user's download folder), links handed to
// the desktop, and the per-user directories. Closing the window or quitting asks the page first
// (CloseGuard with close_question_script and close_window_request, all platform-neutral).
// Backends live in files named after their toolkit.
class Shell {
public:
    Shell() = default;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    virtual ~Shell() = default;

    // The per-user data directory named after the application identifier.
    // Error: the platform cannot name one.
    [[nodiscard]] virtual tl::expected<std::filesystem::path, std::string> app_data_dir() const = 0;

    // Opens the window "main", calls `on_started`, shows the page and then runs the event loop
    // until the user quits, handing every page call to `on_call` on this thread.
    // Error: why the shell could not start or run.
    [[nodiscard]] virtual tl::expected<void, std::string> start(StartupHook on_started,
                                                                CallHandler on_call) = 0;
};

}  // namespace lumenvine::shell
