#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop_support.hpp"

namespace lumenvine::test {

// An Xvfb server of the test's own, so that real key presses reach only the app under test.
class PrivateDisplay {
public:
    PrivateDisplay();
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    std::string name_;
    std::unique_ptr<Child> server_;
};

// Real key events through the XTest extension, as a keyboard would send them: they pass through
// GTK's shortcut handling before the web view sees them.
class XKeyboard {
public:
    explicit XKeyboard(const std::string& display);
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;
    ~XKeyboard();

    // Gives input focus to the one shown top-level window; false when there is none.
    bool focus_shown_window();
    // The shown top-level windows, bottom first.
    [[nodiscard]] std::size_t shown_windows();
    // Gives input focus to the topmost shown top-level window (a dialog over the app's window).
    bool focus_top_window();
    // Presses the keys (X keysym names such as "Control_L", "a") in order, releases in reverse.
    void chord(const std::vector<std::string>& keys);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace lumenvine::test
