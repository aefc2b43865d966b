// The desktop's folder chooser behind the shell request choose_folder, with real key events on a
// display of the test's own: the shell tells the page it answers the request, the chooser opens
// over the window, a second request meanwhile is answered as cancelled, Escape answers null, and
// accepting answers the absolute path of the folder shown.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "desktop_support.hpp"
#include "webdriver.hpp"
#include "x11_keyboard.hpp"

namespace lumenvine::test {
namespace {

// The app on a display of the test's own, its lock screen shown.
class DesktopFolderChooser : public ::testing::Test {
protected:
    DesktopFolderChooser() {
        env_["DISPLAY"] = display_.name();
        env_["LANGUAGE"] = "en";
        app_ =
            std::make_unique<WebDriverSession>(LUMENVINE_AUTOMATION_BINARY, make_environment(env_));
    }

    void SetUp() override {
        ASSERT_TRUE(app_->wait_for("document.body.innerText.includes('主密码')"));
        ASSERT_TRUE(eventually([&] { return keyboard_.shown_windows() == 1; }));
    }

    // Asks for the chooser as the page does; its answer lands in window.chosen.
    void request_chooser() {
        app_->execute(
            "window.chosen = 'pending';"
            "window.__lumenvine.invoke('choose_folder', {title: 'Pick'})"
            "  .then(v => { window.chosen = v; }, e => { window.chosen = 'refused: ' + e; });");
        ASSERT_TRUE(eventually([&] { return keyboard_.shown_windows() == 2; }))
            << "the chooser shows";
    }

    FakeUser user_;
    std::map<std::string, std::string> env_ = user_.env();
    PrivateDisplay display_;
    XKeyboard keyboard_{display_.name()};
    std::unique_ptr<WebDriverSession> app_;
};

TEST_F(DesktopFolderChooser, TheShellOffersItAndCancellingAnswersNothing) {
    EXPECT_EQ(
        app_->execute("return window.__lumenvineShell && window.__lumenvineShell.chooseFolder"),
        true);
    request_chooser();
    const auto second = app_->invoke("choose_folder");
    EXPECT_EQ(second.at("ok"), true);
    EXPECT_EQ(second.at("value"), nullptr) << "one chooser at a time";
    EXPECT_EQ(app_->execute("return window.chosen"), "pending");

    ASSERT_TRUE(keyboard_.focus_top_window());
    keyboard_.chord({"Escape"});
    ASSERT_TRUE(app_->wait_for("window.chosen !== 'pending'"));
    EXPECT_EQ(app_->execute("return window.chosen"), nullptr);
    EXPECT_TRUE(eventually([&] { return keyboard_.shown_windows() == 1; })) << "the chooser went";
    EXPECT_TRUE(app_->window_open());
}

// The chooser opens on its recent files; Alt+Home shows the home folder, and the accept button
// (Alt+O, "_Open") with nothing picked in it chooses the folder shown.
TEST_F(DesktopFolderChooser, AcceptingAnswersTheAbsolutePathOfTheFolderShown) {
    request_chooser();
    ASSERT_TRUE(keyboard_.focus_top_window());
    // The folder shows a moment after Alt+Home; until then the accept button does nothing.
    for (int attempt = 0; attempt < 10; ++attempt) {
        keyboard_.chord({"Alt_L", "Home"});
        keyboard_.chord({"Alt_L", "o"});
        if (app_->wait_for("window.chosen !== 'pending'", std::chrono::seconds(1))) {
            break;
        }
    }
    EXPECT_EQ(app_->execute("return window.chosen"), env_["HOME"]);
    EXPECT_TRUE(eventually([&] { return keyboard_.shown_windows() == 1; })) << "the chooser went";
}

}  // namespace
}  // namespace lumenvine::test
