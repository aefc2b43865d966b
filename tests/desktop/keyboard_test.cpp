// Desktop shortcuts with real key events on a display of the test's own: Ctrl+Q quits, Ctrl+W
// closes the window, and the edit shortcuts still reach the fields of the page.
#include <gtest/gtest.h>

#include "desktop_support.hpp"
#include "webdriver.hpp"
#include "x11_keyboard.hpp"

namespace lumenvine::test {
namespace {

class DesktopKeyboard : public ::testing::Test {
protected:
    DesktopKeyboard() {
        auto env = user_.env();
        env["DISPLAY"] = display_.name();
        app_ =
            std::make_unique<WebDriverSession>(LUMENVINE_AUTOMATION_BINARY, make_environment(env));
        EXPECT_TRUE(app_->wait_for("document.body.innerText.includes('主密码')"));
        EXPECT_TRUE(eventually([&] { return keyboard_.focus_shown_window(); }));
    }
    bool value_becomes(const std::string& value) {
        return app_->wait_for("document.activeElement.value === " + nlohmann::json(value).dump());
    }

    FakeUser user_;
    PrivateDisplay display_;
    XKeyboard keyboard_{display_.name()};
    std::unique_ptr<WebDriverSession> app_;
};

TEST_F(DesktopKeyboard, EditShortcutsWorkInAFieldAndCtrlWClosesTheWindow) {
    // A plain text field: password fields refuse to be copied from.
    app_->execute(
        "const f = document.createElement('input'); f.id = 'typed';"
        "document.body.prepend(f); f.focus();");
    for (const char* key : {"a", "b", "c"}) {
        keyboard_.chord({key});
    }
    ASSERT_TRUE(value_becomes("abc")) << "typing reaches the page";
    keyboard_.chord({"Control_L", "a"});
    keyboard_.chord({"Control_L", "x"});
    EXPECT_TRUE(value_becomes("")) << "select all, cut";
    keyboard_.chord({"Control_L", "v"});
    keyboard_.chord({"Control_L", "v"});
    EXPECT_TRUE(value_becomes("abcabc")) << "paste";
    keyboard_.chord({"Control_L", "z"});
    EXPECT_TRUE(value_becomes("abc"))
        << "undo, got " << app_->execute("return document.activeElement.value");
    keyboard_.chord({"Control_L", "c"});
    EXPECT_TRUE(app_->window_open());

    keyboard_.chord({"Control_L", "w"});
    EXPECT_TRUE(eventually([&] { return !app_->window_open(); })) << "Ctrl+W closes";
}

TEST_F(DesktopKeyboard, CtrlQQuits) {
    keyboard_.chord({"Control_L", "q"});
    EXPECT_TRUE(eventually([&] { return !app_->window_open(); }));
}

}  // namespace
}  // namespace lumenvine::test
