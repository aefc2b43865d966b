// Load through the bridge: thousands of mixed commands over HTTP (keep-alive, as the page's
// fetches go) to the real lumenvine-devserver. Every answer must be the expected one, errors
// included (locked, wrong password, unknown id, unknown command, foreign key); the server's
// resident memory is printed after 1,000 commands and at the end. Under AddressSanitizer the
// server's own leak check at exit must pass.
//
// LUMENVINE_LOAD_COMMANDS sets the number of commands (default 10,000; fewer in the
// sanitizer build, where every request costs several times more).

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support.hpp"
#include "support/devserver_process.hpp"

#ifndef LUMENVINE_LOAD_DEFAULT
// Default number of commands when the build does not set its own; LUMENVINE_LOAD_COMMANDS
// overrides it at run time.
#define LUMENVINE_LOAD_DEFAULT 10000
#endif

namespace lumenvine::reliability {
namespace {

using nlohmann::json;

// Wraps one keep-alive HTTP client that sends the bearer token with every request; sent_ counts
// every command attempted, answered or not, and the test loop runs until it reaches the total.
class Load {
public:
    explicit Load(int port) : client_("127.0.0.1", port) {
        client_.set_keep_alive(true);
        client_.set_tcp_nodelay(
            true);  // as browsers do; otherwise Nagle and delayed ACKs add 40 ms
        // Sixty seconds, so that slow requests in the sanitizer build are not counted as missing
        // answers.
        client_.set_read_timeout(60, 0);
        client_.set_default_headers({{"Authorization", "Bearer " + std::string(bridge_token)}});
    }

    // Sends one command and checks the answer's status and, when given, its exact body.
    json expect(std::string_view command, const json& args, int status,
                std::optional<std::string> body = std::nullopt) {
        // Counted before sending, so that a command with no answer still moves the loop towards
        // its end.
        ++sent_;
        const auto res =
            client_.Post("/invoke/" + std::string(command), args.dump(), "application/json");
        // With no answer, the failure is recorded and a null json is returned.
        if (!res) {
            ADD_FAILURE() << command << ": no answer: " << httplib::to_string(res.error());
            return nullptr;
        }
        EXPECT_EQ(res->status, status) << command << " " << args.dump() << " -> " << res->body;
        if (body) {
            EXPECT_EQ(res->body, *body) << command;
        }
        // Parsing without exceptions gives a discarded value instead of throwing, and every body,
        // error messages included, must be valid JSON.
        const json parsed = json::parse(res->body, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << command << ": " << res->body;
        return parsed;
    }

    // Expects status 200 and accepts any body.
    json ok(std::string_view command, const json& args = json::object()) {
        return expect(command, args, 200);
    }

    [[nodiscard]] long sent() const { return sent_; }

private:
    httplib::Client client_;
    long sent_ = 0;
};

// Quotes and escapes text as a JSON string, the form in which the server sends its error messages.
std::string json_text(std::string_view text) {
    return json(std::string(text)).dump();
}

TEST(BridgeLoad, MixedCommandsOverHttp) {
    const char* configured = std::getenv("LUMENVINE_LOAD_COMMANDS");
    // atol gives 0 for unreadable text, and then only the setup command is sent.
    const long total = configured != nullptr ? std::atol(configured) : LUMENVINE_LOAD_DEFAULT;
    TempDir dir;
    DevServer server({"--data-dir", dir.path().string(), "--port", "0"},
                     token_environment(bridge_token));
    Load load(server.port());

    const json password = {{"password", "load"}};
    // The master password is set first; the later commands need the app set up and unlocked, and
    // check_has_master_password is then expected to answer "true".
    load.expect("setup_master_password", password, 200, "null");
    std::vector<std::string> categories;
    std::vector<std::string> skills;
    // -1 means not sampled yet; both figures are taken once, when the count of sent commands first
    // reaches 1000.
    long peak_at_1000 = -1;
    long rss_at_1000 = -1;
    const auto started = std::chrono::steady_clock::now();

    // The loop ends on commands sent, not on iterations: an iteration that sends nothing (updating
    // a skill while none exist) does not count, and the lock cycle sends four commands.
    for (long i = 0; load.sent() < total; ++i) {
        // Because one iteration can send several commands, the sample may be taken a few commands
        // after the thousandth.
        if (peak_at_1000 < 0 && load.sent() >= 1000) {
            peak_at_1000 = server.peak_rss_kib();
            rss_at_1000 = server.rss_kib();
        }
        // Iterations 0 to 2 create the first categories, and afterwards every 50th iteration adds
        // one until there are ten; these iterations skip the switch. Deletions in case 18 can
        // bring the count back below ten, so creation refills it.
        if (categories.size() < 3 || (i % 50 == 0 && categories.size() < 10)) {
            const json made =
                load.ok("create_category", {{"req", {{"name", "c" + std::to_string(i)}}}});
            categories.push_back(made.value("id", ""));
            continue;
        }
        // Categories are used in turn, chosen by the iteration number.
        const std::string& category = categories[static_cast<std::size_t>(i) % categories.size()];
        // i mod 20 picks a slot, so each command's share of the load is its number of slots: three
        // for creating or deleting skills, two each for updating skills, listing skills and the
        // dashboard, and one for each of the rest.
        switch (i % 20) {
            case 0:
            case 1:
            case 2:
                // At most sixty skills are kept; beyond that the oldest one is deleted, so the
                // list cycles first in, first out.
                if (skills.size() < 60) {
                    // Notes of 0 to 299 characters vary the body size, and levels run from 1 to 5.
                    const json made = load.ok(
                        "create_skill",
                        {{"req",
                          {{"category_id", category},
                           {"name", "s" + std::to_string(i)},
                           {"level", i % 5 + 1},
                           {"notes", std::string(static_cast<std::size_t>(i % 300), 'n')}}}});
                    skills.push_back(made.value("id", ""));
                } else {
                    load.expect("delete_skill", {{"id", skills.front()}}, 200, "null");
                    skills.erase(skills.begin());
                }
                break;
            case 3:
            case 4:
                if (!skills.empty()) {
                    // Level i mod 7 gives 0 to 6 and progress gives 0 to 100; the test expects
                    // every one of these updates to succeed.
                    load.expect("update_skill",
                                {{"req",
                                  {{"id", skills[static_cast<std::size_t>(i) % skills.size()]},
                                   {"category_id", category},
                                   {"name", "u" + std::to_string(i)},
                                   {"level", i % 7},
                                   {"progress", i % 101}}}},
                                200, "null");
                }
                break;
            case 5:
                load.expect("update_category",
                            {{"req", {{"id", category}, {"name", "n" + std::to_string(i)}}}}, 200,
                            "null");
                break;
            case 6:
                // auto_lock_minutes runs from 0 to 59, and every save is expected to succeed.
                load.expect("save_settings",
                            {{"settings", {{"auto_lock_minutes", i % 60}, {"max_level", 5}}}}, 200,
                            "null");
                break;
            case 7:
                load.ok("get_categories");
                break;
            case 8:
            case 9:
                load.ok("get_skills");
                break;
            case 10:
            case 11:
                load.ok("get_dashboard");
                break;
            case 12:
                load.ok("get_settings");
                break;
            case 13:
                // The export only runs when i mod 100 is 13, one iteration in a hundred, and its
                // answer must be a JSON string.
                if (i % 100 == 13) {
                    EXPECT_TRUE(load.ok("export_data").is_string());
                } else {
                    load.expect("check_has_master_password", json::object(), 200, "true");
                }
                break;
            case 14: {  // an id that no skill has
                // The tail is i plus a twelve-digit base, so each iteration asks for a different
                // id, and the expected message includes that id.
                const std::string missing =
                    "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
                load.expect("update_skill",
                            {{"req", {{"id", missing}, {"category_id", category}, {"name", "x"}}}},
                            400, json_text("未找到记录: " + missing));
                break;
            }
            case 15:
                // "gone" is not a category id, so inserting the skill breaks the foreign key and
                // the database error comes back as a 400.
                load.expect("create_skill", {{"req", {{"category_id", "gone"}, {"name", "x"}}}},
                            400, json_text("数据库错误: FOREIGN KEY constraint failed"));
                break;
            case 16:
                // Command names are case-sensitive, so the capitalized name is unknown and
                // answered with 404.
                load.expect("Get_skills", json::object(), 404,
                            json_text("Command Get_skills not found"));
                break;
            case 17:
                // Once every 500 iterations the lock cycle runs: after lock, reads are refused
                // until the right password unlocks again. The final unlock must come before the
                // loop goes on, or every later command would get the locked answer.
                if (i % 500 ==
                    17) {  // the lock screen: locked answers, a wrong and a right password
                    load.expect("lock", json::object(), 200, "null");
                    load.expect("get_skills", json::object(), 400, json_text("应用已锁定"));
                    load.expect("unlock", {{"password", "wrong"}}, 400, json_text("主密码错误"));
                    load.expect("unlock", password, 200, "null");
                } else {
                    load.expect("is_unlocked", json::object(), 200, "true");
                }
                break;
            case 18:
                // Every 200th iteration deletes the newest category, but only while more than
                // three remain. Deleting a category can take skills with it, so the local list is
                // rebuilt from get_skills.
                if (i % 200 == 18 && categories.size() > 3) {
                    load.expect("delete_category", {{"id", categories.back()}}, 200, "null");
                    categories.pop_back();
                    skills.clear();  // some went with it: take the list afresh
                    for (const json& skill : load.ok("get_skills")) {
                        skills.push_back(skill.value("id", ""));
                    }
                } else {
                    load.ok("get_categories");
                }
                break;
            default:
                // A create request with no fields must be refused; only the status is checked, not
                // the message.
                load.expect("create_category", {{"req", json::object()}}, 400);
                break;
        }
        // Stops at the first failure, so that one broken answer does not set off thousands of
        // follow-on failures.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    // Taken after the loop, for the figures printed next to the sample taken at 1000.
    const long peak_at_end = server.peak_rss_kib();
    const long rss_at_end = server.rss_kib();
    std::cout << "[ figures ] " << load.sent() << " commands in " << elapsed.count() << " s ("
              << static_cast<double>(load.sent()) / elapsed.count() << "/s)\n"
              << "[ figures ] devserver peak RSS (VmHWM) after 1,000: " << peak_at_1000
              << " KiB, after " << load.sent() << ": " << peak_at_end << " KiB; current RSS "
              << rss_at_1000 << " -> " << rss_at_end << " KiB\n";
    // An exit status of 0 is required, so a server that fails at shutdown fails the test.
    EXPECT_EQ(server.stop(), 0) << "the server did not stop cleanly (or leaked)";
}

}  // namespace
}  // namespace lumenvine::reliability
