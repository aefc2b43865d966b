// The web inspector's server variables open no port in the installed app: either would let any
// local process script the page and call every command. Only the automation build, which
// WebKitWebDriver reaches through WEBKIT_INSPECTOR_SERVER, may listen.
#include <gtest/gtest.h>

#include <fstream>

#include "app_driving.hpp"
#include "desktop_support.hpp"

namespace lumenvine::test {
namespace {

struct InspectorCase {
    const char* binary;
    const char* variable;
    bool listens;
};

bool has_inspector_variable(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string item; std::getline(in, item, '\0');) {
        if (item.starts_with("WEBKIT_INSPECTOR_")) {
            return true;
        }
    }
    return false;
}

TEST(DesktopInspector, ServerVariablesOpenNoPortInTheInstalledApp) {
    const InspectorCase cases[] = {
        {LUMENVINE_BINARY, "WEBKIT_INSPECTOR_HTTP_SERVER", false},
        {LUMENVINE_BINARY, "WEBKIT_INSPECTOR_SERVER", false},
        {LUMENVINE_AUTOMATION_BINARY, "WEBKIT_INSPECTOR_HTTP_SERVER", true},
        {LUMENVINE_AUTOMATION_BINARY, "WEBKIT_INSPECTOR_SERVER", true},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.binary) + " with " + c.variable;
        FakeUser user;
        const int port = free_tcp_port();
        auto env = user.env();
        env[c.variable] = "127.0.0.1:" + std::to_string(port);
        Child app({c.binary}, make_environment(env));

        // The server starts with the web engine, before its first page process, which inherits
        // the variables the app still has.
        std::vector<pid_t> pages;
        ASSERT_TRUE(eventually([&] { return !(pages = web_processes(app.pid())).empty(); }))
            << name;
        EXPECT_EQ(has_inspector_variable(pages.front()), c.listens) << name;
        if (c.listens) {
            EXPECT_TRUE(eventually([&] { return accepts_connections(port); })) << name;
        } else {
            EXPECT_FALSE(accepts_connections(port)) << name;
            EXPECT_FALSE(listens_on_tcp(app.pid())) << name << ": nothing listens at all";
        }
    }
}

}  // namespace
}  // namespace lumenvine::test
