// The platform-neutral parts of the shell: no window, no web view.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop_support.hpp"
#include "serving/app_context.hpp"
#include "serving/asset_server.hpp"
#include "serving/xdg_dirs.hpp"
#include "shell/close_guard.hpp"
#include "shell/download_names.hpp"
#include "shell/shell_requests.hpp"
#include "shell/url_policy.hpp"

namespace lumenvine::shell {
namespace {

// Brotli-compresses `text` at quality 5 for the fixture; the buffer gets the encoder's worst-case
// size plus 16 bytes of slack and is then cut down to what was written.
std::vector<unsigned char> compress(std::string_view text) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // In-out: the encoder reads this as the buffer's capacity and writes back the number of bytes
    // it produced.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    // Trims to the exact compressed length, so the truncation test can remove real trailing bytes
    // of the stream and not unused padding.
    out.resize(size);
    return out;
}

// Builds three embedded assets from owning vectors; `assets_` entries and `context_` refer into
// those vectors instead of holding their own data.
class AssetTable : public ::testing::Test {
protected:
    AssetTable() {
        add("/index.html", "text/html; charset=utf-8", "<p>page</p>");
        add("/about.html", "text/html; charset=utf-8", "<p>about</p>");
        add("/assets/app.js", "text/javascript; charset=utf-8", "console.log(1)");
        // Runs only after every `add`, because a later `push_back` could reallocate the owning
        // vectors and leave the views held in `assets_` pointing at freed storage.
        for (std::size_t i = 0; i < bodies_.size(); ++i) {
            // The last field is the uncompressed length, taken from the plain body kept beside its
            // compressed form.
            assets_.push_back({paths_[i], types_[i], data_[i], bodies_[i].size()});
        }
        // The truncation test edits `assets_[2]` after this and expects `serve_asset(context_, …)`
        // to fail, so it relies on `context_` seeing `assets_` and not a snapshot.
        context_.assets = assets_;
        context_.csp = "default-src 'self'";
        // Two policies: `document_csp` is the one the HTML document is served with, `csp` the one
        // every other asset gets.
        context_.document_csp = "default-src 'self'; script-src 'self' 'sha256-x'";
    }
    void add(std::string path, std::string type, std::string body) {
        paths_.push_back(std::move(path));
        types_.push_back(std::move(type));
        // Compresses before the move on the next line, since the move leaves `body` in a
        // moved-from state.
        data_.push_back(compress(body));
        bodies_.push_back(std::move(body));
    }

    std::vector<std::string> paths_, types_, bodies_;
    std::vector<std::vector<unsigned char>> data_;
    std::vector<EmbeddedAsset> assets_;
    AppContext context_{};
};

// The cases pin down the lookup: an exact match wins, otherwise ".html" is appended ("/about" →
// "/about.html"), otherwise "/index.html". ".js" is never appended, matching is case-sensitive
// ("/ABOUT" misses), and the empty path also lands on the document.
TEST_F(AssetTable, UnknownPathsFallBackToHtmlThenToTheDocument) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/about", "/about.html"},
        {"/", "/index.html"},
        {"/no/such/route", "/index.html"},
        {"/assets/app", "/index.html"},
        {"", "/index.html"},
        {"/ABOUT", "/index.html"},
    };
    for (const auto& [path, expected] : cases) {
        const auto* asset = find_asset(assets_, path);
        ASSERT_NE(asset, nullptr) << path;
        EXPECT_EQ(asset->path, expected) << path;
    }
}

TEST_F(AssetTable, ServesDecompressedBodiesWithTheirTypeAndPolicy) {
    // An unknown path falls back to the document, which must carry the document policy and not the
    // general one.
    const auto document = serve_asset(context_, "/somewhere");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->body, "<p>page</p>");
    EXPECT_EQ(document->content_type, "text/html; charset=utf-8");
    EXPECT_EQ(document->csp, context_.document_csp);

    const auto script = serve_asset(context_, "/assets/app.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, "console.log(1)");
    EXPECT_EQ(script->csp, context_.csp);
}

TEST_F(AssetTable, ATruncatedEntryIsAnErrorNotAShortBody) {
    // Drops the last two bytes of the compressed stream; the decoder has to report the damaged
    // entry by path and not hand back a shortened body.
    assets_[2].brotli = assets_[2].brotli.first(assets_[2].brotli.size() - 2);
    const auto script = serve_asset(context_, "/assets/app.js");
    ASSERT_FALSE(script);
    EXPECT_NE(script.error().find("/assets/app.js"), std::string::npos);
}

// Hashes are appended to an existing script-src. When there is none, one is added after the other
// directives, seeded as in these cases: 'self' under default-src 'self' or with no default-src,
// 'none' under default-src 'none'. A trailing ";" is not doubled.
TEST(ContentSecurityPolicy, ScriptHashesExtendTheScriptSources) {
    const std::string_view hashes[] = {"sha256-abc=", "sha256-def="};
    const std::tuple<const char*, std::span<const std::string_view>, const char*> cases[] = {
        {"default-src 'self'; img-src 'self'", std::span(hashes, 1),
         "default-src 'self'; img-src 'self'; script-src 'self' 'sha256-abc='"},
        {"default-src 'self' https://x; script-src 'self'", hashes,
         "default-src 'self' https://x; script-src 'self' 'sha256-abc=' 'sha256-def='"},
        {"default-src 'none'", std::span(hashes, 1),
         "default-src 'none'; script-src 'none' 'sha256-abc='"},
        {"img-src 'self';", std::span(hashes, 1),
         "img-src 'self'; script-src 'self' 'sha256-abc='"},
    };
    for (const auto& [csp, given, expected] : cases) {
        EXPECT_EQ(with_script_hashes(csp, given), expected) << csp;
    }
}

// `build_context` derives `document_csp` from `csp` plus the script hashes. It refuses an asset
// set without "/index.html", a width of 700 where 960 passes, and an empty hash list.
TEST(ContentSecurityPolicy, TheGeneratedContextIsChecked) {
    const std::string_view hashes[] = {"sha256-abc="};
    const auto body = compress("x");
    const EmbeddedAsset with_index[] = {{"/index.html", "text/html", body, 1}};
    const EmbeddedAsset without_index[] = {{"/main.html", "text/html", body, 1}};
    GeneratedContext generated{
        .identifier = "io.example",
        .product_name = "p",
        .version = "1",
        .window = {"main", "t", "index.html", 960, 680, 800, 560, true, true},
        .csp = "default-src 'self'",
        .opener_schemes = {},
        .assets = with_index,
        .script_hashes = hashes};
    const auto context = build_context(generated);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->document_csp, "default-src 'self'; script-src 'self' 'sha256-abc='");

    // Each broken variant starts again from the valid `generated`, so every rejection is caused by
    // exactly one changed field.
    auto broken = generated;
    broken.assets = without_index;
    EXPECT_FALSE(build_context(broken));
    broken = generated;
    broken.window.width = 700;
    EXPECT_FALSE(build_context(broken));
    broken = generated;
    broken.script_hashes = {};
    EXPECT_FALSE(build_context(broken));
}

// The first free name is returned unchanged; on a clash " (n)" goes before the extension, counting
// up from 1. A file without an extension gets the number at the end.
TEST(DownloadNames, AClashGetsANumberBeforeTheExtension) {
    test::TempDir dir;
    const auto& d = dir.path();
    EXPECT_EQ(unique_download_path(d, "skills_export.json"), d / "skills_export.json");
    std::ofstream(d / "skills_export.json") << "1";
    EXPECT_EQ(unique_download_path(d, "skills_export.json"), d / "skills_export (1).json");
    std::ofstream(d / "skills_export (1).json") << "2";
    // A dangling link must count as taken; an existence check that follows links would see no file
    // here and hand out "(2)".
    std::filesystem::create_symlink(d / "missing", d / "skills_export (2).json");
    EXPECT_EQ(unique_download_path(d, "skills_export.json"), d / "skills_export (3).json")
        << "a dangling link still takes the name";
    std::ofstream(d / "notes") << "3";
    EXPECT_EQ(unique_download_path(d, "notes"), d / "notes (1)");
}

// Only the last path component of the suggestion is kept. A suggestion that leaves no usable name
// (empty, ".", "..", or ending in "/") becomes "download".
TEST(DownloadNames, TheSuggestionCannotLeaveTheFolder) {
    test::TempDir dir;
    const auto& d = dir.path();
    const std::pair<const char*, const char*> cases[] = {
        {"../../etc/passwd", "passwd"},
        {"/tmp/x.json", "x.json"},
        {"..", "download"},
        {"", "download"},
        {"a/", "download"},
        {".", "download"},
    };
    for (const auto& [suggested, expected] : cases) {
        EXPECT_EQ(unique_download_path(d, suggested), d / expected) << suggested;
    }
}

// An absolute XDG variable wins; a relative one is ignored in favour of HOME/.local/share or
// HOME/.cache. With no usable variable and a relative or missing HOME there is no answer at all,
// yet an absolute data home needs no HOME.
TEST(XdgDirs, DataAndCacheHomesFollowTheXdgRules) {
    const XdgEnv set{.data_home = "/x/data", .cache_home = "/x/cache", .home = "/home/u"};
    EXPECT_EQ(xdg_data_home(set).value(), "/x/data");
    EXPECT_EQ(xdg_cache_home(set).value(), "/x/cache");

    const XdgEnv relative{.data_home = "data", .cache_home = "cache", .home = "/home/u"};
    EXPECT_EQ(xdg_data_home(relative).value(), "/home/u/.local/share")
        << "relative values are ignored";
    EXPECT_EQ(xdg_cache_home(relative).value(), "/home/u/.cache");

    const XdgEnv homeless{.data_home = std::nullopt, .cache_home = std::nullopt, .home = "u"};
    EXPECT_FALSE(xdg_data_home(homeless));
    EXPECT_FALSE(xdg_data_home(XdgEnv{}));
    EXPECT_EQ(xdg_data_home(XdgEnv{.data_home = "/d", .cache_home = {}, .home = {}}).value(), "/d");
}

// The identifier is appended as one component to whatever `xdg_data_home` yields, and it fails
// where that fails.
TEST(XdgDirs, TheAppsDataDirectoryIsTheDataHomeJoinedWithTheIdentifier) {
    const XdgEnv env{.data_home = {}, .cache_home = {}, .home = "/home/u"};
    EXPECT_EQ(app_data_dir(env, "io.example.app").value(), "/home/u/.local/share/io.example.app");
    EXPECT_EQ(app_data_dir({.data_home = "/d", .cache_home = {}, .home = {}}, "id").value(),
              "/d/id");
    EXPECT_FALSE(app_data_dir(XdgEnv{}, "id"));
}

// A page URI needs the lumenvine scheme and exactly the host "localhost", with no port and no user
// part; path, query and fragment may be anything. A blob URI built on that origin is still not the
// page.
TEST(UrlPolicy, OnlyThePagesOwnOriginIsThePage) {
    const std::pair<const char*, bool> cases[] = {
        {"lumenvine://localhost/index.html", true},
        {"lumenvine://localhost", true},
        {"lumenvine://localhost/?q#x", true},
        {"lumenvine://localhost.evil.org/index.html", false},
        {"lumenvine://localhost:8080/", false},
        {"lumenvine://localhost@evil.org/", false},
        {"lumenvine://other/", false},
        {"http://localhost/", false},
        {"about:blank", false},
        {"blob:lumenvine://localhost/0f", false},
    };
    for (const auto& [uri, expected] : cases) {
        EXPECT_EQ(is_page_uri(uri), expected) << uri;
    }
    // `page_url` joins the same origin with the given path, so its result passes `is_page_uri`.
    EXPECT_EQ(page_url("index.html"), "lumenvine://localhost/index.html");
}

// The scheme is matched without regard to case ("HTTP" passes) against the given list only; the
// app's own scheme, file, javascript, ftp and a string with no scheme stay inside.
TEST(UrlPolicy, WebMailAndPhoneLinksGoToTheDesktop) {
    const std::string_view schemes[] = {"http", "https", "mailto", "tel"};
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/", true},
        {"HTTP://example.org/", true},
        {"mailto:a@b.c", true},
        {"tel:+123", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"lumenvine://localhost/", false},
        {"ftp://x/", false},
        {"no-scheme", false},
    };
    for (const auto& [uri, expected] : cases) {
        EXPECT_EQ(hands_off_to_desktop(uri, schemes), expected) << uri;
    }
}

// The folder chooser's answer: a path as one JSON string, whatever it holds; null when cancelled.
TEST(ShellRequests, TheChosenFolderTravelsAsOneJsonStringOrNull) {
    // Quotes, backslashes and newlines are escaped, non-ASCII text passes through as it is, and a
    // path that is not valid UTF-8 still yields one JSON string with the stray byte replaced.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "null"},
        {"/home/me/Sync", R"("/home/me/Sync")"},
        {"/home/me/同步 \"x\"\\y\n", R"("/home/me/同步 \"x\"\\y\n")"},
        {std::string("/a\xff", 3), "\"/a\xef\xbf\xbd\""},
    };
    for (const auto& [path, json] : cases) {
        const BridgeAnswer answer = chosen_folder_answer(path);
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.json, json);
    }
}

// The title is used only when "title" holds a non-empty string; an empty argument, "{}", an empty
// or non-string title, or text that is not JSON all give the fallback.
TEST(ShellRequests, TheChooserTitleComesFromTheArgumentsOrTheFallback) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {R"({"title":"选择同步文件夹"})", "选择同步文件夹"},
        {"", "fallback"},
        {"{}", "fallback"},
        {R"({"title":""})", "fallback"},
        {R"({"title":3})", "fallback"},
        {"not json", "fallback"},
    };
    for (const auto& [args, title] : cases) {
        EXPECT_EQ(chooser_title(args, "fallback"), title) << args;
    }
}

// The close request as the backend meets it: each event in order, and the step it is told to take.
TEST(CloseGuard, AsksThePageOnceAndClosesOnItsAnswerItsSilenceOrTheUsersDiscard) {
    using Step = CloseGuard::Step;
    // close and quit go to `requested`, holds and lets_close to `page_answered`, silent to
    // `timed_out`, and discard to `page_confirmed`.
    enum class Event { close, quit, holds, lets_close, silent, discard };
    struct Happening {
        Event event;
        std::uint64_t question;  // for an answer or the timer: the question it is about
        Step step;
    };
    struct Case {
        const char* name;
        std::vector<Happening> happenings;
        bool quits;
    };
    // As these cases show, questions are numbered from 1 in the order they are asked. A request
    // made while a question is open gets none, but the page is asked again once it holds. An
    // answer or timeout for anything but the latest question changes nothing. Silence closes only
    // while no answer has come, and a discard closes only after the page held.
    const std::vector<Case> cases = {
        {"no changes",
         {{Event::close, 0, Step::ask_page}, {Event::lets_close, 1, Step::close}},
         false},
        {"the user discards",
         {{Event::close, 0, Step::ask_page},
          {Event::holds, 1, Step::none},
          {Event::silent, 1, Step::none},
          {Event::discard, 0, Step::close}},
         false},
        {"a hung page, asked twice",
         {{Event::close, 0, Step::ask_page},
          {Event::close, 0, Step::none},
          {Event::silent, 1, Step::close},
          {Event::lets_close, 1, Step::none}},
         false},
        {"asked again while answering: the page is asked again once it holds",
         {{Event::close, 0, Step::ask_page},
          {Event::close, 0, Step::none},
          {Event::holds, 1, Step::ask_page},
          {Event::holds, 2, Step::none},
          {Event::discard, 0, Step::close}},
         false},
        {"kept editing, then asked again: the old question's answers count no more",
         {{Event::close, 0, Step::ask_page},
          {Event::holds, 1, Step::none},
          {Event::close, 0, Step::ask_page},
          {Event::lets_close, 1, Step::none},
          {Event::silent, 1, Step::none},
          {Event::holds, 2, Step::none},
          {Event::discard, 0, Step::close}},
         false},
        {"kept editing, then the page hung",
         {{Event::close, 0, Step::ask_page},
          {Event::holds, 1, Step::none},
          {Event::quit, 0, Step::ask_page},
          {Event::silent, 2, Step::close}},
         true},
        {"a quit while the page answers a close",
         {{Event::close, 0, Step::ask_page},
          {Event::quit, 0, Step::none},
          {Event::lets_close, 1, Step::close}},
         true},
        {"a discard nobody asked for", {{Event::discard, 0, Step::none}}, false},
    };
    for (const auto& [name, happenings, quits] : cases) {
        CloseGuard guard;
        for (std::size_t i = 0; i < happenings.size(); ++i) {
            const auto& [event, question, expected] = happenings[i];
            // Every case sets `step`, so this default is never what gets compared.
            Step step = Step::none;
            switch (event) {
                case Event::close:
                case Event::quit:
                    // A quit arrives on the same path as a close, marked only by this flag;
                    // `quit()` later reports whether any request in the case was one.
                    step = guard.requested(event == Event::quit);
                    break;
                case Event::holds:
                case Event::lets_close:
                    step = guard.page_answered(question, event == Event::holds);
                    break;
                case Event::silent:
                    step = guard.timed_out(question);
                    break;
                case Event::discard:
                    step = guard.page_confirmed();
                    break;
            }
            EXPECT_EQ(step, expected) << name << ", event " << i;
        }
        // "a quit while the page answers a close" shows that a quit arriving during an open
        // question is remembered even though it returned none.
        EXPECT_EQ(guard.quit(), quits) << name;
    }
}

}  // namespace
}  // namespace lumenvine::shell
