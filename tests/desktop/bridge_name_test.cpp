// A command name travels through the desktop bridge as all of its characters: a NUL inside is
// part of the name, so the call is refused as unknown, exactly as the development server does.
#include <gtest/gtest.h>

#include "desktop_support.hpp"
#include "webdriver.hpp"

namespace lumenvine::test {
namespace {

TEST(DesktopBridge, NameWithANulInsideIsAnUnknownCommand) {
    FakeUser user;
    WebDriverSession app(LUMENVINE_AUTOMATION_BINARY, make_environment(user.env()));
    // Unlocked, so that a name cut at its NUL ("lock") would show by locking the session.
    ASSERT_TRUE(app.invoke("setup_master_password", R"({password: "pw"})").at("ok"));

    using namespace std::string_literals;
    for (const std::string& name :
         {"lock\0x"s, "lock\0"s, "\0lock"s, "is_unlocked\0\0"s, "wipe_all_data\0"s, "锁\0定"s}) {
        SCOPED_TRACE(nlohmann::json(name).dump());
        const auto answer = app.invoke(name);
        EXPECT_FALSE(answer.at("ok"));
        EXPECT_EQ(answer.at("type"), "string");
        EXPECT_EQ(answer.at("value"), "Command " + name + " not found");
        EXPECT_EQ(app.invoke("is_unlocked").at("value"), true) << "nothing ran";
    }
    EXPECT_EQ(app.invoke("check_has_master_password").at("value"), true) << "nothing was wiped";
}

}  // namespace
}  // namespace lumenvine::test
