// What the desktop bridge refuses before the dispatcher sees it: messages above 32 MiB, and
// messages from any frame but the page's own top frame.
#include <gtest/gtest.h>

#include "app_driving.hpp"
#include "desktop_support.hpp"

namespace lumenvine::test {
namespace {

constexpr long limit = 32L * 1024 * 1024;
constexpr const char* too_large = "请求过大（超过 32 MiB），已拒绝";

class DesktopBridgeGuard : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<WebDriverSession>(LUMENVINE_AUTOMATION_BINARY,
                                                  make_environment(user_.env()));
        ASSERT_TRUE(shows(*app_, "主密码"));
    }

    FakeUser user_;
    std::unique_ptr<WebDriverSession> app_;
};

struct SizeCase {
    const char* name;
    const char* unit;  // repeated to pad the call; "星" is one UTF-16 unit but three UTF-8 bytes
    long units;
    bool accepted;
};

TEST_F(DesktopBridgeGuard, RefusesMessagesAboveTheLimitBeforeReadingThem) {
    const SizeCase cases[] = {
        {"ASCII just under", "x", limit - 1024, true},
        {"ASCII just over", "x", limit + 1024, false},
        {"three-byte text just under", "星", (limit - 1024) / 3, true},
        // Short enough in UTF-16 for the page's own check: the shell's check must catch it.
        {"three-byte text just over", "星", (limit + 1024) / 3, false},
    };
    for (const auto& c : cases) {
        const auto answer = app_->execute_async(R"js(
            const [unit, units, done] = arguments;
            const settings = {auto_lock_minutes: 7, max_level: 5, padding: unit.repeat(units)};
            window.__lumenvine.invoke('save_settings', {settings})
                .then(v => done({ok: true, value: v}), e => done({ok: false, value: e}));)js",
                                                {c.unit, c.units});
        if (c.accepted) {
            EXPECT_EQ(answer, nlohmann::json({{"ok", true}, {"value", nullptr}})) << c.name;
        } else {
            EXPECT_EQ(answer, nlohmann::json({{"ok", false}, {"value", too_large}})) << c.name;
        }
    }
    const auto settings = app_->invoke("get_settings");
    EXPECT_EQ(settings.at("value").at("auto_lock_minutes"), 7) << "the accepted calls ran";
}

TEST_F(DesktopBridgeGuard, OnlyThePagesTopFrameReachesTheDispatcher) {
    // Frames the page's own policy allows: one of its origin, and a sandboxed one whose origin is
    // opaque. Both see the message handler; neither may call through it.
    app_->execute(R"js(
        const same = document.createElement('iframe');
        same.srcdoc = '<p>same origin</p>';
        const sandboxed = document.createElement('iframe');
        sandboxed.setAttribute('sandbox', 'allow-scripts');
        sandboxed.srcdoc = '<p>opaque origin</p>';
        document.body.append(same, sandboxed);)js");
    for (const int frame : {0, 1}) {
        ASSERT_TRUE(app_->wait_for("frames.length === 2"));
        app_->switch_to_frame(frame);
        const auto answer = app_->execute_async(R"js(
            const done = arguments[0];
            const channel = window.webkit && webkit.messageHandlers && webkit.messageHandlers.lumenvine;
            if (!channel) { done('no handler'); return; }
            channel.postMessage('{}\ncheck_has_master_password')
                .then(v => done('answered ' + v), e => done('refused'));)js");
        EXPECT_EQ(answer, "refused") << "frame " << frame;
        app_->switch_to_parent_frame();
    }
    // The page's top frame itself must go through the bridge's own function too.
    const auto direct = app_->execute_async(R"js(
        const done = arguments[0];
        webkit.messageHandlers.lumenvine.postMessage('{}\ncheck_has_master_password')
            .then(v => done('answered ' + v), e => done('refused'));)js");
    EXPECT_EQ(direct, "refused");
    EXPECT_EQ(app_->invoke("check_has_master_password").at("value"), false);
}

}  // namespace
}  // namespace lumenvine::test
