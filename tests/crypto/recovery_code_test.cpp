/*
 * Tests recovery codes. new_recovery_code gives six groups of five recovery_alphabet symbols
 * joined by '-', 35 characters in all. normalize_recovery_code reads typed variants back into the
 * 30 bare symbols and refuses wrong lengths and foreign characters.
 */
#include "crypto/recovery_code.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace lumenvine {
namespace {

TEST(RecoveryCode, FreshCodesAreGroupsOfTheAlphabetAndSpreadOverAllOfIt) {
    std::set<std::string> codes;
    std::map<char, int> seen;
    // 200 codes of 30 symbols give 6000 draws, enough that every alphabet symbol is expected to
    // show up.
    for (int i = 0; i < 200; ++i) {
        const auto code = new_recovery_code();
        ASSERT_TRUE(code);
        const std::string text(code->view());
        ASSERT_EQ(text.size(), 35U) << text;
        for (std::size_t at = 0; at < text.size(); ++at) {
            // Positions 5, 11, 17, 23 and 29 hold the separators.
            if (at % 6 == 5) {
                EXPECT_EQ(text[at], '-') << text;
            } else {
                EXPECT_NE(recovery_alphabet.find(text[at]), std::string_view::npos) << text;
                ++seen[text[at]];
            }
        }
        codes.insert(text);
    }
    // A repeat among 200 fresh codes would point to a source that does not vary.
    EXPECT_EQ(codes.size(), 200U);
    EXPECT_EQ(seen.size(), recovery_alphabet.size());  // 6000 draws reach every symbol
}

TEST(RecoveryCode, TypedFormsReadBackAsTheSymbols) {
    const std::string code = std::string(new_recovery_code()->view());
    std::string symbols = code;
    std::erase(symbols, '-');
    std::string lower = code;
    for (char& c : lower) {
        // Only ASCII A to Z are lowered, so digits and '-' are left unchanged.
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    std::string spaced = code;
    std::ranges::replace(spaced, '-', ' ');
    // Letter case, '-' or space separators, no separators, and surrounding spaces all normalize to
    // the same 30 symbols.
    for (const std::string& typed : {code, symbols, lower, spaced, " " + code + " "}) {
        SCOPED_TRACE(typed);
        const auto read = normalize_recovery_code(typed);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->view(), symbols);
    }
    // Lengths 29 and 31 are refused. So is a first symbol replaced by '0', 'O', 'I', 'L' or '_';
    // none of these is mapped onto another symbol.
    for (const std::string& typed :
         {std::string(), symbols.substr(1), symbols + "A", "0" + symbols.substr(1),
          "O" + symbols.substr(1), "I" + symbols.substr(1), "L" + symbols.substr(1),
          "_" + symbols.substr(1)}) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(normalize_recovery_code(typed));
    }
}

}  // namespace
}  // namespace lumenvine
