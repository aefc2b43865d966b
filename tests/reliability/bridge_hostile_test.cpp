// Hostile input to the development bridge, sent as raw bytes to the real lumenvine-devserver:
// missing and wrong tokens, foreign Host and Origin headers, oversized, malformed and deeply
// nested bodies, broken HTTP, and slow or stalled clients. Each is refused, the server answers
// a good request right after every one of them, nothing is stored, and it stops cleanly.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "serving/call_limits.hpp"
#include "support.hpp"
#include "support/devserver_process.hpp"

namespace lumenvine::reliability {
namespace {

// A write that must never happen: the settings stay at their defaults throughout.
constexpr std::string_view write_body = R"({"settings":{"auto_lock_minutes":77,"max_level":77}})";
constexpr std::string_view write_path = "/invoke/save_settings";

class Bridge : public ::testing::Test {
protected:
    Bridge()
        : server_({"--data-dir", dir_.path().string(), "--port", "0"},
                  test::token_environment(bridge_token)) {}

    int port() const { return server_.port(); }

    std::string request(std::string_view body = write_body,
                        const std::vector<std::string>& headers = {},
                        std::string_view path = write_path, std::string_view method = "POST",
                        std::string_view with_token = bridge_token) const {
        return http_request(method, path, port(), with_token, body, headers);
    }

    // A good call, and the answer it must get while nothing has been stored.
    std::string good_request() const {
        return http_request("POST", "/invoke/get_settings", port(), bridge_token, "{}");
    }
    static void expect_good(const std::string& answer) {
        EXPECT_EQ(status_of(answer), 200) << answer;
        EXPECT_EQ(body_of(answer), R"({"auto_lock_minutes":5,"max_level":5})");
    }
    void expect_good_answer() const { expect_good(exchange(port(), good_request())); }

    // Nothing was stored: checked over HTTP, then in the file once the server has stopped.
    void expect_nothing_stored() {
        expect_good_answer();
        const std::string has = exchange(
            port(),
            http_request("POST", "/invoke/check_has_master_password", port(), bridge_token, ""));
        EXPECT_EQ(body_of(has), "false");
        EXPECT_EQ(server_.stop(), 0) << "the server did not stop cleanly (or leaked)";
        RawDb db(dir_.path() / "lumenvine.db");
        EXPECT_EQ(db.rows("SELECT (SELECT COUNT(*) FROM settings) + (SELECT COUNT(*) FROM "
                          "master_key) + (SELECT COUNT(*) FROM skill_categories) + "
                          "(SELECT COUNT(*) FROM skills)"),
                  "0");
    }

    TempDir dir_;
    DevServer server_;
};

struct Hostile {
    std::string what;
    std::string bytes;
    int status;        // expected status; 0: any refusal (4xx, or the connection just closed)
    std::string body;  // expected body, when not empty
};

bool refusal(int status) {
    return status == 0 || (status >= 400 && status < 500);
}

TEST_F(Bridge, HostileRequestsAreRefusedAndGoodOnesStillAnswered) {
    const std::string p = std::to_string(port());
    const std::string t(bridge_token);
    std::string upper_token = t;
    std::ranges::transform(upper_token, upper_token.begin(),
                           [](char c) { return static_cast<char>(std::toupper(c)); });
    std::string noise(4096, '\0');
    std::mt19937 rng(7);
    std::ranges::generate(noise, [&] { return static_cast<char>(rng()); });
    const std::string unauthorized = R"("unauthorized")";
    const std::string forbidden_host = R"("forbidden host")";
    const std::string forbidden_origin = R"("forbidden origin")";
    const std::string too_large = R"("payload too large")";

    const std::vector<Hostile> cases = {
        {"no token", request(write_body, {"Authorization:"}), 401, unauthorized},
        {"wrong token", request(write_body, {}, write_path, "POST", "wrong"), 401, unauthorized},
        {"token in other case", request(write_body, {}, write_path, "POST", upper_token), 401,
         unauthorized},
        {"token with one more character", request(write_body, {}, write_path, "POST", t + "x"), 401,
         unauthorized},
        {"lower-case scheme", request(write_body, {"Authorization: bearer " + t}), 401,
         unauthorized},
        {"two blanks after the scheme", request(write_body, {"Authorization: Bearer  " + t}), 401,
         unauthorized},
        {"right token twice",
         request(write_body, {"Authorization: Bearer " + t, "Authorization: Bearer " + t}), 401,
         unauthorized},
        {"token in the query",
         request(write_body, {"Authorization:"}, "/invoke/save_settings?token=" + t), 401,
         unauthorized},
        {"foreign host", request(write_body, {"Host: evil.example"}), 403, forbidden_host},
        {"host without port", request(write_body, {"Host: 127.0.0.1"}), 403, forbidden_host},
        {"host with another port",
         request(write_body, {"Host: 127.0.0.1:" + std::to_string(port() + 1)}), 403,
         forbidden_host},
        {"look-alike host", request(write_body, {"Host: localhost.evil.example:" + p}), 403,
         forbidden_host},
        {"no host", request(write_body, {"Host:"}), 403, forbidden_host},
        {"two hosts", request(write_body, {"Host: 127.0.0.1:" + p, "Host: evil.example"}), 403,
         forbidden_host},
        {"foreign origin", request(write_body, {"Origin: http://evil.example"}), 403,
         forbidden_origin},
        {"null origin", request(write_body, {"Origin: null"}), 403, forbidden_origin},
        {"https origin", request(write_body, {"Origin: https://127.0.0.1:" + p}), 403,
         forbidden_origin},
        {"two origins",
         request(write_body, {"Origin: http://127.0.0.1:" + p, "Origin: http://evil.example"}), 403,
         forbidden_origin},
        {"declares more than 32 MiB",
         request("", {"Content-Length: " + std::to_string(max_call_bytes + 1)}), 413, ""},
        {"declares an absurd length", request("", {"Content-Length: 99999999999999999999999"}), 0,
         ""},
        {"unreadable length", request("{}", {"Content-Length: abc"}), 0, ""},
        {"negative length", request("{}", {"Content-Length: -1"}), 0, ""},
        {"sends more than 32 MiB in chunks",
         request("", {"Transfer-Encoding: chunked"}) + "2100000\r\n" + std::string(0x2100000, ' ') +
             "\r\n0\r\n\r\n",
         413, ""},
        {"a mebibyte of open brackets", request(std::string(1024 * 1024, '[')), 400, ""},
        {"deep but closed nesting", request(std::string(300000, '[') + std::string(300000, ']')),
         400, ""},
        {"deep object nesting",
         request(R"({"settings":)" + std::string(200000, '[') + std::string(200000, ']') + "}"),
         400, ""},
        {"not JSON", request("{\"settings\":"), 400, ""},
        {"invalid UTF-8", request("{\"settings\":\"\xff\xfe\"}"), 400, ""},
        {"NUL inside", request(std::string("{\"settings\"\0:{}}", 16)), 400, ""},
        {"settings given twice",
         request(R"({"settings":{"auto_lock_minutes":77,"max_level":77},"settings":{}})"), 400, ""},
        {"fraction where an integer goes",
         request(R"({"settings":{"auto_lock_minutes":7.5,"max_level":77}})"), 400, ""},
        {"garbage request line", "HELLO\r\n\r\n", 0, ""},
        {"binary noise", noise, 0, ""},
        {"header line over 8 KiB", request(write_body, {"X-Long: " + std::string(10000, 'a')}), 0,
         ""},
        {"path over 8 KiB",
         request(write_body, {}, std::string(write_path) + std::string(9000, 'a')), 0, ""},
        {"GET of a command", request("", {}, write_path, "GET"), 0, ""},
        {"PUT of a command", request(write_body, {}, write_path, "PUT"), 0, ""},
        {"dot segments", request(write_body, {}, "/invoke/../invoke/save_settings"), 404, ""},
        {"upper-case prefix", request(write_body, {}, "/INVOKE/save_settings"), 404, ""},
        {"HTTP/1.0 without host",
         "POST /invoke/save_settings HTTP/1.0\r\nAuthorization: Bearer " + t +
             "\r\nContent-Length: " + std::to_string(write_body.size()) + "\r\n\r\n" +
             std::string(write_body),
         403, forbidden_host},
    };

    // Four clients at once, each sending its share of the cases with a good request after
    // every one; a request that declares a body and never sends it holds its client for the
    // server's read timeout, the others meanwhile go on.
    constexpr std::size_t clients = 4;
    std::vector<std::string> answers(cases.size());
    std::vector<std::string> good_answers(cases.size());
    std::vector<std::thread> threads;
    for (std::size_t client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            for (std::size_t i = client; i < cases.size(); i += clients) {
                answers[i] = exchange(port(), cases[i].bytes);
                good_answers[i] = exchange(port(), good_request());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    int refused = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Hostile& c = cases[i];
        SCOPED_TRACE(c.what);
        const int status = status_of(answers[i]);
        if (c.status != 0) {
            EXPECT_EQ(status, c.status) << answers[i].substr(0, 300);
        }
        EXPECT_TRUE(refusal(status)) << answers[i].substr(0, 300);
        if (!c.body.empty()) {
            EXPECT_EQ(body_of(answers[i]), c.body);
        }
        refused += refusal(status) ? 1 : 0;
        expect_good(good_answers[i]);
    }
    std::cout << "[ figures ] hostile requests refused: " << refused << " of " << cases.size()
              << '\n';
    expect_nothing_stored();
}

// Slow and stalled clients hold a connection each (and with it one of the server's worker
// threads, eight at least), but the others go on being answered meanwhile. A client that stops
// sending is dropped after the server's read timeout (five seconds).
TEST_F(Bridge, SlowClientsDoNotHoldUpOthers) {
    Connection half_header(port());
    ASSERT_TRUE(half_header.send("POST /invoke/save_settings HTTP/1.1\r\nHost: 127.0.0.1:"));
    Connection half_body(port());
    ASSERT_TRUE(half_body.send(request(write_body).substr(0, request(write_body).size() - 10)));

    // Three clients that send their (good) request a byte at a time.
    std::atomic<int> slow_finished{0};
    std::vector<std::string> slow_answers(3);
    std::vector<std::thread> slow;
    for (std::size_t i = 0; i < slow_answers.size(); ++i) {
        slow.emplace_back([&, i] {
            Connection connection(port());
            const std::string text = http_request("POST", "/invoke/check_has_master_password",
                                                  port(), bridge_token, "{}");
            for (const char c : text) {
                if (!connection.send(std::string_view(&c, 1))) {
                    break;
                }
                std::this_thread::sleep_for(15ms);
            }
            slow_answers[i] = connection.read_answer();
            ++slow_finished;
        });
    }

    std::this_thread::sleep_for(100ms);  // let every slow client be connected and dribbling
    for (int i = 0; i < 20; ++i) {
        expect_good_answer();
    }
    EXPECT_EQ(slow_finished, 0) << "the good requests waited for the slow clients";

    for (auto& thread : slow) {
        thread.join();
    }
    for (const auto& answer : slow_answers) {
        EXPECT_EQ(status_of(answer), 200) << answer;
        EXPECT_EQ(body_of(answer), "false");
    }
    EXPECT_TRUE(half_header.closed_within(20s)) << "a stalled header is never dropped";
    EXPECT_TRUE(half_body.closed_within(20s)) << "a stalled body is never dropped";
    expect_nothing_stored();
}

}  // namespace
}  // namespace lumenvine::reliability
