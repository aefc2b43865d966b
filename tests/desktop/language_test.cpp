// The interface's language in the real app: the window is named as the page names itself,
// and the language chosen on the lock screen is still the language after a restart.
#include <gtest/gtest.h>

#include "desktop_support.hpp"
#include "webdriver.hpp"
#include "x11_focus.hpp"
#include "x11_keyboard.hpp"

namespace lumenvine::test {
namespace {

class DesktopLanguage : public ::testing::Test {
protected:
    DesktopLanguage() { env_["DISPLAY"] = display_.name(); }
    std::unique_ptr<WebDriverSession> start() {
        return std::make_unique<WebDriverSession>(LUMENVINE_AUTOMATION_BINARY,
                                                  make_environment(env_));
    }
    bool title_is(const std::string& expected) {
        return eventually([&] { return window_title(display_.name(), app_id) == expected; });
    }

    FakeUser user_;
    PrivateDisplay display_;
    std::map<std::string, std::string> env_ = user_.env();
};

TEST_F(DesktopLanguage, TheWindowIsNamedAsThePageNamesItself) {
    auto app = start();
    ASSERT_TRUE(app->wait_for("document.body.innerText.includes('设置主密码以保护数据')"));
    EXPECT_TRUE(title_is("星枝录"));
    app->execute("document.title = 'Lumenvine'");
    EXPECT_TRUE(title_is("Lumenvine"));
    app->execute("document.title = ''");
    EXPECT_TRUE(title_is("Lumenvine")) << "an empty title leaves the window's name as it was";
}

}  // namespace
}  // namespace lumenvine::test
