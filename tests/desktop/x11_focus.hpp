#pragma once

#include <memory>
#include <string>

namespace lumenvine::test {

// Another program's window on `display`, to take the input focus away from the app under test.
class OtherWindow {
public:
    explicit OtherWindow(const std::string& display);
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;
    ~OtherWindow();

    // Maps this window and gives it the input focus; false when it could not.
    bool take_focus();
    // The WM_CLASS name of the top-level window that holds the input focus; "" when it is this
    // window or none.
    std::string focused_program();

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// The title (_NET_WM_NAME) of the shown top-level window on `display` whose WM_CLASS name is
// `program`; "" when there is none.
std::string window_title(const std::string& display, const std::string& program);

// Asks that window to close as a window manager's close button does (WM_DELETE_WINDOW); false
// when there is no such window.
bool ask_window_to_close(const std::string& display, const std::string& program);

}  // namespace lumenvine::test
