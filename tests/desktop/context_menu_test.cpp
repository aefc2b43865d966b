// No browser menu on the page (it would offer reload, back and forward); a field's menu keeps
// its editing commands, undo first. Real menu-key presses on a display of the test's own.
#include <gtest/gtest.h>

#include "desktop_support.hpp"
#include "webdriver.hpp"
#include "x11_keyboard.hpp"

// Last: Xlib's macros (None, Status...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace lumenvine::test {
namespace {

// Right clicks, and whether a pop-up (an override-redirect window, as GTK's menus are) is shown.
class PopupWatch {
public:
    explicit PopupWatch(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    PopupWatch(const PopupWatch&) = delete;
    PopupWatch& operator=(const PopupWatch&) = delete;
    ~PopupWatch() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    void right_click(int x, int y) const {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 3, True, CurrentTime);
        XTestFakeButtonEvent(display_, 3, False, CurrentTime);
        XSync(display_, False);
    }

    bool shown() const {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
        bool found = false;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
                attributes.override_redirect != 0 && attributes.map_state == IsViewable) {
                found = true;
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        return found;
    }

private:
    Display* display_;
};

class DesktopContextMenu : public ::testing::Test {
protected:
    DesktopContextMenu() {
        auto env = user_.env();
        env["DISPLAY"] = display_.name();
        app_ =
            std::make_unique<WebDriverSession>(LUMENVINE_AUTOMATION_BINARY, make_environment(env));
        EXPECT_TRUE(app_->wait_for("document.body.innerText.includes('主密码')"));
        EXPECT_TRUE(eventually([&] { return keyboard_.focus_shown_window(); }));
    }
    bool value_becomes(const std::string& value) {
        return app_->wait_for("document.getElementById('typed').value === " +
                              nlohmann::json(value).dump());
    }
    void type(const std::vector<std::string>& keys) {
        for (const auto& key : keys) {
            keyboard_.chord({key});
        }
    }

    FakeUser user_;
    PrivateDisplay display_;
    XKeyboard keyboard_{display_.name()};
    PopupWatch popups_{display_.name()};
    std::unique_ptr<WebDriverSession> app_;
};

TEST_F(DesktopContextMenu, OnlyFieldsHaveAMenuAndItKeepsUndo) {
    // The setup form focuses its own field first; ours takes the focus after that.
    ASSERT_TRUE(app_->wait_for("document.activeElement.tagName === 'INPUT'"));
    app_->execute(
        "window.__marker = true; const f = document.createElement('input'); f.id = 'typed';"
        "document.body.prepend(f); f.focus();");
    ASSERT_TRUE(app_->wait_for("document.activeElement.id === 'typed'"));
    type({"a", "b", "c"});
    ASSERT_TRUE(value_becomes("abc"));

    type({"Menu"});
    ASSERT_TRUE(eventually([&] { return popups_.shown(); })) << "a field has a menu";
    type({"Down", "Return"});
    EXPECT_TRUE(value_becomes("")) << "its first entry undoes the typing";
    EXPECT_TRUE(eventually([&] { return !popups_.shown(); }));

    // Outside a field neither the key nor a right click opens anything: a key pressed after them
    // still reaches the page, which a menu would have taken.
    app_->execute(
        "const b = document.createElement('button'); b.textContent = 'plain';"
        "document.body.prepend(b); getSelection().removeAllRanges(); b.focus();"
        "window.__keys = []; addEventListener('keydown', (e) => window.__keys.push(e.key));");
    type({"Menu"});
    const auto window = app_->window_rect();
    popups_.right_click(window.at("x").get<int>() + window.at("width").get<int>() - 20,
                        window.at("y").get<int>() + window.at("height").get<int>() - 20);
    type({"z"});
    ASSERT_TRUE(app_->wait_for("window.__keys.includes('z')"));
    EXPECT_FALSE(popups_.shown()) << "no menu outside a field";
    EXPECT_EQ(app_->execute("return window.__marker === true"), true) << "nothing reloaded";
}

}  // namespace
}  // namespace lumenvine::test
