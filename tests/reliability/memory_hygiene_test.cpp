// The vault's paths in memory: set-up, unlock (right and wrong), lock and wipe, over and over.
// The data-key slot holds the key exactly while unlocked and is zero in place otherwise. Under
// AddressSanitizer the leak checker must find nothing left behind by these paths, checked right
// here while the state is still alive and again when the process ends.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "commands/session.hpp"
#include "commands/startup.hpp"
#include "support.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define LUMENVINE_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMENVINE_LEAK_CHECK 1
#endif
#endif
#ifdef LUMENVINE_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace lumenvine::reliability {
namespace {

std::array<std::uint8_t, Key32::size> held_key(const AppState& state) {
    std::array<std::uint8_t, Key32::size> out{};
    if (auto key = state.data_key.copy()) {
        std::ranges::copy(key->bytes(), out.begin());
    }
    return out;
}

TEST(MemoryHygiene, VaultCyclesLeaveNoKeyBehindAndLeakNothing) {
    TempDir dir;
    auto opened = open_app_state(dir.path());
    ASSERT_TRUE(opened) << opened.error().debug();
    AppState& state = **opened;
    EXPECT_EQ(DataKeySlotTestProbe::bytes(state.data_key), zero_key);

    std::array<std::uint8_t, Key32::size> previous{};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string password = R"({"password":"pw)" + std::to_string(round) + R"("})";

        ASSERT_EQ(call(state, "setup_master_password", password), "ok null");
        const auto key = held_key(state);
        EXPECT_NE(key, zero_key);
        EXPECT_NE(key, previous) << "a new set-up draws a new data key";
        EXPECT_EQ(DataKeySlotTestProbe::bytes(state.data_key), key);

        EXPECT_EQ(call(state, "lock"), "ok null");
        EXPECT_EQ(DataKeySlotTestProbe::bytes(state.data_key), zero_key);

        EXPECT_EQ(call(state, "unlock", R"({"password":"wrong"})"), "rejected \"主密码错误\"");
        EXPECT_EQ(DataKeySlotTestProbe::bytes(state.data_key), zero_key);

        EXPECT_EQ(call(state, "unlock", password), "ok null");
        EXPECT_EQ(DataKeySlotTestProbe::bytes(state.data_key), key);

        EXPECT_EQ(call(state, "create_category", R"({"req":{"name":"Languages"}})").substr(0, 3),
                  "ok ");
        EXPECT_EQ(call(state, "wipe_all_data"), "ok null");
        EXPECT_EQ(DataKeySlotTestProbe::bytes(state.data_key), zero_key);
        EXPECT_EQ(call(state, "is_unlocked"), "ok false");
        previous = key;
    }

#ifdef LUMENVINE_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the vault paths leaked memory";
#endif
}

}  // namespace
}  // namespace lumenvine::reliability
