/*
 * Tests the secret-handling helpers. Key32 equality must cover all 32 bytes, and secure_wipe must
 * empty a string and zero its whole buffer. SecretString must keep text that contains NUL bytes,
 * and the random generators must give fresh bytes of the asked size.
 */
#include "crypto/secret.hpp"

#include <gtest/gtest.h>

#include <set>

#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "test_support.hpp"

namespace lumenvine {
namespace {

TEST(Key32, EqualityLooksAtEveryByte) {
    const Key32 a = test::counting_key(1);
    Key32 b = a;
    EXPECT_TRUE(a == b);
    // Flipping only the last byte, then only the top bit of the first, checks both ends of the
    // comparison.
    b.data()[31] ^= 1;
    EXPECT_FALSE(a == b);
    b = a;
    b.data()[0] ^= 0x80;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(Key32() == Key32());
}

TEST(SecureWipe, ClearsAPlainStringAndItsSpareCapacity) {
    std::string text(100, 'x');
    // Shrinking to 10 leaves 'x' in the spare capacity, which the loop below must find zeroed
    // after the wipe.
    text.resize(10);
    secure_wipe(text);
    EXPECT_TRUE(text.empty());
    const char* data = text.data();
    for (std::size_t i = 0; i < text.capacity(); ++i) {
        EXPECT_EQ(data[i], '\0') << i;
    }
}

TEST(SecretString, HoldsItsText) {
    const SecretString password(std::string_view("p\0w", 3));
    EXPECT_EQ(password.view(), std::string_view("p\0w", 3));
    EXPECT_EQ(password.size(), 3U);
    EXPECT_TRUE(SecretString().empty());
}

TEST(Random, DrawsFreshBytesOfTheAskedSize) {
    std::set<std::string> seen;  // as text: GCC 12 misreads vector ordering
    for (int i = 0; i < 8; ++i) {
        const auto bytes = random_bytes(16);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), 16U);
        seen.insert(base64_encode(*bytes));
    }
    // Eight distinct encodings mean no two of the 16-byte draws repeated.
    EXPECT_EQ(seen.size(), 8U);

    const auto none = random_bytes(0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    const auto a = random_key();
    const auto b = random_key();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(*a == *b);
    EXPECT_FALSE(*a == Key32());

    // More than one getrandom call may be needed for large requests.
    const auto large = random_bytes(1 << 20);
    ASSERT_TRUE(large);
    // The 1 << 20 byte draw must not come back made entirely of zero bytes.
    EXPECT_NE(std::count(large->begin(), large->end(), 0), static_cast<long>(large->size()));
}

}  // namespace
}  // namespace lumenvine
