// The desktop's folder chooser behind the shell request choose_folder, with real key events on a
// display of the test's own: the shell tells the page it answers the request, the chooser opens
// over the window, a second request meanwhile is answered as cancelled, Escape answers null, and
// accepting answers the absolute path of the folder shown.
#include <gtest/gtest.h>

#include "desktop_support.hpp"
#include "webdriver.hpp"
#include "x11_keyboard.hpp"

namespace lumenvine::test {
namespace {

TEST(DesktopFolderChooser, TheShellOffersItAndCancellingAnswersNothing) {
    FakeUser user;
    PrivateDisplay display;
    XKeyboard keyboard{display.name()};
    auto env = user.env();
    env["DISPLAY"] = display.name();
    WebDriverSession app(LUMENVINE_AUTOMATION_BINARY, make_environment(env));
    ASSERT_TRUE(app.wait_for("document.body.innerText.includes('主密码')"));
    EXPECT_EQ(app.execute("return window.__lumenvineShell && window.__lumenvineShell.chooseFolder"),
              true);
    ASSERT_TRUE(eventually([&] { return keyboard.shown_windows() == 1; }));

    app.execute(
        "window.chosen = 'pending';"
        "window.__lumenvine.invoke('choose_folder', {title: 'Pick'})"
        "  .then(v => { window.chosen = v; }, e => { window.chosen = 'refused: ' + e; });");
    ASSERT_TRUE(eventually([&] { return keyboard.shown_windows() == 2; })) << "the chooser shows";
    const auto second = app.invoke("choose_folder");
    EXPECT_EQ(second.at("ok"), true);
    EXPECT_EQ(second.at("value"), nullptr) << "one chooser at a time";
    EXPECT_EQ(app.execute("return window.chosen"), "pending");

    ASSERT_TRUE(keyboard.focus_top_window());
    keyboard.chord({"Escape"});
    ASSERT_TRUE(app.wait_for("window.chosen !== 'pending'"));
    EXPECT_EQ(app.execute("return window.chosen"), nullptr);
    EXPECT_TRUE(eventually([&] { return keyboard.shown_windows() == 1; })) << "the chooser went";
    EXPECT_TRUE(app.window_open());
}

// The chooser opens on its recent files; Alt+Home shows the home folder, and the accept button
// (Alt+O, "_Open") with nothing picked in it chooses the folder shown.
TEST(DesktopFolderChooser, AcceptingAnswersTheAbsolutePathOfTheFolderShown) {
    FakeUser user;
    PrivateDisplay display;
    XKeyboard keyboard{display.name()};
    auto env = user.env();
    env["DISPLAY"] = display.name();
    env["LANGUAGE"] = "en";
    WebDriverSession app(LUMENVINE_AUTOMATION_BINARY, make_environment(env));
    ASSERT_TRUE(app.wait_for("document.body.innerText.includes('主密码')"));
    ASSERT_TRUE(eventually([&] { return keyboard.shown_windows() == 1; }));

    app.execute(
        "window.chosen = 'pending';"
        "window.__lumenvine.invoke('choose_folder', {title: 'Pick'})"
        "  .then(v => { window.chosen = v; }, e => { window.chosen = 'refused: ' + e; });");
    ASSERT_TRUE(eventually([&] { return keyboard.shown_windows() == 2; })) << "the chooser shows";
    ASSERT_TRUE(keyboard.focus_top_window());
    // The folder shows a moment after Alt+Home; until then the accept button does nothing.
    for (int attempt = 0; attempt < 10; ++attempt) {
        keyboard.chord({"Alt_L", "Home"});
        keyboard.chord({"Alt_L", "o"});
        if (app.wait_for("window.chosen !== 'pending'", std::chrono::seconds(1))) {
            break;
        }
    }
    EXPECT_EQ(app.execute("return window.chosen"), env["HOME"]);
    EXPECT_TRUE(eventually([&] { return keyboard.shown_windows() == 1; })) << "the chooser went";
}

}  // namespace
}  // namespace lumenvine::test
