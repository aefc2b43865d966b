#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "webdriver.hpp"

namespace lumenvine::test {

// The master password the suites set up the app with.
inline constexpr const char* app_password = "correct horse 9";

// Page steps through WebDriver. Waits tolerate a view that is briefly gone (its web process
// restarting): they keep asking until the limit.
bool shows(WebDriverSession& app, std::string_view text);
void press(WebDriverSession& app, std::string_view text);
void fill(WebDriverSession& app, std::string_view placeholder, std::string_view text);
// From the setup form of a fresh account to the main layout, unlocked with `password`.
void set_up_password(WebDriverSession& app, std::string_view password);

// The running app started from `binary` whose HOME is `home`; -1 when there is none.
[[nodiscard]] pid_t find_app(const std::filesystem::path& binary,
                             const std::filesystem::path& home);
// Every process below `pid`, at any depth.
[[nodiscard]] std::vector<pid_t> descendants(pid_t pid);
// The web engine's page processes below `pid`.
[[nodiscard]] std::vector<pid_t> web_processes(pid_t pid);
// Whether `pid` or any process below it holds a listening TCP socket.
[[nodiscard]] bool listens_on_tcp(pid_t pid);
[[nodiscard]] bool accepts_connections(int port);

}  // namespace lumenvine::test
