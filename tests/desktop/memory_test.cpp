// The desktop app's own heap after lock: the shell's copies of each call and answer, and what the
// commands built, are wiped. (The web engine's own heaps, in this process and in the page's,
// keep the JavaScript values of calls and answers; they are WebKit's.)
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "app_driving.hpp"
#include "desktop_support.hpp"
#include "support/memory_scan.hpp"
#include "webdriver.hpp"

namespace lumenvine::test {
namespace {

constexpr auto typed_name = masked_text("Kategorie-Desktop-Probe-8c2d5e17");

// A call made in the page with the text unmasked there, answering only whether it succeeded:
// neither the text nor an answer that holds it passes through WebDriver (whose own copies would
// be in the app's process).
bool call_in_page(WebDriverSession& app, std::string_view command, std::string_view args_js) {
    nlohmann::json masked = nlohmann::json::array();
    for (const std::uint8_t byte : typed_name.masked()) {
        masked.push_back(byte);
    }
    const std::string script =
        "const done = arguments[arguments.length - 1];"
        "const text = String.fromCharCode(...arguments[1].map((b) => b ^ " +
        std::to_string(text_mask) + "));" + "window.__lumenvine.invoke(arguments[0], " +
        std::string(args_js) + ").then(() => done(true), () => done(false));";
    return app.execute_async(script, nlohmann::json::array({command, masked})).get<bool>();
}

// The hits in the heap of malloc's main arena, where the shell's main thread allocates.
std::size_t in_main_heap(const MemoryHits& hits) {
    std::size_t count = 0;
    std::istringstream lines(hits.regions);
    for (std::string line; std::getline(lines, line);) {
        count += line.ends_with("[heap]") ? 1U : 0U;
    }
    return count;
}

TEST(DesktopMemory, TheAppsOwnHeapKeepsNoTypedTextAfterLock) {
    FakeUser user;
    WebDriverSession app(LUMENVINE_AUTOMATION_BINARY, make_environment(user.env()));
    ASSERT_TRUE(call_in_page(app, "setup_master_password", "{password: 'pw'}"));
    ASSERT_TRUE(call_in_page(app, "create_category", "{req: {name: text}}"));
    for (const char* reading : {"get_categories", "get_skills", "get_dashboard", "export_data"}) {
        ASSERT_TRUE(call_in_page(app, reading, "{}")) << reading;
    }
    ASSERT_TRUE(call_in_page(app, "lock", "{}"));
    const pid_t pid = find_app(LUMENVINE_AUTOMATION_BINARY, user.home());
    ASSERT_GT(pid, 0);
    const MemoryHits hits = find_in_memory(pid, typed_name.masked());
    EXPECT_EQ(in_main_heap(hits), 0U) << hits.regions;
}

}  // namespace
}  // namespace lumenvine::test
