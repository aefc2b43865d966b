// Closing the real window while a dialog holds unsaved text, with real key events and window
// manager requests on a display of the test's own: the shell asks the page first, the page asks
// the user once, and the window closes after Discard, at once without changes, and after a short
// wait when the page does not answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_driving.hpp"
#include "desktop_support.hpp"
#include "webdriver.hpp"
#include "x11_focus.hpp"
#include "x11_keyboard.hpp"

namespace lumenvine::test {
namespace {

constexpr const char* window_class = "io.github.lumenvine";

class DesktopCloseQuestion : public ::testing::Test {
protected:
    DesktopCloseQuestion() {
        auto env = user_.env();
        env["DISPLAY"] = display_.name();
        app_ =
            std::make_unique<WebDriverSession>(LUMENVINE_AUTOMATION_BINARY, make_environment(env));
    }

    void SetUp() override {
        set_up_password(*app_, app_password);
        press(*app_, "技能树");
        press(*app_, "新建分类");
        ASSERT_TRUE(app_->wait_for("document.querySelector('[role=\"dialog\"]') !== null"));
        ASSERT_TRUE(eventually([&] { return keyboard_.focus_shown_window(); }));
    }

    int questions() {
        return app_->execute("return document.querySelectorAll('[role=\"alertdialog\"]').length")
            .get<int>();
    }
    bool asks() {
        return app_->wait_for(
            "document.querySelector('[role=\"alertdialog\"]')?.innerText.includes('"
            "放弃未保存的更改？')"
            " === true");
    }
    bool focus_on(const std::string& text) {
        return app_->wait_for("document.activeElement?.textContent === " +
                              nlohmann::json(text).dump());
    }
    bool closed() {
        return eventually([&] { return !app_->window_open(); });
    }

    FakeUser user_;
    PrivateDisplay display_;
    XKeyboard keyboard_{display_.name()};
    std::unique_ptr<WebDriverSession> app_;
};

TEST_F(DesktopCloseQuestion, AFilledDialogAsksOnceAndTheWindowClosesAfterDiscard) {
    fill(*app_, "分类名称 *", "算法");
    app_->execute(
        "window.closeRequests = 0;"
        "window.addEventListener('lumenvine:close-requested', () => { window.closeRequests += 1; "
        "});");
    ASSERT_TRUE(ask_window_to_close(display_.name(), window_class));
    ASSERT_TRUE(asks()) << "the window manager's close asks first";
    ASSERT_TRUE(ask_window_to_close(display_.name(), window_class));
    keyboard_.chord({"Control_L", "w"});
    EXPECT_TRUE(app_->wait_for("window.closeRequests === 3")) << "each request asks the page";
    EXPECT_EQ(questions(), 1) << "no second question";

    // By keyboard, as the focus starts on the answer that loses nothing.
    ASSERT_TRUE(focus_on("继续编辑"));
    keyboard_.chord({"Return"});
    EXPECT_TRUE(app_->wait_for("document.querySelector('[role=\"alertdialog\"]') === null"));
    EXPECT_EQ(app_->execute("return document.querySelector('[placeholder=\"分类名称 *\"]').value"),
              "算法");
    EXPECT_TRUE(app_->window_open());

    ASSERT_TRUE(keyboard_.focus_shown_window());
    keyboard_.chord({"Control_L", "q"});
    ASSERT_TRUE(asks()) << "Ctrl+Q asks too";
    ASSERT_TRUE(focus_on("继续编辑"));
    keyboard_.chord({"Tab"});
    ASSERT_TRUE(focus_on("放弃"));
    keyboard_.chord({"Return"});
    EXPECT_TRUE(closed());
}

TEST_F(DesktopCloseQuestion, WithoutChangesTheWindowClosesAtOnce) {
    keyboard_.chord({"Control_L", "w"});
    EXPECT_TRUE(closed());
}

TEST_F(DesktopCloseQuestion, APageThatDoesNotAnswerLetsTheWindowClose) {
    fill(*app_, "分类名称 *", "算法");
    // After the page's own handler has held the window, its script thread stays busy.
    app_->execute(
        "window.addEventListener('lumenvine:close-requested', () => {"
        "  const end = Date.now() + 20000; while (Date.now() < end) {}"
        "});");
    ASSERT_TRUE(ask_window_to_close(display_.name(), window_class));
    EXPECT_TRUE(closed());
}

}  // namespace
}  // namespace lumenvine::test
