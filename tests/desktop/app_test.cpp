// The real app (its test build, which WebKitWebDriver may drive) in its own WebKit, under Xvfb.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "app_driving.hpp"
#include "desktop_support.hpp"
#include "webdriver.hpp"

namespace lumenvine::test {
namespace {

// Each test gets a fresh FakeUser and starts the app only when start() is called, so a test can
// prepare files in the home first; app_ is declared after user_, so it is destroyed before it.
class DesktopApp : public ::testing::Test {
protected:
    void start() {
        app_ = std::make_unique<WebDriverSession>(LUMENVINE_AUTOMATION_BINARY,
                                                  make_environment(user_.env()));
    }
    // Waits through the session's wait_for on a JavaScript expression, with the text quoted by
    // JSON encoding.
    bool shows(std::string_view text) {
        return app_->wait_for("document.body.innerText.includes(" + nlohmann::json(text).dump() +
                              ")");
    }
    void press(std::string_view text) { app_->click(app_->element_with_text(text)); }
    void fill(std::string_view placeholder, std::string_view text) {
        app_->type(app_->element("//*[@placeholder=" + nlohmann::json(placeholder).dump() + "]"),
                   text);
    }

    FakeUser user_;
    std::unique_ptr<WebDriverSession> app_;
};

TEST_F(DesktopApp, FirstStartSetupDataExportLockAndUnlock) {
    start();
    ASSERT_TRUE(shows("设置主密码以保护数据")) << "a fresh account starts with the setup form";
    // The database file already exists while the setup form shows, before any password is set.
    EXPECT_TRUE(std::filesystem::exists(user_.data_dir() / "lumenvine.db"));

    fill("主密码", app_password);
    fill("确认密码", app_password);
    press("创建密码");
    ASSERT_TRUE(shows("锁定")) << "after setup the main layout shows";

    press("技能树");
    press("新建分类");
    fill("分类名称 *", "Languages");
    press("保存");
    ASSERT_TRUE(shows("Languages"));
    press("添加技能");
    fill("技能名称 *", "Rust");
    press("保存");
    ASSERT_TRUE(shows("Rust"));
    // invoke calls a bridge command and reports ok, type and value, so the page's state can be
    // checked against the backend.
    const auto categories = app_->invoke("get_categories");
    ASSERT_TRUE(categories.at("ok")) << categories.dump();
    ASSERT_EQ(categories.at("value").size(), 1U);
    EXPECT_EQ(categories.at("value")[0].at("name"), "Languages");

    const auto shot = app_->screenshot_png();
    // A PNG file's signature has the letters PNG at bytes 1 to 3.
    EXPECT_EQ(shot.substr(1, 3), "PNG");
    std::ofstream(std::filesystem::path(LUMENVINE_ARTIFACT_DIR) / "desktop-main-layout.png",
                  std::ios::binary)
        << shot;

    press("设置");
    const auto exported = app_->invoke("export_data");
    ASSERT_TRUE(exported.at("ok")) << exported.dump();
    ASSERT_EQ(exported.at("type"), "string");
    // The page's own export text is fetched first, so each downloaded file can be compared byte
    // for byte with it.
    const std::string document = exported.at("value");
    press("导出数据");
    const auto first = user_.downloads() / "skills_export.json";
    EXPECT_TRUE(eventually([&] { return read_file(first) == document; }))
        << "the export lands in ~/Downloads with the page's bytes";
    press("导出数据");
    // The expected name of the second file carries a " (1)" suffix before the extension.
    const auto second = user_.downloads() / "skills_export (1).json";
    EXPECT_TRUE(eventually([&] { return read_file(second) == document; }))
        << "a second export does not replace the first";
    // Checked again after the second download, so an overwrite of the first file would show.
    EXPECT_EQ(read_file(first), document);

    press("锁定");
    ASSERT_TRUE(shows("输入主密码解锁"));
    // While locked, a command is refused with the lock message as text instead of running.
    const auto locked = app_->invoke("get_skills");
    EXPECT_FALSE(locked.at("ok"));
    EXPECT_EQ(locked.at("value"), "应用已锁定");
    fill("主密码", app_password);
    press("解锁");
    ASSERT_TRUE(shows("锁定"));
    EXPECT_TRUE(shows("导出数据")) << "unlocking returns to the page shown before locking";

    // The web engine keeps its data beside the app's own, shared with no other program.
    std::vector<std::string> data_entries;
    for (const auto& entry : std::filesystem::directory_iterator(user_.home() / "data")) {
        data_entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(data_entries, std::vector<std::string>{"io.github.lumenvine"});
    EXPECT_TRUE(std::filesystem::is_directory(user_.data_dir() / "webkit"));
    EXPECT_TRUE(std::filesystem::is_directory(user_.home() / "cache/io.github.lumenvine/webkit"));
}

TEST_F(DesktopApp, WindowIsCentredAtItsSizeAndKeepsItsMinimum) {
    start();
    EXPECT_EQ(app_->execute("return document.title"), "星枝录");
    // The page's viewport starts at 960 by 680.
    EXPECT_EQ(app_->execute("return [innerWidth, innerHeight]"), nlohmann::json({960, 680}));
    // Under Xvfb no window manager moves the window or adds a frame.
    const auto rect = app_->window_rect();
    const auto screen = app_->execute("return [screen.width, screen.height]");
    // Centring uses integer halves of the spare space; a 1280 by 1024 screen would give x = 160
    // and y = 172.
    EXPECT_EQ(rect.at("x"), (screen[0].get<int>() - 960) / 2);
    EXPECT_EQ(rect.at("y"), (screen[1].get<int>() - 680) / 2);

    app_->set_window_size(500, 300);
    // Asking for 500 by 300 is below the minimum, so the wait expects the viewport held at 800 by
    // 560 or more, and then exactly that size.
    EXPECT_TRUE(app_->wait_for("innerWidth >= 800 && innerHeight >= 560"));
    EXPECT_EQ(app_->execute("return [innerWidth, innerHeight]"), nlohmann::json({800, 560}));
    app_->set_window_size(1100, 700);
    EXPECT_TRUE(app_->wait_for("innerWidth === 1100 && innerHeight === 700")) << "resizable";
}

TEST_F(DesktopApp, BridgeKeepsKeyOrderAndRejectsWithPlainText) {
    start();
    ASSERT_TRUE(shows("设置主密码以保护数据"));
    // Command names are matched as given, so the capitalised Unlock is unknown and is rejected by
    // name.
    const auto unknown = app_->invoke("Unlock");
    EXPECT_FALSE(unknown.at("ok"));
    EXPECT_EQ(unknown.at("type"), "string") << "a rejection is text, not an Error";
    EXPECT_EQ(unknown.at("value"), "Command Unlock not found");

    // A number where a string password is expected is rejected with text that names the field.
    const auto wrong_type = app_->invoke("unlock", "{password: 5}");
    EXPECT_EQ(wrong_type.at("type"), "string");
    EXPECT_NE(wrong_type.at("value").get<std::string>().find("password"), std::string::npos);

    // Arguments that are not JSON never leave the page; the call still rejects with text.
    const auto bigint = app_->invoke("get_settings", "{n: 1n}");
    EXPECT_FALSE(bigint.at("ok"));
    EXPECT_EQ(bigint.at("type"), "string");

    // Setting a password leaves the session unlocked, so create_category is allowed.
    ASSERT_TRUE(app_->invoke("setup_master_password", "{password: 'pw'}").at("ok"));
    // The result's keys arrive in the record's order, and the request's order is kept too.
    const auto order = app_->execute_async(R"js(
        const done = arguments[0];
        window.__lumenvine.invoke('create_category', {req: {color: '#ff9500', name: 'Ordered'}})
            .then(c => done(Object.keys(c)), e => done(String(e)));)js");
    // The expected key order follows the record, not the request's color-then-name order.
    EXPECT_EQ(order, nlohmann::json({"id", "name", "icon", "color", "sort_order", "created_at"}));

    // Every call is answered once, in order, even when many are in flight.
    const auto many = app_->execute_async(R"js(
        const done = arguments[0];
        Promise.all(Array.from({length: 200}, () => window.__lumenvine.invoke('is_unlocked', {})))
            .then(all => done(all.length === 200 && all.every(v => v === true)), e => done(String(e)));)js");
    // Promise.all resolves only once all 200 calls have resolved, so true comes back only when
    // every answer was true.
    EXPECT_EQ(many, true);
}

TEST_F(DesktopApp, PageIsServedWithItsPolicyAndTypes) {
    start();
    ASSERT_TRUE(shows("主密码"));
    // A script element added at run time carries inline text; under the served policy it must not
    // run, so the flag stays unset and false comes back.
    const auto inline_ran = app_->execute(
        "const s = document.createElement('script'); s.textContent = 'window.__inlineRan = 1';"
        "document.body.append(s); return window.__inlineRan === 1;");
    EXPECT_EQ(inline_ran, false) << "an inline script must not run";

    // Fetches the document, the page's script, its stylesheet and the icon from inside the page,
    // and hashes the script's bytes with SHA-256 in base64, the form a CSP hash source takes.
    const auto headers = app_->execute_async(R"js(
        const done = arguments[0];
        const script = document.querySelector('script[src]').getAttribute('src');
        const read = async (path) => {
          const r = await fetch(path);
          return {type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'),
                  nosniff: r.headers.get('x-content-type-options'), body: await r.arrayBuffer()};
        };
        (async () => {
          const doc = await read('/index.html');
          const js = await read(script);
          const digest = await crypto.subtle.digest('SHA-256', js.body);
          const hash = btoa(String.fromCharCode(...new Uint8Array(digest)));
          const css = await read(document.querySelector('link[rel=stylesheet]').getAttribute('href'));
          const svg = await read('/favicon.svg');
          done({doc: [doc.type, doc.csp, doc.nosniff], js: [js.type, js.csp], css: css.type,
                svg: svg.type, hash});
        })().catch(e => done(String(e)));)js");
    ASSERT_TRUE(headers.is_object()) << headers.dump();
    // The policy every response shares; only the document adds a script-src that names the hash of
    // the exact script served.
    const std::string base = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'";
    EXPECT_EQ(headers.at("doc")[0], "text/html; charset=utf-8");
    EXPECT_EQ(headers.at("doc")[1],
              base + "; script-src 'self' 'sha256-" + headers.at("hash").get<std::string>() + "'");
    EXPECT_EQ(headers.at("doc")[2], "nosniff");
    EXPECT_EQ(headers.at("js")[0], "text/javascript; charset=utf-8");
    EXPECT_EQ(headers.at("js")[1], base);
    EXPECT_EQ(headers.at("css"), "text/css; charset=utf-8");
    EXPECT_EQ(headers.at("svg"), "image/svg+xml");

    // An unknown path is answered with the page, while the address keeps the requested path.
    app_->navigate("lumenvine://localhost/no/such/route");
    EXPECT_TRUE(shows("主密码")) << "an unknown path answers with the page";
    EXPECT_EQ(app_->execute("return [location.pathname, document.contentType]"),
              nlohmann::json({"/no/such/route", "text/html"}));
}

TEST_F(DesktopApp, OtherOriginsNeverReachTheBridgeAndLinksGoToTheDesktop) {
    start();
    ASSERT_TRUE(shows("主密码"));
    // A local server stands for any other origin; the view must never even ask it for a page.
    httplib::Server other;
    std::atomic<int> requests = 0;
    // Counts every request; the answer would try to post to the bridge, so a count of zero shows
    // the page was never loaded.
    other.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content(
            "<script>webkit.messageHandlers.lumenvine.postMessage('\\nis_unlocked')</script>",
            "text/html");
    });
    // Binds to a free loopback port and serves it on another thread.
    const int port = other.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { other.listen_after_bind(); });
    const std::string foreign = "http://127.0.0.1:" + std::to_string(port) + "/page";

    // Tries both a top-level navigation and an iframe to the foreign address.
    app_->execute("location.href = arguments[0]", {foreign});
    app_->execute(
        "const f = document.createElement('iframe'); f.src = arguments[0];"
        "document.body.append(f);",
        {foreign});
    // The test checks that nothing happens, so it waits a fixed second instead of polling for an
    // event.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(app_->execute("return location.href"), "lumenvine://localhost/index.html");
    EXPECT_EQ(requests, 0);

    // A document of another origin that is shown (about:blank is one) has no bridge.
    app_->navigate("about:blank");
    EXPECT_EQ(app_->execute("return typeof window.__lumenvine"), "undefined");
    // Posting straight to the handler from that document is refused instead of answered.
    const auto direct = app_->execute_async(R"js(
        const done = arguments[0];
        webkit.messageHandlers.lumenvine.postMessage('{}\ncheck_has_master_password')
            .then(v => done('answered ' + v), e => done('refused'));)js");
    EXPECT_EQ(direct, "refused");

    app_->navigate("lumenvine://localhost/index.html");
    ASSERT_TRUE(shows("主密码"));
    app_->execute(R"js(
        const a = document.createElement('a');
        a.href = 'https://example.org/blank'; a.target = '_blank'; a.textContent = 'outside';
        const b = document.createElement('button');
        b.textContent = 'write';
        b.addEventListener('click', () => window.open('mailto:someone@example.org'));
        document.body.append(a, b);)js");
    // A _blank link and a window.open of a mailto address each go to the desktop's opener, which
    // the fake user records in order.
    app_->click(app_->element("//a[text()='outside']"));
    EXPECT_TRUE(eventually([&] { return user_.opened_links().size() == 1; }));
    app_->click(app_->element("//button[text()='write']"));
    EXPECT_TRUE(eventually([&] { return user_.opened_links().size() == 2; }));
    EXPECT_EQ(user_.opened_links(), (std::vector<std::string>{"https://example.org/blank",
                                                              "mailto:someone@example.org"}));
    // Neither click navigated the page itself.
    EXPECT_EQ(app_->execute("return location.href"), "lumenvine://localhost/index.html");
    EXPECT_EQ(requests, 0);

    // stop ends listen_after_bind, which lets the serving thread finish so it can be joined.
    other.stop();
    serving.join();
}

TEST_F(DesktopApp, DownloadsGoToTheUserDirsFolder) {
    std::filesystem::create_directories(user_.home() / "config");
    // Written before start(), naming $HOME/Saved as the download folder.
    std::ofstream(user_.home() / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Saved\"\n";
    start();
    ASSERT_TRUE(shows("主密码"));
    const std::string text = "{\"a\":\"星枝录\"}\n";
    // Downloads a blob under a name that starts with ../; the file is expected in Saved under its
    // base name, and nothing in the home itself.
    app_->execute(R"js(
        const url = URL.createObjectURL(new Blob([arguments[0]], {type: 'application/json'}));
        const link = document.createElement('a');
        link.href = url; link.download = '../skills_export.json';
        link.click();
        URL.revokeObjectURL(url);)js",
                  {text});
    EXPECT_TRUE(
        eventually([&] { return read_file(user_.home() / "Saved/skills_export.json") == text; }));
    EXPECT_FALSE(std::filesystem::exists(user_.home() / "skills_export.json"));
}

}  // namespace
}  // namespace lumenvine::test
