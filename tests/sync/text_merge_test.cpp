// The line-wise merge of two edits of one text from the same base, and what is kept when they
// overlap.

#include "sync/text_merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenvine::sync {
namespace {

// Each case gives a base, two edited texts and the expected merge, where nullopt stands for edits
// that overlap and that merge_lines refuses: both sides changing one line, both inserting at one
// place, or one editing a line the other deletes.
TEST(TextMerge, MergesEditsOfDifferentLinesAndRefusesOverlaps) {
    struct Case {
        const char* what;
        std::string base;
        std::string ours;
        std::string theirs;
        std::optional<std::string> merged;
    };
    const std::vector<Case> cases{
        {"disjoint lines", "a\nb\nc\nd", "A\nb\nc\nd", "a\nb\nc\nD", "A\nb\nc\nD"},
        {"neighbouring lines", "a\nb\nc", "A\nb\nc", "a\nB\nc", "A\nB\nc"},
        {"a line added at each end", "m", "top\nm", "m\nbottom", "top\nm\nbottom"},
        {"one deletes a line, the other edits another", "a\nb\nc", "a\nc", "a\nb\nC", "a\nC"},
        {"the same line", "a\nb\nc", "a\nX\nc", "a\nY\nc", std::nullopt},
        {"both insert at one place", "a\nb", "a\nX\nb", "a\nY\nb", std::nullopt},
        {"one edits a line the other deletes", "a\nb\nc", "a\nB\nc", "a\nc", std::nullopt},
        {"one side unchanged", "a\nb", "a\nb", "a\nb\nc", "a\nb\nc"},
        {"other side unchanged", "a\nb", "x\nb", "a\nb", "x\nb"},
        {"both made the same edit", "a\nb", "a\nB", "a\nB", "a\nB"},
        {"empty base, two new texts", "", "mine", "yours", std::nullopt},
        {"empty base, one new text", "", "", "yours", "yours"},
        {"CRLF on one side, LF on the other", "a\r\nb\r\nc", "A\r\nb\r\nc", "a\nb\nC",
         "A\r\nb\r\nC"},
        {"a trailing newline kept", "a\nb\n", "A\nb\n", "a\nB\n", "A\nB\n"},
        {"Chinese text", "第一行\n第二行", "第一行改\n第二行", "第一行\n第二行改",
         "第一行改\n第二行改"},
    };
    // Every case is checked as written, and the merges that succeed are checked again with the two
    // sides swapped.
    for (const Case& c : cases) {
        EXPECT_EQ(merge_lines(c.base, c.ours, c.theirs), c.merged) << c.what;
        // The merge does not depend on which side is which (the line ends aside).
        if (c.merged && c.ours.find('\r') == std::string::npos) {
            // The swap is skipped when ours holds a carriage return, since the expected text takes
            // its line ends from ours: in the CRLF case ours gives "A\r\nb\r\nC", and swapped the
            // result would follow the LF side.
            EXPECT_EQ(merge_lines(c.base, c.theirs, c.ours), c.merged) << c.what << ", swapped";
        }
    }
}

TEST(TextMerge, AnOverlapKeepsTheLaterTextAndTheOtherBelowALineNamingItsDevice) {
    // The marker line is chosen by the locale given first and names the device given second
    // between dash rules.
    EXPECT_EQ(other_version_line("zh-CN", "书房"), "—— 另一台设备（书房）的版本 ——");
    EXPECT_EQ(other_version_line("en", "Laptop"), "—— Version from another device (Laptop) ——");

    const std::string line = other_version_line("zh-CN", "书房");
    // On an overlap the whole of ours comes first, then the marker, then the whole of theirs, each
    // on its own line.
    EXPECT_EQ(merge_text("a\nb", "a\nX", "a\nY", line), "a\nX\n" + line + "\na\nY");
    // The newline that already ends ours is not doubled before the marker.
    EXPECT_EQ(merge_text("", "later\n", "earlier", line), "later\n" + line + "\nearlier");
    // The joining line ends follow the text: CRLF texts are joined with CRLF.
    EXPECT_EQ(merge_text("a\r\nb", "a\r\nX", "a\r\nY", line), "a\r\nX\r\n" + line + "\r\na\r\nY");
    // Without an overlap the result is the plain line merge, with no marker.
    EXPECT_EQ(merge_text("a\nb\nc", "A\nb\nc", "a\nb\nC", line), "A\nb\nC") << "no line then";
}

}  // namespace
}  // namespace lumenvine::sync
