#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumenvine {
namespace {

struct Utf8Case {
    std::string text;
    std::optional<std::size_t> first_invalid;
};

// The boundaries of each sequence length, and each way a sequence can be ill-formed.
TEST(Utf8, FindsTheFirstIllFormedSequence) {
    const std::vector<Utf8Case> cases = {
        {"", std::nullopt},
        {"plain ASCII \x7f", std::nullopt},
        {"\xc2\x80 \xdf\xbf", std::nullopt},                       // two bytes, lowest and highest
        {"\xe0\xa0\x80 \xed\x9f\xbf \xef\xbf\xbf", std::nullopt},  // three, around the surrogates
        {"\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf", std::nullopt},       // four, up to U+10FFFF
        {"技能🌱", std::nullopt},
        {"ab\x80", 2},            // a lone continuation byte
        {"a\xc0\x80", 1},         // overlong two-byte NUL
        {"\xc1\xbf", 0},          // overlong two-byte form
        {"\xe0\x9f\xbf", 0},      // overlong three-byte form
        {"x\xed\xa0\x80", 1},     // an encoded surrogate
        {"\xf0\x8f\xbf\xbf", 0},  // overlong four-byte form
        {"\xf4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xf5\x80\x80\x80", 0},  // a lead byte that is never valid
        {"ok\xe6\x8a", 2},        // cut short at the end
        {"\xe6\x8a"
         "a",
         0},                  // cut short by an ASCII byte
        {"\xc3\xa9\xff", 2},  // a byte that is never valid, after a good sequence
        {std::string("a\0b", 3), std::nullopt},  // NUL is a character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(first_invalid_utf8(c.text), c.first_invalid);
    }
}

TEST(Utf8, SequenceLengthAtAnOffset) {
    const std::string text = "a\xc3\xa9\xe6\x8a\x80\xf0\x9f\x8c\xb1\x80";
    const std::vector<std::size_t> expected_at = {1, 2, 0, 3, 0, 0, 4, 0, 0, 0, 0};
    for (std::size_t at = 0; at < text.size(); ++at) {
        EXPECT_EQ(utf8_sequence_length(text, at), expected_at[at]) << "at " << at;
    }
}

}  // namespace
}  // namespace lumenvine
