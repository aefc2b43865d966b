#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/data_dir_claim.hpp"
#include "serving/app_context.hpp"
#include "serving/asset_server.hpp"
#include "serving/call_limits.hpp"
#include "support/devserver_process.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::write_file;

// The app's policies: every file, and HTML documents, whose script sources name the scripts
// index.html loads by their hash ("console.log('page');" below).
constexpr std::string_view csp =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'";
constexpr std::string_view document_csp =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; "
    "script-src 'self' 'sha256-cKrNAiinDy8NolUfwBt/Uw744oFejNOOW1YGVT953wY='";

// A client that talks to one devserver with its token.
class Bridge {
public:
    Bridge(int port, std::string token) : client_("127.0.0.1", port), token_(std::move(token)) {
        client_.set_read_timeout(30, 0);
    }

    httplib::Result invoke(const std::string& command, const std::string& args = "{}",
                           httplib::Headers headers = {}) {
        headers.emplace("Authorization", "Bearer " + token_);
        return client_.Post(("/invoke/" + command).c_str(), headers, args, "application/json");
    }

    // Status and body, for terse expectations.
    std::pair<int, std::string> call(const std::string& command, const std::string& args = "{}") {
        const auto result = invoke(command, args);
        if (!result) {
            return {0, "no answer"};
        }
        return {result->status, result->body};
    }

    httplib::Client& client() { return client_; }

private:
    httplib::Client client_;
    std::string token_;
};

std::pair<int, std::string> answer(int status, const std::string& body) {
    return {status, body};
}
std::string text(const std::string& value) {
    return json(value).dump();
}

class Devserver : public ::testing::Test {
protected:
    // A server may close a connection before reading a refused body; that is no reason to die.
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

    fs::path data_dir() const { return dir_.path() / "data"; }
    test::TempDir dir_;
};

TEST_F(Devserver, PrintsOneLineOpensTheDatabaseLockedAndStopsCleanlyOnSignals) {
    int port = 0;
    {
        test::DevServer server({"--data-dir", data_dir().string()});
        EXPECT_EQ(server.token().size(), 64U);
        EXPECT_EQ(server.token().find_first_not_of("0123456789abcdef"), std::string::npos);
        port = server.port();

        Bridge bridge(server.port(), server.token());
        EXPECT_EQ(bridge.call("check_has_master_password"), answer(200, "false"));
        EXPECT_EQ(bridge.call("setup_master_password", R"({"password":"pw"})"),
                  answer(200, "null"));
        EXPECT_TRUE(fs::exists(data_dir() / "lumenvine.db-wal"));

        std::string rest;
        EXPECT_EQ(server.stop(SIGTERM, &rest), 0);
        EXPECT_EQ(rest, "");
        // A closed connection leaves no write-ahead log behind.
        EXPECT_TRUE(fs::exists(data_dir() / "lumenvine.db"));
        EXPECT_FALSE(fs::exists(data_dir() / "lumenvine.db-wal"));
    }
    {
        // A given port and token are used as given; the next start is locked.
        test::DevServer server({"--token", "my-Token_1.~" + std::string(20, 'x'), "--port",
                                std::to_string(port), "--data-dir", data_dir().string()});
        EXPECT_EQ(server.line(), "http://127.0.0.1:" + std::to_string(port) +
                                     "/#token=my-Token_1.~" + std::string(20, 'x'));
        Bridge bridge(server.port(), server.token());
        EXPECT_EQ(bridge.call("is_unlocked"), answer(200, "false"));
        EXPECT_EQ(bridge.call("check_has_master_password"), answer(200, "true"));
        EXPECT_EQ(bridge.call("unlock", R"({"password":"pw"})"), answer(200, "null"));
        EXPECT_EQ(server.stop(SIGINT), 0);
        EXPECT_FALSE(fs::exists(data_dir() / "lumenvine.db-wal"));
    }
}

TEST_F(Devserver, EachStartDrawsAFreshToken) {
    test::DevServer first({"--data-dir", data_dir().string()});
    test::DevServer second({"--data-dir", (dir_.path() / "other").string()});
    EXPECT_NE(first.token(), second.token());
    EXPECT_NE(first.port(), second.port());
}

struct Refusal {
    const char* what;
    httplib::Headers headers;  // Authorization is the right one unless given here
    int status;
};

TEST_F(Devserver, RefusesForeignHostsOriginsAndWrongTokensBeforeAnythingRuns) {
    test::DevServer server({"--data-dir", data_dir().string()},
                           test::token_environment("secret-token-0123456789abcdefghi"));
    const std::string port = std::to_string(server.port());
    const std::vector<Refusal> cases = {
        {"no token", {{"Authorization", ""}}, 401},
        {"wrong token", {{"Authorization", "Bearer secret-token-0123456789abcdefghI"}}, 401},
        {"token prefix", {{"Authorization", "Bearer secret-token-0123456789abcdefgh"}}, 401},
        {"token with more", {{"Authorization", "Bearer secret-token-0123456789abcdefghi2"}}, 401},
        {"other scheme", {{"Authorization", "Basic secret-token-0123456789abcdefghi"}}, 401},
        {"bare token", {{"Authorization", "secret-token-0123456789abcdefghi"}}, 401},
        {"foreign host", {{"Host", "evil.example:" + port}}, 403},
        {"other port", {{"Host", "127.0.0.1:1"}}, 403},
        {"host without port", {{"Host", "localhost"}}, 403},
        {"foreign origin", {{"Origin", "http://evil.example"}}, 403},
        {"opaque origin", {{"Origin", "null"}}, 403},
        {"https origin", {{"Origin", "https://127.0.0.1:" + port}}, 403},
        {"origin on another port", {{"Origin", "http://127.0.0.1:1"}}, 403},
        {"localhost host", {{"Host", "localhost:" + port}}, 200},
        {"own origin", {{"Origin", "http://127.0.0.1:" + port}}, 200},
        {"own origin by name", {{"Origin", "http://localhost:" + port}}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Client client("127.0.0.1", server.port());
        httplib::Headers headers = c.headers;
        if (!headers.contains("Authorization")) {
            headers.emplace("Authorization", "Bearer secret-token-0123456789abcdefghi");
        } else if (headers.find("Authorization")->second.empty()) {
            headers.erase("Authorization");
        }
        // A refused call must not run: this one would set a master password.
        const auto result = client.Post("/invoke/setup_master_password", headers,
                                        R"({"password":"x"})", "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
        if (c.status != 200) {
            EXPECT_TRUE(json::parse(result->body).is_string()) << result->body;
            Bridge bridge(server.port(), "secret-token-0123456789abcdefghi");
            EXPECT_EQ(bridge.call("check_has_master_password"), answer(200, "false"));
        } else {
            EXPECT_EQ(result->body, "null");
            Bridge bridge(server.port(), "secret-token-0123456789abcdefghi");
            EXPECT_EQ(bridge.call("wipe_all_data"), answer(200, "null"));
        }
    }
}

TEST_F(Devserver, BodiesOver32MebibytesAreRefusedAsTheAppsBridgeRefusesThem) {
    test::DevServer server({"--data-dir", data_dir().string()});
    Bridge bridge(server.port(), server.token());
    // An arguments object of exactly the limit, then one byte more.
    const std::string head = R"({"pad":")";
    const std::string tail = R"("})";
    const std::string exact =
        head + std::string(max_call_bytes - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(exact.size(), max_call_bytes);
    EXPECT_EQ(bridge.call("get_settings", exact).first, 200);
    const std::string over =
        head + std::string(exact.size() - head.size() - tail.size() + 1, 'a') + tail;
    EXPECT_EQ(bridge.call("get_settings", over).first, 413);

    // Without a declared length: chunked, and refused all the same.
    const std::string chunk(max_call_bytes + 1, 'a');
    char size[32];
    std::snprintf(size, sizeof size, "%zx", chunk.size());
    const std::string response = test::raw_exchange(
        server.port(),
        "POST /invoke/get_settings HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
            "\r\nAuthorization: Bearer " + server.token() +
            "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + size + "\r\n" + chunk +
            "\r\n0\r\n\r\n");
    EXPECT_TRUE(response.starts_with("HTTP/1.1 413")) << response.substr(0, 80);
}

// An export well over a mebibyte (the old limit) comes back in through import_data.
TEST_F(Devserver, ALargeExportImportsBack) {
    test::DevServer server({"--data-dir", data_dir().string()});
    Bridge bridge(server.port(), server.token());
    ASSERT_EQ(bridge.call("setup_master_password", R"({"password":"pw"})").first, 200);
    const auto category = bridge.call("create_category", R"({"req":{"name":"大"}})");
    const auto category_id = json::parse(category.second).at("id").get<std::string>();
    constexpr int skills = 400;
    for (int i = 0; i < skills; ++i) {
        const json req = {{"category_id", category_id},
                          {"name", "技能 " + std::to_string(i)},
                          {"notes", std::string(5000, static_cast<char>('a' + i % 26))}};
        ASSERT_EQ(bridge.call("create_skill", json{{"req", req}}.dump()).first, 200);
    }
    const auto exported = bridge.call("export_data");
    ASSERT_EQ(exported.first, 200);
    const std::string document = json::parse(exported.second).get<std::string>();
    ASSERT_GT(document.size(), 1024U * 1024U + 1024U * 512U);

    ASSERT_EQ(bridge.call("wipe_all_data"), answer(200, "null"));
    ASSERT_EQ(bridge.call("setup_master_password", R"({"password":"pw"})").first, 200);
    const auto imported = bridge.call("import_data", json{{"document", document}}.dump());
    EXPECT_EQ(imported.first, 200) << imported.second.substr(0, 200);
    const auto back = bridge.call("export_data");
    ASSERT_EQ(back.first, 200);
    const auto restored = json::parse(json::parse(back.second).get<std::string>());
    const auto original = json::parse(document);
    EXPECT_EQ(restored.at("skills"), original.at("skills"));
    EXPECT_EQ(restored.at("categories"), original.at("categories"));
}

TEST_F(Devserver, RawRequestsWithoutBodyOrWithTwoHostHeaders) {
    test::DevServer server({"--data-dir", data_dir().string()});
    const std::string port = std::to_string(server.port());
    const std::string auth = "Authorization: Bearer " + server.token() + "\r\n";

    // A POST that declares no body counts as {}.
    const std::string bodiless = test::raw_exchange(
        server.port(), "POST /invoke/is_unlocked HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" +
                           auth + "Connection: close\r\n\r\n");
    EXPECT_TRUE(bodiless.starts_with("HTTP/1.1 200")) << bodiless;
    EXPECT_TRUE(bodiless.ends_with("\r\n\r\nfalse")) << bodiless;

    const std::string two_hosts = test::raw_exchange(
        server.port(), "POST /invoke/is_unlocked HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                           "\r\nHost: evil.example\r\n" + auth +
                           "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    EXPECT_TRUE(two_hosts.starts_with("HTTP/1.1 403")) << two_hosts;
}

TEST_F(Devserver, AnswersCarryTheDispatchersStatus) {
    test::DevServer server({"--data-dir", data_dir().string()});
    Bridge bridge(server.port(), server.token());
    EXPECT_EQ(bridge.call("Unlock"), answer(404, text("Command Unlock not found")));
    EXPECT_EQ(bridge.call("get_skills"), answer(400, text("应用已锁定")));
    EXPECT_EQ(bridge.call("unlock", "{}"),
              answer(400, text("invalid args `password` for command `unlock`: command unlock "
                               "missing required key password")));
    EXPECT_EQ(bridge.call("get_settings", ""),
              answer(200, R"({"auto_lock_minutes":5,"max_level":5})"));
    const auto result = bridge.invoke("is_unlocked");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(Devserver, MainCommandsEndToEnd) {
    test::DevServer server({"--data-dir", data_dir().string()});
    Bridge bridge(server.port(), server.token());

    EXPECT_EQ(bridge.call("check_has_master_password"), answer(200, "false"));
    EXPECT_EQ(bridge.call("setup_master_password", R"({"password":"星枝"})"), answer(200, "null"));
    EXPECT_EQ(bridge.call("get_categories"), answer(200, "[]"));

    const auto category = bridge.call("create_category", R"({"req":{"name":"编程","icon":"💻"}})");
    ASSERT_EQ(category.first, 200) << category.second;
    const auto category_id = json::parse(category.second).at("id").get<std::string>();
    const auto skill = bridge.call(
        "create_skill", json{{"req", {{"category_id", category_id}, {"name", "C++"}}}}.dump());
    ASSERT_EQ(skill.first, 200) << skill.second;
    const auto skill_id = json::parse(skill.second).at("id").get<std::string>();
    EXPECT_EQ(bridge.call("update_skill", json{{"req",
                                                {{"id", skill_id},
                                                 {"category_id", category_id},
                                                 {"name", "C++20"},
                                                 {"level", 4},
                                                 {"progress", 50}}}}
                                              .dump()),
              answer(200, "null"));
    const auto skills = json::parse(bridge.call("get_skills").second);
    ASSERT_EQ(skills.size(), 1U);
    EXPECT_EQ(skills[0].at("name"), "C++20");
    EXPECT_EQ(skills[0].at("level"), 4);

    const auto dashboard = json::parse(bridge.call("get_dashboard").second);
    EXPECT_EQ(dashboard.at("total_skills"), 1);
    EXPECT_EQ(dashboard.at("total_categories"), 1);

    const auto exported = bridge.call("export_data");
    ASSERT_EQ(exported.first, 200);
    const auto document = json::parse(json::parse(exported.second).get<std::string>());
    EXPECT_EQ(document.at("skills").size(), 1U);

    EXPECT_EQ(bridge.call("lock"), answer(200, "null"));
    EXPECT_EQ(bridge.call("get_skills"), answer(400, text("应用已锁定")));
    EXPECT_EQ(bridge.call("unlock", R"({"password":"星"})"), answer(400, text("主密码错误")));
    EXPECT_EQ(bridge.call("unlock", R"({"password":"星枝"})"), answer(200, "null"));
    EXPECT_EQ(bridge.call("delete_skill", json{{"id", skill_id}}.dump()), answer(200, "null"));
    EXPECT_EQ(bridge.call("wipe_all_data"), answer(200, "null"));
    EXPECT_EQ(bridge.call("check_has_master_password"), answer(200, "false"));
    EXPECT_EQ(bridge.call("is_unlocked"), answer(200, "false"));
}

struct AssetCase {
    const char* path;
    int status;
    const char* content_type;
    std::string body;  // exact, unless contains is set
    bool contains = false;
};

TEST_F(Devserver, ServesTheBuiltPageWithThePolicyAndTheBridge) {
    const fs::path assets = dir_.path() / "dist";
    const std::string index =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\">"
        "<script type=\"module\" crossorigin src=\"/assets/index-abc.js\"></script>"
        "<link rel=\"stylesheet\" href=\"/assets/index-abc.css\"></head>"
        "<body><div id=\"root\"></div></body></html>";
    const std::string injected =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\">"
        "<script src=\"/__lumenvine/bridge.js\"></script>"
        "<script type=\"module\" crossorigin src=\"/assets/index-abc.js\"></script>"
        "<link rel=\"stylesheet\" href=\"/assets/index-abc.css\"></head>"
        "<body><div id=\"root\"></div></body></html>";
    write_file(assets / "index.html", index);
    write_file(assets / "assets/index-abc.js", "console.log('page');");
    write_file(assets / "assets/index-abc.css", "body{margin:0}");
    write_file(assets / "favicon.svg", "<svg id=\"favicon\"/>");
    write_file(assets / "emblem.svg", "<svg id=\"emblem\"/>");
    write_file(assets / "about.html", "<html><head></head><body>about</body></html>");
    write_file(assets / ".hidden", "hidden");
    write_file(dir_.path() / "secret.txt", "outside");
    fs::create_symlink(dir_.path() / "secret.txt", assets / "link.txt");

    test::DevServer server({"--data-dir", data_dir().string(), "--assets", assets.string()});
    const std::vector<AssetCase> cases = {
        {"/", 200, "text/html; charset=utf-8", injected},
        {"/index.html", 200, "text/html; charset=utf-8", injected},
        {"/assets/index-abc.js", 200, "text/javascript; charset=utf-8", "console.log('page');"},
        {"/assets/index-abc.css", 200, "text/css; charset=utf-8", "body{margin:0}"},
        {"/favicon.svg", 200, "image/svg+xml", "<svg id=\"favicon\"/>"},
        {"/emblem.svg", 200, "image/svg+xml", "<svg id=\"emblem\"/>"},
        {"/about", 200, "text/html; charset=utf-8",
         "<html><head><script src=\"/__lumenvine/bridge.js\"></script></head><body>about</body>"
         "</html>"},
        {"/skills/deep/link", 200, "text/html; charset=utf-8", injected},
        {"/../secret.txt", 200, "text/html; charset=utf-8", injected},
        {"/%2e%2e/secret.txt", 200, "text/html; charset=utf-8", injected},
        {"/assets/..%2f..%2fsecret.txt", 200, "text/html; charset=utf-8", injected},
        {"/link.txt", 200, "text/html; charset=utf-8", injected},
        {"/.hidden", 200, "text/html; charset=utf-8", injected},
        {"/__lumenvine/bridge.js", 200, "text/javascript; charset=utf-8", "window, \"__lumenvine\"",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Assets need no token.
        const std::string response = test::raw_exchange(
            server.port(), std::string("GET ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n");
        const auto split = response.find("\r\n\r\n");
        ASSERT_NE(split, std::string::npos) << response;
        const std::string head = response.substr(0, split);
        const std::string body = response.substr(split + 4);
        EXPECT_TRUE(head.starts_with("HTTP/1.1 " + std::to_string(c.status))) << head;
        EXPECT_NE(head.find(std::string("\r\nContent-Type: ") + c.content_type + "\r\n"),
                  std::string::npos)
            << head;
        const auto policy =
            std::string_view(c.content_type).starts_with("text/html") ? document_csp : csp;
        EXPECT_NE(head.find("\r\nContent-Security-Policy: " + std::string(policy) + "\r\n"),
                  std::string::npos)
            << head;
        if (c.contains) {
            EXPECT_NE(body.find(c.body), std::string::npos) << body;
        } else {
            EXPECT_EQ(body, c.body);
        }
        EXPECT_EQ(body.find("outside"), std::string::npos);
    }

    // The page's requests pass the same Host check as the commands.
    httplib::Client client("127.0.0.1", server.port());
    const auto foreign = client.Get("/", {{"Host", "evil.example"}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
}

// GET path on the server: status, the value of each named header ("" when absent), body.
struct Got {
    int status = 0;
    std::string content_type;
    std::string csp;
    std::string body;
};
Got get(int port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    const auto result = client.Get(path);
    if (!result) {
        return {};
    }
    return {result->status, result->get_header_value("Content-Type"),
            result->get_header_value("Content-Security-Policy"), result->body};
}

std::string without_bridge(std::string html) {
    constexpr std::string_view tag = R"(<script src="/__lumenvine/bridge.js"></script>)";
    if (const auto at = html.find(tag); at != std::string::npos) {
        html.erase(at, tag.size());
    }
    return html;
}

// The page's own navigation to one of its documents locks the session, as a new document does
// in the app, and so does the first call of a new document; the page's other files, the bridge's
// script, and any request another site's page makes for the address do not.
TEST_F(Devserver, OnlyThePagesOwnNavigationLocksTheSession) {
    const fs::path assets = dir_.path() / "dist";
    write_file(assets / "index.html", "<html><head></head><body></body></html>");
    write_file(assets / "app.js", "console.log('page');");
    write_file(assets / "icon.svg", "<svg/>");
    test::DevServer server({"--data-dir", data_dir().string(), "--assets", assets.string()});
    Bridge bridge(server.port(), server.token());
    ASSERT_EQ(bridge.call("setup_master_password", R"({"password":"pw"})").first, 200);

    const auto fetched = [](std::string dest, std::string site) {
        return httplib::Headers{{"Sec-Fetch-Dest", std::move(dest)},
                                {"Sec-Fetch-Site", std::move(site)}};
    };
    struct Case {
        std::string path;
        httplib::Headers headers;
        bool locks;
    };
    const std::vector<Case> cases = {
        {"/", fetched("document", "none"), true},  // typed into the address bar, or reloaded
        {"/index.html", fetched("document", "same-origin"), true},
        {"/skills/deep/link", fetched("document", "same-origin"), true},
        {"/", fetched("image", "cross-site"), false},  // <img src="http://127.0.0.1:PORT/">
        {"/", fetched("script", "cross-site"), false},
        {"/", fetched("iframe", "cross-site"), false},
        {"/", fetched("document", "cross-site"), false},  // another site's link
        {"/", fetched("document", "same-site"), false},   // another port of 127.0.0.1
        {"/", {}, false},  // no word of what it is for: the page's first call will say so
        {"/app.js", fetched("script", "same-origin"), false},
        {"/icon.svg", fetched("image", "same-origin"), false},
        {"/__lumenvine/bridge.js", fetched("script", "same-origin"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + (c.headers.empty() ? "" : c.headers.begin()->second));
        ASSERT_EQ(bridge.call("unlock", R"({"password":"pw"})"), answer(200, "null"));
        const auto page = bridge.client().Get(c.path.c_str(), c.headers);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(bridge.call("is_unlocked"), answer(200, c.locks ? "false" : "true"));
    }

    // A new document's first call locks before it runs; the calls after it do not.
    const auto started = bridge.invoke("is_unlocked", "{}", {{"X-Lumenvine-Page-Started", "1"}});
    ASSERT_TRUE(started);
    EXPECT_EQ(started->body, "false");
    ASSERT_EQ(bridge.call("unlock", R"({"password":"pw"})"), answer(200, "null"));
    EXPECT_EQ(bridge.call("is_unlocked"), answer(200, "true"));
    // Without the token the header locks nothing: the call is refused before anything runs.
    httplib::Client stranger("127.0.0.1", server.port());
    const auto refused = stranger.Post("/invoke/is_unlocked", {{"X-Lumenvine-Page-Started", "1"}},
                                       "{}", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(bridge.call("is_unlocked"), answer(200, "true"));
}

TEST_F(Devserver, ServesThePageWithExactlyTheHeadersTheAppShips) {
    const auto context = build_context(generated_context());
    if (!context) {
        GTEST_SKIP() << "built without the page: " << context.error();
    }
    // The same files twice: compiled in, and as a built page in a directory.
    const fs::path dist = dir_.path() / "dist";
    for (const auto& asset : context->assets) {
        write_file(dist / std::string(asset.path.substr(1)),
                   serve_asset(*context, asset.path)->body);
    }
    test::DevServer embedded({"--data-dir", data_dir().string(), "--embedded-page"});
    test::DevServer from_dir(
        {"--data-dir", (dir_.path() / "other").string(), "--assets", dist.string()});

    std::vector<std::string> paths = {"/", "/settings", "/no/such/route"};
    for (const auto& asset : context->assets) {
        paths.emplace_back(asset.path);
    }
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const auto shipped = serve_asset(*context, path);
        ASSERT_TRUE(shipped);
        for (const auto* server : {&embedded, &from_dir}) {
            const Got got = get(server->port(), path);
            EXPECT_EQ(got.status, 200);
            EXPECT_EQ(got.content_type, shipped->content_type);
            EXPECT_EQ(got.csp, shipped->csp);
            if (takes_document_policy(shipped->content_type)) {
                EXPECT_NE(got.body, shipped->body) << "the bridge is injected";
                EXPECT_EQ(without_bridge(got.body), shipped->body);
            } else {
                EXPECT_EQ(got.body, shipped->body);
            }
        }
    }
    // The bridge's own script is served under the policy of every file.
    EXPECT_EQ(get(embedded.port(), "/__lumenvine/bridge.js").csp, context->csp);
}

TEST_F(Devserver, AppDataDirIsTheDesktopAppsOwnDirectory) {
    const fs::path data_home = dir_.path() / "xdg-data";
    const std::string variable = "XDG_DATA_HOME=" + data_home.string();
    {
        test::DevServer server({"--app-data-dir"}, {variable});
        Bridge bridge(server.port(), server.token());
        EXPECT_EQ(bridge.call("setup_master_password", R"({"password":"pw"})"),
                  answer(200, "null"));
        EXPECT_EQ(server.stop(), 0);
    }
    EXPECT_TRUE(fs::exists(data_home / "io.github.lumenvine" / "lumenvine.db"));

    // Without XDG_DATA_HOME: ~/.local/share; with neither, no directory to name.
    const auto homeless = test::run_devserver({"--app-data-dir"}, std::chrono::seconds(30),
                                              {"XDG_DATA_HOME=", "HOME=relative"});
    EXPECT_EQ(homeless.exit_code, 1);
    EXPECT_TRUE(homeless.err.starts_with("无法获取应用数据目录: ")) << homeless.err;
}

TEST_F(Devserver, RefusesADataDirectoryThatARunningAppOrServerHolds) {
    const std::string data = data_dir().string();
    const std::string refusal =
        "数据目录正被另一个星枝录进程（桌面应用或开发服务器）使用: " + data + "\n";
    const auto expect_refused = [&] {
        const auto second = test::run_devserver({"--data-dir", data});
        EXPECT_EQ(second.exit_code, 1);
        EXPECT_EQ(second.err, refusal);
        EXPECT_EQ(second.out, "") << "it must not start serving";
    };
    {
        SCOPED_TRACE("held by a running server");
        test::DevServer first({"--data-dir", data});
        expect_refused();
        Bridge bridge(first.port(), first.token());
        EXPECT_EQ(bridge.call("check_has_master_password"), answer(200, "false"))
            << "the first one goes on serving";
        EXPECT_EQ(first.stop(), 0);
    }
    {
        SCOPED_TRACE("held by the app (its lock, taken in this process)");
        const auto app = DataDirClaim::acquire(data_dir());
        ASSERT_TRUE(app);
        expect_refused();
    }
    {
        SCOPED_TRACE("a killed server leaves nothing held");
        test::DevServer killed({"--data-dir", data});
        EXPECT_EQ(killed.stop(SIGKILL), -1);
        test::DevServer next({"--data-dir", data});
        Bridge bridge(next.port(), next.token());
        EXPECT_EQ(bridge.call("is_unlocked"), answer(200, "false"));
    }
}

TEST_F(Devserver, BridgeScriptPostsWithTheFragmentToken) {
    const auto finished = test::run_devserver({"--help"});
    EXPECT_EQ(finished.exit_code, 0);

    test::DevServer server({"--data-dir", data_dir().string()});
    httplib::Client client("127.0.0.1", server.port());
    const auto script = client.Get("/__lumenvine/bridge.js");
    ASSERT_TRUE(script);
    // What the page relies on; the browser end-to-end suites run it for real.
    for (const char* piece :
         {"location.hash", "token=", "\"/invoke/\" + encodeURIComponent(command)",
          "\"Bearer \" + token", "JSON.stringify", "method: \"POST\"", "Object.freeze({ invoke })",
          "\"X-Lumenvine-Page-Started\""}) {
        EXPECT_NE(script->body.find(piece), std::string::npos) << piece;
    }
}

struct TokenSource {
    const char* what;
    std::vector<std::string> args;  // after --data-dir DIR
    test::Environment environment;
    int exit_code;         // 0: started
    std::string expected;  // the token in the printed line, or the start of the complaint
};

TEST_F(Devserver, TakesTheTokenFromTheCommandLineAPrivateFileOrTheEnvironment) {
    const std::string token(32, 'k');
    const std::string other = "other-" + std::string(26, 'o');
    const fs::path private_file = dir_.path() / "token";
    const fs::path shared_file = dir_.path() / "shared-token";
    const fs::path short_file = dir_.path() / "short-token";
    write_file(private_file, token + "\n");
    write_file(shared_file, token);
    write_file(short_file, token.substr(1));
    fs::permissions(private_file, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(short_file, fs::perms::owner_read);
    fs::permissions(shared_file, fs::perms(0644));

    const std::string refused = "lumenvine-devserver: ";
    const std::vector<TokenSource> cases = {
        {"environment", {}, test::token_environment(token), 0, token},
        {"file, line feed dropped", {"--token-file", private_file.string()}, {}, 0, token},
        {"command line before environment",
         {"--token", other},
         test::token_environment(token),
         0,
         other},
        {"file before environment",
         {"--token-file", private_file.string()},
         test::token_environment(other),
         0,
         token},
        {"empty environment value: a fresh one", {}, test::token_environment(""), 0, ""},
        {"31 characters on the command line",
         {"--token", token.substr(1)},
         {},
         2,
         refused + "invalid token: at least 32 characters"},
        {"31 characters in the environment",
         {},
         test::token_environment(token.substr(1)),
         2,
         refused + "invalid token: at least 32 characters (LUMENVINE_DEVSERVER_TOKEN)"},
        {"not URL-safe in the environment",
         {},
         test::token_environment(token + "/"),
         2,
         refused + "invalid token: use letters"},
        {"31 characters in the file",
         {"--token-file", short_file.string()},
         {},
         2,
         refused + "invalid token: at least 32 characters (--token-file)"},
        {"file others may read",
         {"--token-file", shared_file.string()},
         {},
         2,
         refused + "--token-file " + shared_file.string() + ": not a regular file"},
        {"missing file",
         {"--token-file", (dir_.path() / "none").string()},
         {},
         2,
         refused + "--token-file " + (dir_.path() / "none").string() + ": "},
        {"a directory as the file",
         {"--token-file", dir_.path().string()},
         {},
         2,
         refused + "--token-file " + dir_.path().string() + ": not a regular file"},
        {"both options",
         {"--token", token, "--token-file", private_file.string()},
         {},
         2,
         refused + "give either --token or --token-file, not both"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path data = dir_.path() / ("data-" + std::to_string(i));
        std::vector<std::string> args = {"--data-dir", data.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.exit_code != 0) {
            const auto finished =
                test::run_devserver(args, std::chrono::seconds(30), c.environment);
            EXPECT_EQ(finished.exit_code, c.exit_code);
            EXPECT_TRUE(finished.err.starts_with(c.expected)) << finished.err;
            EXPECT_EQ(finished.out, "");
            EXPECT_FALSE(fs::exists(data)) << "nothing was opened";
            continue;
        }
        test::DevServer server(args, c.environment);
        if (c.expected.empty()) {
            EXPECT_EQ(server.token().size(), 64U);
        } else {
            EXPECT_EQ(server.token(), c.expected);
        }
        Bridge bridge(server.port(), server.token());
        EXPECT_EQ(bridge.call("is_unlocked"), answer(200, "false"));
        EXPECT_EQ(server.stop(), 0);
    }
}

struct BadStart {
    std::vector<std::string> args;
    int exit_code;
    std::string error_start;
};

TEST_F(Devserver, BadCommandLinesAndUnusableDataDirectoriesStopAtStart) {
    write_file(dir_.path() / "file", "a file, not a directory");
    const std::string blocked = (dir_.path() / "file").string();
    const std::string data = data_dir().string();
    const std::vector<BadStart> cases = {
        {{}, 2, "lumenvine-devserver: --data-dir is required"},
        {{"--data-dir"}, 2, "lumenvine-devserver: missing value for --data-dir"},
        {{"--data-dir", data, "--port", "70000"}, 2, "lumenvine-devserver: invalid port: 70000"},
        {{"--data-dir", data, "--port", "8o"}, 2, "lumenvine-devserver: invalid port: 8o"},
        {{"--data-dir", data, "--token", "a b"}, 2, "lumenvine-devserver: invalid token"},
        {{"--data-dir", data, "--token", ""}, 2, "lumenvine-devserver: invalid token"},
        {{"--data-dir", data, "--token", std::string(31, 'a')},
         2,
         "lumenvine-devserver: invalid token: at least 32 characters"},
        {{"--data-dir", data, "--listen", "0.0.0.0"}, 2, "lumenvine-devserver: unknown option"},
        {{"--data-dir", data, "--data-dir", data}, 2, "lumenvine-devserver: option given twice"},
        {{"--app-data-dir", "--app-data-dir"}, 2, "lumenvine-devserver: option given twice"},
        {{"--data-dir", data, "--app-data-dir"},
         2,
         "lumenvine-devserver: give either --data-dir or --app-data-dir, not both"},
        {{"--data-dir", data, "--assets", data, "--embedded-page"},
         2,
         "lumenvine-devserver: give either --assets or --embedded-page, not both"},
        {{"--data-dir", data, "--assets", blocked}, 2, "lumenvine-devserver: --assets: not a"},
        {{"--data-dir", blocked}, 1, "数据库初始化失败: Database("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error_start);
        const auto finished = test::run_devserver(c.args);
        EXPECT_EQ(finished.exit_code, c.exit_code);
        EXPECT_TRUE(finished.err.starts_with(c.error_start)) << finished.err;
        EXPECT_EQ(finished.out, "");
    }

    // A port already taken (by a server on another directory, which would be refused first).
    test::DevServer running({"--data-dir", data});
    const auto finished = test::run_devserver({"--data-dir", (dir_.path() / "second").string(),
                                               "--port", std::to_string(running.port())});
    EXPECT_EQ(finished.exit_code, 1);
    EXPECT_TRUE(finished.err.starts_with("lumenvine-devserver: cannot listen on")) << finished.err;
    EXPECT_EQ(finished.out, "");
}

}  // namespace
}  // namespace lumenvine
