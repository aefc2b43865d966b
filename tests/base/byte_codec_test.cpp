/*
 * Tests ByteWriter and ByteReader, which write fixed-width integers, length-prefixed fields and
 * raw bytes into a vector and read them back. Known bytes pin the layout, and a round trip shows
 * that one read call takes several fields in order. The failure cases check which error each bad
 * input gives and where the reader is left afterwards.
 */
#include "base/byte_codec.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace lumenvine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Known answers: least significant byte first, negatives as two's complement, a sized field's
// length in its own width.
TEST(ByteCodec, WritesLittleEndianFields) {
    Bytes out;
    ByteWriter writer(out);
    writer.integer(std::uint8_t{0xAB});
    writer.integer(std::uint16_t{0x0102});
    writer.integer(std::uint32_t{0x01020304});
    writer.integer(std::int64_t{-2});
    writer.sized<std::uint16_t>(std::string("hi"));
    writer.sized<std::uint32_t>(Bytes{7});
    writer.bytes(std::array<std::uint8_t, 2>{9, 8});
    // 0xAB as itself; 0x0102 as 02 01; 0x01020304 as 04 03 02 01; -2 as FE then seven FF. "hi"
    // gets a 2-byte length 2, 0 before its bytes, {7} gets a 4-byte length 1, 0, 0, 0, and the
    // array is written with no length.
    EXPECT_EQ(out,
              (Bytes{0xAB, 0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                     0xFF, 0xFF, 2,    0,    'h',  'i',  1,    0,    0,    0,    7,    9,    8}));
}

TEST(ByteCodec, ReadsBackWhatItWrote) {
    Bytes out;
    ByteWriter writer(out);
    writer.integer(std::int32_t{-5});
    writer.integer(std::uint64_t{0x8877665544332211});
    writer.sized<std::uint32_t>(std::string("文本"));
    writer.bytes(std::array<std::uint8_t, 3>{1, 2, 3});

    ByteReader reader(out);
    std::int32_t small = 0;
    std::uint64_t large = 0;
    std::string text;
    std::array<std::uint8_t, 3> fixed{};
    // read fills each target in turn; sized_into reads a 4-byte length and then that many bytes
    // into the string.
    ASSERT_TRUE(reader.read(small, large, sized_into<std::uint32_t>(text), fixed));
    EXPECT_EQ(small, -5);
    EXPECT_EQ(large, 0x8877665544332211U);
    EXPECT_EQ(text, "文本");
    EXPECT_EQ(fixed, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(reader.left(), 0U);
}

// Each way a read fails, what it answers, and that it leaves the reader where it stood.
TEST(ByteCodec, FailuresSayWhatWasWrongAndMoveNothing) {
    struct Case {
        const char* what;
        Bytes input;
        std::size_t max_size;
        ByteError expected;
    };
    // A 4-byte length read against a bound. A length that runs past the end and is also over the
    // bound answers truncated, not too_long. With all 3 bytes present, a bound of 2 answers
    // too_long.
    const std::vector<Case> cases = {
        {"no length", {3, 0}, 10, ByteError::truncated},
        {"fewer bytes than the length", {3, 0, 0, 0, 'a', 'b'}, 10, ByteError::truncated},
        {"a length that reaches past the end and over the bound",
         {9, 0, 0, 0, 'a'},
         2,
         ByteError::truncated},
        {"a length over the bound", {3, 0, 0, 0, 'a', 'b', 'c'}, 2, ByteError::too_long},
    };
    for (const Case& c : cases) {
        ByteReader reader(c.input);
        const auto taken = reader.sized<std::uint32_t>(c.max_size);
        ASSERT_FALSE(taken) << c.what;
        EXPECT_EQ(taken.error(), c.expected) << c.what;
        // On failure neither the length nor any byte is consumed.
        EXPECT_EQ(reader.offset(), 0U) << c.what;
    }

    const Bytes five{1, 2, 3, 4, 5};
    ByteReader reader(five);
    // Eight bytes are needed and five are present; take(6) likewise fails, and neither call moves
    // the offset.
    EXPECT_EQ(reader.integer<std::uint64_t>().error(), ByteError::truncated);
    EXPECT_EQ(reader.take(6).error(), ByteError::truncated);
    EXPECT_EQ(reader.offset(), 0U);
    // Several fields: those before the one that does not fit are taken, and the error is its.
    std::uint32_t first = 0;
    std::uint16_t second = 0;
    // first takes 4 of the 5 bytes; second needs 2 with only 1 left. read stops there, so first
    // keeps its value and the offset stays past it.
    EXPECT_EQ(reader.read(first, second).error(), ByteError::truncated);
    EXPECT_EQ(first, 0x04030201U);
    EXPECT_EQ(reader.rest().size(), 1U);
}

}  // namespace
}  // namespace lumenvine
