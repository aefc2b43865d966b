// A new page load shows the unlock form, so it locks the session first: the screen never says
// "locked" while the data are open. (A crash's reload is the same kind of load.) A page whose web
// process keeps crashing is not reloaded forever.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "app_driving.hpp"
#include "desktop_support.hpp"

namespace lumenvine::test {
namespace {

constexpr const char* unlock_form = "输入主密码解锁";

class DesktopReload : public ::testing::Test {
protected:
    FakeUser user_;
};

bool maps_a_font(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        for (const char* extension : {".ttf", ".otf", ".ttc"}) {
            if (line.ends_with(extension)) {
                return true;
            }
        }
    }
    return false;
}

struct Reload {
    const char* name;
    std::function<void(WebDriverSession&)> run;
};

TEST_F(DesktopReload, ANewPageLoadLocksTheSessionFirst) {
    WebDriverSession app(LUMENVINE_AUTOMATION_BINARY, make_environment(user_.env()));
    set_up_password(app, app_password);
    const Reload reloads[] = {
        {"the browser's reload", [](WebDriverSession& driven) { driven.refresh(); }},
        {"the page's own reload",
         [](WebDriverSession& driven) {
             driven.execute("setTimeout(() => location.reload(), 0)");
         }},
        {"the page's own address again",
         [](WebDriverSession& driven) {
             driven.execute("setTimeout(() => location.assign('/index.html'), 0)");
         }},
    };
    for (const auto& reload : reloads) {
        ASSERT_EQ(app.invoke("is_unlocked").at("value"), true) << reload.name;
        app.execute("window.__before_reload = true");
        reload.run(app);
        ASSERT_TRUE(shows(app, unlock_form)) << reload.name;
        EXPECT_EQ(app.execute("return window.__before_reload === undefined"), true)
            << reload.name << ": a new document";
        EXPECT_EQ(app.invoke("is_unlocked").at("value"), false)
            << reload.name << ": the unlock form never shows over an open session";
        EXPECT_EQ(app.invoke("get_skills").at("value"), "应用已锁定") << reload.name;

        fill(app, "主密码", app_password);
        press(app, "解锁");
        ASSERT_TRUE(shows(app, "锁定")) << reload.name << ": the password still unlocks";
    }
}

// WebKitWebDriver ends its session when the page crashes, so the installed app runs alone here and
// its page processes are watched from outside.
TEST_F(DesktopReload, StopsReloadingAfterTheThirdCrashWithinAMinute) {
    Child app({LUMENVINE_BINARY}, make_environment(user_.env()));
    for (int crash = 1; crash <= 3; ++crash) {
        // Killed while still starting, the process takes the app down with it (a WebKit race);
        // one that has drawn text has its fonts mapped.
        std::vector<pid_t> before;
        ASSERT_TRUE(eventually([&] {
            before = web_processes(app.pid());
            return before.size() == 1 && maps_a_font(before.front());
        })) << "crash "
            << crash;
        kill(before.front(), SIGKILL);
        if (crash < 3) {
            EXPECT_TRUE(eventually([&] {
                const auto now = web_processes(app.pid());
                return now.size() == 1 && now != before;
            })) << "crash "
                << crash << " starts the page again";
        }
    }
    // Far longer than each reload above took.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(web_processes(app.pid()).empty()) << "no page process after the third crash";
    EXPECT_FALSE(app.wait_for_exit(std::chrono::milliseconds(0)))
        << "the app keeps running, showing its message";
}

}  // namespace
}  // namespace lumenvine::test
