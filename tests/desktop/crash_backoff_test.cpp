// When the shell stops reloading a page whose web process keeps ending.
#include "shell/crash_backoff.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lumenvine::test {
namespace {

using shell::CrashBackoff;

// One scenario: the n-th entry of reloads is the expected answer to the n-th crash, so both lists
// must have the same length.
struct BackoffCase {
    const char* name;
    std::vector<int> crash_seconds;  // when each crash happens
    std::vector<bool> reloads;       // the answer to each
};

TEST(CrashBackoff, StopsAtTheThirdCrashWithinAMinute) {
    const BackoffCase cases[] = {
        {"one crash", {0}, {true}},
        {"two quick crashes", {0, 1}, {true, true}},
        {"three quick crashes", {0, 1, 2}, {true, true, false}},
        {"three within the minute", {0, 30, 59}, {true, true, false}},
        {"the first is a minute old", {0, 30, 60}, {true, true, true}},
        {"spread out", {0, 40, 80, 120, 160}, {true, true, true, true, true}},
        {"a burst after a calm spell", {0, 100, 101, 102}, {true, true, true, false}},
        {"stays stopped", {0, 1, 2, 3}, {true, true, false, false}},
    };
    for (const auto& c : cases) {
        CrashBackoff backoff;
        // A fresh backoff and a default start for each case keep the cases independent; only the
        // offsets from start matter. So {0, 30, 59} expects the third crash refused, while {0, 30,
        // 60} expects it allowed.
        const CrashBackoff::Clock::time_point start{};
        std::vector<bool> answers;
        for (const int second : c.crash_seconds) {
            answers.push_back(backoff.allows_reload(start + std::chrono::seconds(second)));
        }
        EXPECT_EQ(answers, c.reloads) << c.name;
    }
}

}  // namespace
}  // namespace lumenvine::test
