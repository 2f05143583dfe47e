// The virtual screen: where the cursor stands after the bytes it follows, and
// the bytes it passes on to its sink (its own moves among them), checked
// against a table of cases; and a sweep proving that feeding text in one go,
// or in any two pieces, tracks exactly as the byte-by-byte rules do.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "vscreen.h"

namespace {

using rt_common::VScreen;

// A screen whose sink is a string.
struct Screen {
    VScreen s;
    std::string out;
    Screen(int cols, int rows, int x, int y, bool crlf = true) {
        s.cols = cols;
        s.rows = rows;
        s.x = x;
        s.y = y;
        s.crlf = crlf;
        s.out = [](void* ctx, const char* p, size_t n) {
            static_cast<std::string*>(ctx)->append(p, n);
        };
        s.out_ctx = &out;
    }
    Screen(const Screen&) = delete;
    void feed(const std::string& bytes) { rt_common::vscreen_feed(s, bytes.data(), bytes.size()); }
};

// ---- Bytes followed ---------------------------------------------------------

struct FeedCase {
    const char* name;
    int cols, rows, x, y; // the screen and where the cursor starts
    bool crlf;            // the explicit wrap is CR LF (else LF)
    std::string bytes;    // fed in one go ...
    std::string more;     // ... and then these, in a second feed
    std::string out;      // what the sink receives
    int end_x, end_y;
    bool edge; // a wrap left pending in the last column
};

void PrintTo(const FeedCase& c, std::ostream* os) {
    *os << c.name;
}

class VScreenFeed : public ::testing::TestWithParam<FeedCase> {};

TEST_P(VScreenFeed, Tracks) {
    const FeedCase& c = GetParam();
    Screen scr(c.cols, c.rows, c.x, c.y, c.crlf);
    scr.feed(c.bytes);
    scr.feed(c.more);
    EXPECT_EQ(scr.out, c.out);
    EXPECT_EQ(scr.s.x, c.end_x);
    EXPECT_EQ(scr.s.y, c.end_y);
    EXPECT_EQ(scr.s.edge, c.edge);
}

const std::string esc = "\033";

INSTANTIATE_TEST_SUITE_P(
    Bytes, VScreenFeed,
    ::testing::Values(
        FeedCase{"CharactersAdvance", 80, 25, 1, 1, true, "abc", "", "abc", 4, 1, false},
        // Tab stops every eight columns: 9, 17, ...
        FeedCase{"TabFromColumnOne", 80, 25, 1, 1, true, "\t", "", "\t", 9, 1, false},
        FeedCase{"TabFromColumnEight", 80, 25, 8, 1, true, "\t", "", "\t", 9, 1, false},
        FeedCase{"TabFromAStop", 80, 25, 9, 1, true, "\t", "", "\t", 17, 1, false},
        FeedCase{"TabAfterText", 80, 25, 1, 1, true, "ab\tc", "", "ab\tc", 10, 1, false},
        FeedCase{"TabNearTheEndStopsInTheLastColumn", 80, 25, 75, 1, true, "\t", "", "\t", 80, 1,
                 false},
        FeedCase{"TabInTheLastColumnStays", 80, 25, 80, 3, true, "\t", "", "\t", 80, 3, false},
        // The last column: the DOS cursor moves on at once, the terminal's later.
        FeedCase{"LastColumnLeavesTheWrapPending", 80, 25, 80, 1, true, "a", "", "a", 1, 2, true},
        FeedCase{"NextCharacterWrapsByItself", 80, 25, 79, 1, true, "abc", "", "abc", 2, 2, false},
        FeedCase{"PendingWrapMadeExplicitBeforeCR", 80, 25, 79, 1, true, "ab\r", "", "ab\r\n\r", 1,
                 2, false},
        FeedCase{"PendingWrapMadeExplicitBeforeLF", 80, 25, 80, 1, true, "a\n", "", "a\r\n\n", 1, 3,
                 false},
        FeedCase{"PendingWrapAsLFAlone", 80, 25, 80, 1, false, "a\n", "", "a\n\n", 1, 3, false},
        FeedCase{"PendingWrapMadeExplicitBeforeBackspace", 80, 25, 80, 1, true, "a\b", "",
                 "a\r\n\b", 1, 2, false},
        FeedCase{"PendingWrapMadeExplicitBeforeAnEscape", 80, 25, 80, 1, true, "a", esc + "[1mb",
                 "a\r\n" + esc + "[1mb", 2, 2, false},
        FeedCase{"PendingWrapAcrossTwoFeeds", 80, 25, 80, 4, true, "a", "\r", "a\r\n\r", 1, 5,
                 false},
        FeedCase{"WholeRowOnANarrowScreen", 10, 25, 1, 1, true, "0123456789", "", "0123456789", 1,
                 2, true},
        // Backspace, CR and LF.
        FeedCase{"BackspaceMovesOneLeft", 80, 25, 5, 2, true, "\b", "", "\b", 4, 2, false},
        FeedCase{"BackspaceAtColumnOneStays", 80, 25, 1, 2, true, "\b\b", "", "\b\b", 1, 2, false},
        FeedCase{"CarriageReturnToColumnOne", 80, 25, 40, 7, true, "\r", "", "\r", 1, 7, false},
        FeedCase{"LineFeedToColumnOneOfTheNextRow", 80, 25, 40, 7, true, "\n", "", "\n", 1, 8,
                 false},
        FeedCase{"LineFeedAtTheLastRowScrolls", 80, 25, 40, 25, true, "\n", "", "\n", 1, 25, false},
        FeedCase{"LastCellOfTheScreenScrolls", 80, 25, 80, 25, true, "a", "", "a", 1, 25, true},
        // Escape and control sequences go through and take no cell.
        FeedCase{"ColourSequenceTakesNoCell", 80, 25, 1, 1, true, esc + "[1;31mab" + esc + "[0m",
                 "", esc + "[1;31mab" + esc + "[0m", 3, 1, false},
        FeedCase{"SequenceSplitAcrossFeeds", 80, 25, 1, 1, true, "x" + esc + "[3", "1mz",
                 "x" + esc + "[31mz", 3, 1, false},
        FeedCase{"TwoByteEscapeTakesNoCell", 80, 25, 1, 1, true, esc + "cX", "", esc + "cX", 2, 1,
                 false},
        FeedCase{"ControlByteCutsASequenceShort", 80, 25, 5, 1, true, esc + "[3\nb", "",
                 esc + "[3\nb", 2, 2, false},
        FeedCase{"BellAndDeleteTakeNoCell", 80, 25, 5, 1, true, "\a\x7f\x01", "", "\a\x7f\x01", 5,
                 1, false},
        FeedCase{"HighBytesTakeACell", 80, 25, 5, 1, true, "\xe9\xff", "", "\xe9\xff", 7, 1,
                 false}),
    [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

// ---- The screen's own bytes ---------------------------------------------------

enum class Op { go, settle, block, underline };

struct MoveCase {
    const char* name;
    int x, y;          // where the cursor starts (on an 80 by 25 screen)
    std::string first; // fed before the move
    Op op;
    int to_x, to_y;  // where Op::go moves to
    std::string out; // what the operation adds
    int end_x, end_y;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class VScreenMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(VScreenMove, ComposesRelativeSequences) {
    const MoveCase& c = GetParam();
    Screen scr(80, 25, c.x, c.y);
    scr.feed(c.first);
    scr.out.clear();
    switch (c.op) {
    case Op::go:
        rt_common::vscreen_goto(scr.s, c.to_x, c.to_y);
        break;
    case Op::settle:
        rt_common::vscreen_settle(scr.s);
        break;
    case Op::block:
        rt_common::vscreen_shape(scr.s, rt::solid_cursor);
        break;
    case Op::underline:
        rt_common::vscreen_shape(scr.s, rt::normal_cursor);
        break;
    }
    EXPECT_EQ(scr.out, c.out);
    EXPECT_EQ(scr.s.x, c.end_x);
    EXPECT_EQ(scr.s.y, c.end_y);
    EXPECT_FALSE(scr.s.edge);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, VScreenMove,
    ::testing::Values(
        MoveCase{"ToTheSameCellNothing", 5, 5, "", Op::go, 5, 5, "", 5, 5},
        MoveCase{"LeftWithinTheRow", 10, 3, "", Op::go, 7, 3, esc + "[3D", 7, 3},
        MoveCase{"RightWithinTheRow", 10, 3, "", Op::go, 12, 3, esc + "[2C", 12, 3},
        MoveCase{"ToColumnOneIsCR", 10, 3, "", Op::go, 1, 3, "\r", 1, 3},
        MoveCase{"UpThenRight", 10, 3, "", Op::go, 80, 2, esc + "[1A" + esc + "[70C", 80, 2},
        MoveCase{"DownThenToColumnOne", 10, 3, "", Op::go, 1, 5, esc + "[2B\r", 1, 5},
        MoveCase{"ColumnOneToColumnOneOfTheRowAbove", 1, 9, "", Op::go, 1, 8, esc + "[1A", 1, 8},
        MoveCase{"FromAPendingWrapBackToTheLastColumn", 79, 1, "ab", Op::go, 80, 1,
                 "\r\n" + esc + "[1A" + esc + "[79C", 80, 1},
        MoveCase{"SettleMakesThePendingWrapExplicit", 80, 4, "a", Op::settle, 0, 0, "\r\n", 1, 5},
        MoveCase{"SettleWithNothingPending", 80, 4, "", Op::settle, 0, 0, "", 80, 4},
        MoveCase{"BlockShapeAfterAPendingWrap", 80, 4, "a", Op::block, 0, 0, "\r\n" + esc + "[1 q",
                 1, 5},
        MoveCase{"BlockShapeTakesNoCell", 9, 4, "", Op::block, 0, 0, esc + "[1 q", 9, 4},
        MoveCase{"UnderlineShape", 9, 4, "", Op::underline, 0, 0, esc + "[3 q", 9, 4}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// A glyph drawn in place of a control byte: its bytes go on, and it takes the
// one cell the terminal gives it.
TEST(VScreen, GlyphTakesOneCell) {
    Screen scr(80, 25, 79, 1);
    rt_common::vscreen_cell(scr.s, "\u2665", 3);
    EXPECT_EQ(scr.s.x, 80);
    rt_common::vscreen_cell(scr.s, "\u263a", 3);
    EXPECT_EQ(scr.out, "\u2665\u263a");
    EXPECT_EQ(scr.s.x, 1);
    EXPECT_EQ(scr.s.y, 2);
    EXPECT_TRUE(scr.s.edge);
}

// A character of several bytes drawn in 0, 1 or 2 cells, on a screen of 10
// columns: a wide one never starts in the last column, whose cell is blanked.
struct CharCase {
    const char* name;
    int x;           // where the cursor starts, on row 3
    std::string pre; // fed first
    int cells;
    std::string out; // what the character adds
    int end_x, end_y;
    bool edge;
};

void PrintTo(const CharCase& c, std::ostream* os) {
    *os << c.name;
}

class VScreenChar : public ::testing::TestWithParam<CharCase> {};

TEST_P(VScreenChar, TakesItsCells) {
    const CharCase& c = GetParam();
    Screen scr(10, 25, c.x, 3);
    scr.feed(c.pre);
    scr.out.clear();
    const std::string ch = c.cells == 2 ? "\u65e5" : c.cells == 1 ? "\u00e9" : "\u0301";
    rt_common::vscreen_char(scr.s, ch.data(), ch.size(), c.cells);
    EXPECT_EQ(scr.out, c.out + ch);
    EXPECT_EQ(scr.s.x, c.end_x);
    EXPECT_EQ(scr.s.y, c.end_y);
    EXPECT_EQ(scr.s.edge, c.edge);
}

INSTANTIATE_TEST_SUITE_P(
    Chars, VScreenChar,
    ::testing::Values(CharCase{"OneCell", 4, "", 1, "", 5, 3, false},
                      CharCase{"OneCellInTheLastColumn", 10, "", 1, "", 1, 4, true},
                      CharCase{"WideInTheRow", 4, "", 2, "", 6, 3, false},
                      CharCase{"WideEndingInTheLastColumn", 9, "", 2, "", 1, 4, true},
                      CharCase{"WideFromTheLastColumnBlanksIt", 10, "", 2, " ", 3, 4, false},
                      CharCase{"WideAfterAPendingWrap", 10, "a", 2, "", 3, 4, false},
                      CharCase{"ZeroCellsStay", 4, "", 0, "", 4, 3, false},
                      CharCase{"ZeroCellsKeepAPendingWrap", 10, "a", 0, "", 1, 4, true}),
    [](const ::testing::TestParamInfo<CharCase>& info) { return std::string(info.param.name); });

// Into a file or pipe the text goes on exactly as written, and the cursor is
// still followed as on a DOS screen; a wrap left pending in the last column is
// made explicit only before a cursor move of the screen's own.
TEST(VScreen, FileGetsTheTextAsWritten) {
    Screen scr(80, 25, 80, 1, false);
    scr.s.terminal = false;
    scr.feed("a\n\rb");
    EXPECT_EQ(scr.out, "a\n\rb");
    EXPECT_EQ(scr.s.x, 2);
    EXPECT_EQ(scr.s.y, 3);
    scr.out.clear();
    scr.s.x = 80;
    scr.feed("c");
    rt_common::vscreen_settle(scr.s); // a key read
    rt_common::vscreen_shape(scr.s, rt::solid_cursor);
    EXPECT_EQ(scr.out, "c" + esc + "[1 q");
    EXPECT_TRUE(scr.s.edge);
    rt_common::vscreen_goto(scr.s, 80, 3);
    EXPECT_EQ(scr.out, "c" + esc + "[1 q\n" + esc + "[1A" + esc + "[79C");
    EXPECT_EQ(scr.s.x, 80);
    EXPECT_EQ(scr.s.y, 3);
    EXPECT_FALSE(scr.s.edge);
}

// ---- Feeding in any pieces follows the byte-by-byte rules --------------------

// The rules one byte at a time, written out: an explicit wrap before a byte
// that is not drawn, then the byte, tracked by vscreen_put.
void by_the_rules(VScreen& s, std::string& out, const std::string& bytes) {
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (s.edge && !rt_common::vscreen_draws(c)) {
            out += s.crlf ? "\r\n" : "\n";
            s.edge = false;
        }
        rt_common::vscreen_put(s, c);
        out += ch;
    }
}

TEST(VScreen, AnyPiecesTrackAsByteByByte) {
    // Every text of up to four bytes of these, from every column of the last
    // two rows of a small screen.
    const std::string alphabet = std::string("a\t\b\r\n\033[m\x7f\x01\xe9", 11);
    std::vector<std::string> texts = {""};
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].size() < 4)
            for (const char c : alphabet)
                texts.push_back(texts[i] + c);
    constexpr int cols = 5, rows = 3;
    int failures = 0;
    for (const std::string& text : texts) {
        for (int x = 1; x <= cols; ++x) {
            for (int y = rows - 1; y <= rows; ++y) {
                Screen want(cols, rows, x, y);
                by_the_rules(want.s, want.out, text);
                for (size_t cut = 0; cut <= text.size(); ++cut) {
                    Screen got(cols, rows, x, y);
                    got.feed(text.substr(0, cut));
                    got.feed(text.substr(cut));
                    const bool same = got.out == want.out && got.s.x == want.s.x &&
                                      got.s.y == want.s.y && got.s.edge == want.s.edge &&
                                      got.s.esc == want.s.esc;
                    if (!same && ++failures <= 5)
                        ADD_FAILURE() << "from column " << x << " row " << y << ", cut at " << cut
                                      << ": " << ::testing::PrintToString(text);
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
