// The page by keyboard in the real window, with real key events on a display of the test's
// own: Tab reaches the navigation, Enter switches the page, and an open dialog keeps focus.
#include <gtest/gtest.h>

#include "app_driving.hpp"
#include "desktop_support.hpp"
#include "webdriver.hpp"
#include "x11_keyboard.hpp"

namespace lumenvine::test {
namespace {

class PageFocus : public ::testing::Test {
protected:
    PageFocus() {
        auto env = user_.env();
        env["DISPLAY"] = display_.name();
        app_ =
            std::make_unique<WebDriverSession>(LUMENVINE_AUTOMATION_BINARY, make_environment(env));
        set_up_password(*app_, "keyboard password");
        EXPECT_TRUE(eventually([&] { return keyboard_.focus_shown_window(); }));
    }

    // The focused element's name as the tests see it: its label or its own text.
    std::string focused() {
        return app_
            ->execute(
                "const e = document.activeElement;"
                "return e ? (e.getAttribute('aria-label') || e.getAttribute('placeholder') ||"
                " e.textContent || '').trim() : '';")
            .get<std::string>();
    }
    bool focus_in_dialog() {
        return app_
            ->execute(
                "return document.activeElement !== null &&"
                " document.activeElement.closest('[role=\"dialog\"]') !== null;")
            .get<bool>();
    }
    // How often focus has moved so far; counted by the page from the first call on.
    int focus_moves() {
        return app_
            ->execute(
                "if (window.focusMoves === undefined) { window.focusMoves = 0;"
                " document.addEventListener('focusin', () => { window.focusMoves += 1; }); }"
                "return window.focusMoves;")
            .get<int>();
    }
    // Presses `key` until the element named `name` has focus; false after `limit` presses.
    // Each press waits for focus to move, however slowly the machine answers.
    bool press_until_focused(const std::vector<std::string>& key, const std::string& name,
                             int limit = 30) {
        for (int i = 0; i < limit; ++i) {
            const int moves = focus_moves();
            keyboard_.chord(key);
            eventually([&] { return focus_moves() > moves; }, std::chrono::seconds(5));
            if (focused() == name) {
                return true;
            }
        }
        return false;
    }

    FakeUser user_;
    PrivateDisplay display_;
    XKeyboard keyboard_{display_.name()};
    std::unique_ptr<WebDriverSession> app_;
};

TEST_F(PageFocus, TabReachesTheNavigationAndEnterSwitchesThePage) {
    ASSERT_TRUE(press_until_focused({"Tab"}, "技能树")) << "last focused: " << focused();
    keyboard_.chord({"Return"});
    EXPECT_TRUE(app_->wait_for(
        "document.querySelector('nav [aria-current=\"page\"]')?.textContent.trim() === '技能树'"));
    EXPECT_TRUE(shows(*app_, "暂无分类，点击上方按钮创建"));
}

TEST_F(PageFocus, AnOpenDialogKeepsFocusAndGivesItBack) {
    ASSERT_TRUE(press_until_focused({"Tab"}, "技能树"));
    keyboard_.chord({"Return"});
    ASSERT_TRUE(press_until_focused({"Tab"}, "新建分类")) << "last focused: " << focused();
    keyboard_.chord({"Return"});
    ASSERT_TRUE(eventually([&] { return focused() == "分类名称 *"; })) << focused();

    for (const auto& key :
         {std::vector<std::string>{"Tab"}, std::vector<std::string>{"Shift_L", "Tab"}}) {
        for (int i = 0; i < 14; ++i) {
            const int moves = focus_moves();
            keyboard_.chord(key);
            eventually([&] { return focus_moves() > moves; }, std::chrono::seconds(5));
            EXPECT_TRUE(
                eventually([&] { return focus_in_dialog(); }, std::chrono::milliseconds(500)))
                << key.back() << " press " << i << " left the dialog for " << focused();
        }
    }

    ASSERT_TRUE(press_until_focused({"Tab"}, "取消", 10));
    keyboard_.chord({"Return"});
    EXPECT_TRUE(app_->wait_for("document.querySelector('[role=\"dialog\"]') === null"));
    EXPECT_TRUE(eventually([&] { return focused() == "新建分类"; })) << focused();
}

}  // namespace
}  // namespace lumenvine::test
