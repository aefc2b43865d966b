// Only web, mail and telephone links go to the desktop's opener: file: and javascript: links
// never do, however the page asks.
#include <gtest/gtest.h>

#include <fstream>

#include "app_driving.hpp"
#include "desktop_support.hpp"

namespace lumenvine::test {
namespace {

struct LinkCase {
    const char* name;
    const char* script;  // gets the link as arguments[0]
};

TEST(DesktopLinks, FileAndJavascriptLinksNeverReachTheOpener) {
    FakeUser user;
    const auto note = user.home() / "note.txt";
    std::ofstream(note) << "private\n";
    const std::string file_link = "file://" + note.string();
    const std::string script_link = "javascript:void(0)";

    // The recorder would notice both: the desktop itself hands them to it.
    for (const auto& link : {file_link, script_link}) {
        const auto opened =
            run_to_end({"/usr/bin/gio", "open", link}, make_environment(user.env()), user.home());
        ASSERT_EQ(opened.status, 0) << link << ": " << opened.err;
    }
    ASSERT_TRUE(eventually([&] { return user.opened_links().size() == 2; }));
    std::filesystem::remove(user.home() / "opened.txt");

    WebDriverSession app(LUMENVINE_AUTOMATION_BINARY, make_environment(user.env()));
    ASSERT_TRUE(shows(app, "主密码"));
    const LinkCase cases[] = {
        {"a clicked link",
         "const a = document.createElement('a'); a.href = arguments[0]; a.textContent = 'go';"
         "document.body.append(a); a.click(); a.remove();"},
        {"a clicked link for a new window",
         "const a = document.createElement('a'); a.href = arguments[0]; a.target = '_blank';"
         "a.textContent = 'go'; document.body.append(a); a.click(); a.remove();"},
        {"window.open", "window.open(arguments[0]);"},
    };
    for (const auto& c : cases) {
        for (const auto& link : {file_link, script_link}) {
            app.execute(c.script, {link});
        }
    }
    // A web link after them all: once it is recorded, the others would have been before it.
    app.execute(cases[0].script, {"https://example.org/after"});
    ASSERT_TRUE(eventually([&] { return !user.opened_links().empty(); }));
    EXPECT_EQ(user.opened_links(), std::vector<std::string>{"https://example.org/after"});
    EXPECT_EQ(app.execute("return location.href"), "lumenvine://localhost/index.html");
}

}  // namespace
}  // namespace lumenvine::test
