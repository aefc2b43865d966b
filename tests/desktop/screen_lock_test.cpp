// The app locks the session when the desktop locks its screen or the system goes to sleep, and
// the page shows the unlock form at once. Private session and system buses carry stand-ins for the
// screen saver and the login manager (which tells the app its session).
#include <gtest/gtest.h>

#include "app_driving.hpp"
#include "desktop_support.hpp"
#include "test_bus.hpp"
#include "webdriver.hpp"

namespace lumenvine::test {
namespace {

enum class Bus { session, system };

constexpr const char* session_path = "/org/freedesktop/login1/session/_31";

struct LockSignal {
    const char* name;
    Bus bus;
    const char* path;
    const char* interface;
    const char* quiet;  // sent first: must not lock (the screen back, the system resumed)
    const char* lock;
    enum class Carries {
        nothing,
        flag,
        locked_hint
    } carries;  // false for `quiet`, true for `lock`
};

constexpr LockSignal lock_signals[] = {
    {"freedesktop screen saver", Bus::session, "/org/freedesktop/ScreenSaver",
     "org.freedesktop.ScreenSaver", "ActiveChanged", "ActiveChanged", LockSignal::Carries::flag},
    {"GNOME screen saver", Bus::session, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver",
     "ActiveChanged", "ActiveChanged", LockSignal::Carries::flag},
    {"system about to sleep", Bus::system, "/org/freedesktop/login1",
     "org.freedesktop.login1.Manager", "PrepareForSleep", "PrepareForSleep",
     LockSignal::Carries::flag},
    {"login manager locks this session", Bus::system, session_path,
     "org.freedesktop.login1.Session", "Unlock", "Lock", LockSignal::Carries::nothing},
    {"login manager's locked hint of this session", Bus::system, session_path,
     "org.freedesktop.DBus.Properties", "PropertiesChanged", "PropertiesChanged",
     LockSignal::Carries::locked_hint},
};

GVariant* parameters(const LockSignal& lock, bool locking) {
    switch (lock.carries) {
        case LockSignal::Carries::flag:
            return g_variant_new("(b)", locking ? TRUE : FALSE);
        case LockSignal::Carries::locked_hint: {
            GVariantBuilder changed;
            g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&changed, "{sv}", "LockedHint",
                                  g_variant_new_boolean(locking ? TRUE : FALSE));
            return g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, nullptr);
        }
        case LockSignal::Carries::nothing:
            break;
    }
    return nullptr;
}

class ScreenLock : public ::testing::Test {
protected:
    void start(bool inside_login_session = true) {
        session_.own("org.freedesktop.ScreenSaver");
        session_.own("org.gnome.ScreenSaver");
        system_.own("org.freedesktop.login1");
        system_.answer_session_lookup(session_path, inside_login_session);
        auto env = user_.env();
        env["DBUS_SESSION_BUS_ADDRESS"] = session_.address();
        env["DBUS_SYSTEM_BUS_ADDRESS"] = system_.address();
        app_ =
            std::make_unique<WebDriverSession>(LUMENVINE_AUTOMATION_BINARY, make_environment(env));
    }
    TestBus& bus(Bus which) { return which == Bus::session ? session_ : system_; }
    bool unlocked() { return app_->invoke("is_unlocked").at("value") == true; }

    FakeUser user_;
    TestBus session_;
    TestBus system_;
    std::unique_ptr<WebDriverSession> app_;
};

TEST_F(ScreenLock, ScreenLockAndSleepLockTheSessionAndShowTheUnlockForm) {
    start();
    set_up_password(*app_, app_password);
    app_->execute("window.addEventListener('lumenvine:locked', () => { window.__locks += 1; });");

    for (const auto& lock : lock_signals) {
        SCOPED_TRACE(lock.name);
        ASSERT_TRUE(unlocked());
        app_->execute("window.__locks = 0;");

        // One sender's signals arrive in order: once the second has locked, the first has been
        // handled too, and it must not have locked.
        bus(lock.bus).emit(lock.path, lock.interface, lock.quiet, parameters(lock, false));
        bus(lock.bus).emit(lock.path, lock.interface, lock.lock, parameters(lock, true));

        ASSERT_TRUE(app_->wait_for("window.__locks > 0")) << "the page is told";
        EXPECT_EQ(app_->execute("return window.__locks"), 1);
        EXPECT_FALSE(unlocked()) << "the session is locked";
        EXPECT_TRUE(shows(*app_, "输入主密码解锁")) << "the unlock form shows";
        const auto data = app_->invoke("get_skills");
        EXPECT_EQ(data.at("value"), "应用已锁定");

        fill(*app_, "主密码", app_password);
        press(*app_, "解锁");
        ASSERT_TRUE(shows(*app_, "锁定"));
    }
}

// Started outside any login session: the user's graphical session is watched instead, its
// LockedHint and its Lock alike.
TEST_F(ScreenLock, OutsideALoginSessionTheUsersGraphicalSessionIsWatched) {
    start(false);
    set_up_password(*app_, app_password);
    for (const auto& lock : lock_signals) {
        if (std::string_view(lock.path) != session_path) {
            continue;
        }
        SCOPED_TRACE(lock.name);
        ASSERT_TRUE(unlocked());
        bus(lock.bus).emit(lock.path, lock.interface, lock.quiet, parameters(lock, false));
        bus(lock.bus).emit(lock.path, lock.interface, lock.lock, parameters(lock, true));
        ASSERT_TRUE(app_->wait_for("document.body.innerText.includes('输入主密码解锁')"));
        EXPECT_FALSE(unlocked());
        fill(*app_, "主密码", app_password);
        press(*app_, "解锁");
        ASSERT_TRUE(shows(*app_, "锁定"));
    }
}

}  // namespace
}  // namespace lumenvine::test
