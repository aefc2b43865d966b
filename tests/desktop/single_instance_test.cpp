// One instance per desktop session: a second launch brings the running window to the front and
// ends with status 0, and only the first process ever has the database open. A private display
// (whose focus the test moves) and a private session bus keep other tests out of the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "desktop_support.hpp"
#include "test_bus.hpp"
#include "webdriver.hpp"
#include "x11_focus.hpp"
#include "x11_keyboard.hpp"

namespace lumenvine::test {
namespace {

// Processes that have `file` open.
std::set<pid_t> processes_with_open(const std::filesystem::path& file) {
    const auto target = std::filesystem::canonical(file);
    std::set<pid_t> found;
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        const auto name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(fd.path(), unreadable) == target) {
                found.insert(std::stoi(name));
                break;
            }
        }
    }
    return found;
}

TEST(DesktopSingleInstance, SecondLaunchPresentsTheRunningWindowAndEndsWithZero) {
    FakeUser user;
    PrivateDisplay display;
    TestBus bus;
    auto env = user.env();
    env["DISPLAY"] = display.name();
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    WebDriverSession first(LUMENVINE_AUTOMATION_BINARY, make_environment(env));
    ASSERT_TRUE(first.wait_for("document.querySelector('input[type=password]') !== null"));
    ASSERT_TRUE(eventually([&] { return bus.has_owner(app_id); }))
        << "the running app holds its identifier on the session bus";
    const auto db = user.data_dir() / "lumenvine.db";
    const auto holders = processes_with_open(db);
    ASSERT_EQ(holders.size(), 1U);

    OtherWindow other(display.name());
    ASSERT_TRUE(other.take_focus());

    const auto second = run_to_end({LUMENVINE_BINARY}, make_environment(env), user.home(),
                                   std::chrono::seconds(30));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_TRUE(eventually([&] { return other.focused_program() == app_id; }))
        << "the running window came to the front";
    EXPECT_EQ(processes_with_open(db), holders) << "only the first process has the database";
    EXPECT_TRUE(first.window_open());
}

}  // namespace
}  // namespace lumenvine::test
