// The rectangle operations (DECERA, DECFRA, DECSERA, DECCRA) and the column operations (DECIC,
// DECDC) on a screen of known text, with and without origin mode and margins. None of them may
// move the cursor.
#include "ReplyFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kolvo::term::testing {
namespace {

// Drives a ten by five screen of distinct letters and digits through escape sequences and checks
// the result in three ways. The table test runs a set-up, notes the cursor, runs one operation,
// then compares the whole text and the cursor. The second test looks at single cells, because text
// alone cannot show which attribute or link an operation left behind. The third checks which rows
// are reported as changed. Each table case gets its own terminal, so modes and margins set by one
// case cannot reach the next.
const std::vector<std::string> kScreen = {"0123456789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"};

// Addresses each row explicitly instead of sending line feeds, because a ten-character row fills
// the width and leaves the cursor waiting to wrap. The last cursor command returns it to the top
// left, where cases with an empty set-up expect it.
void fillScreen(TinyTerminal& tt)
{
    for (int r = 0; r < 5; ++r) {
        tt.feed("\x1b[" + std::to_string(r + 1) + ";1H" + kScreen[static_cast<std::size_t>(r)]);
    }
    tt.feed("\x1b[H");
}

// The set-up may move the cursor, since the position is noted only after it; the operation may
// not. Expected rows are written without trailing spaces, so a row erased completely is an empty
// string.
struct RectCase {
    std::string name;
    std::string setup;
    std::string op;
    std::vector<std::string> screen; // empty: unchanged
};

TEST(TerminalRectangles, OperationsTable)
{
    // Rows 2 to 4 become the scroll region, then origin mode makes row 1 of a request mean screen
    // row 2.
    const std::string origin = "\x1b[2;4r\x1b[?6h";
    // Margin mode has to come first: without it, CSI s is not read as a margin command. The
    // margins are columns 3 to 8, counted from 1.
    const std::string margins = "\x1b[?69h\x1b[3;8s";
    // DECERA takes top, left, bottom, right; DECFRA puts the character code before them. In origin
    // and margin mode, column 4 is screen column 3 + 4 - 1 = 6, so an erase without a right edge
    // clears columns 6 to 8. DECCRA takes the source corners and page, then the destination row,
    // column and page. Overlapping copies must read the source as it was: moving 0, a, A down one
    // row gives 0, a, A, while a plain top-down copy would repeat 0.
    const std::vector<RectCase> cases = {
        {"DECERA of a block",
         "",
         "\x1b[2;3;3;5$z",
         {"0123456789", "ab   fghij", "AB   FGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECERA with right before left is empty", "", "\x1b[1;5;2;4$z", {}},
        {"DECERA past the screen is clipped",
         "",
         "\x1b[5;9;99;99$z",
         {"0123456789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQR"}},
        {"DECERA in origin mode counts from the region",
         origin,
         "\x1b[1;1;2;10$z",
         {"0123456789", "", "", "klmnopqrst", "KLMNOPQRST"}},
        {"DECERA in origin mode stops at the region's bottom",
         origin,
         "\x1b[2;1$z",
         {"0123456789", "abcdefghij", "", "", "KLMNOPQRST"}},
        {"DECERA in origin mode starting below the region is empty", origin, "\x1b[4;1;4;10$z", {}},
        {"DECERA in origin and margin mode counts from the left margin",
         margins + "\x1b[?6h",
         "\x1b[1;1;1;2$z",
         {"01  456789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECERA in origin and margin mode stops at the right margin",
         margins + "\x1b[?6h",
         "\x1b[1;4;1$z",
         {"01234   89", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECERA with margins but no origin mode is absolute",
         margins,
         "\x1b[1;1;1;2$z",
         {"  23456789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECFRA with a letter",
         "",
         "\x1b[88;1;1;2;2$x",
         {"XX23456789", "XXcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECFRA with a Latin-1 letter",
         "",
         "\x1b[233;1;1;1;2$x",
         {"éé23456789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECFRA with a control fills spaces",
         "",
         "\x1b[27;1;1;1;2$x",
         {"  23456789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECFRA with a wide character fills spaces",
         "",
         "\x1b[20013;1;1;1;2$x",
         {"  23456789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECFRA past Unicode fills spaces",
         "",
         "\x1b[1114112;1;1;1;2$x",
         {"  23456789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECFRA in origin mode",
         origin,
         "\x1b[42;1;1;1;1$x",
         {"0123456789", "*bcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECFRA with another intermediate does nothing", "", "\x1b[88;1;1;2;2#x", {}},
        {"DECSERA", "", "\x1b[1;1;1;3${", {"   3456789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECCRA of a block",
         "",
         "\x1b[1;1;2;3;1;4;5;1$v",
         {"0123456789", "abcdefghij", "ABCDEFGHIJ", "klmn012rst", "KLMNabcRST"}},
        {"DECCRA onto itself, overlapping",
         "",
         "\x1b[1;1;1;5;1;1;3;1$v",
         {"0101234789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECCRA overlapping downwards",
         "",
         "\x1b[1;1;3;1;1;2;1;1$v",
         {"0123456789", "0bcdefghij", "aBCDEFGHIJ", "Almnopqrst", "KLMNOPQRST"}},
        {"DECCRA without the destination page",
         "",
         "\x1b[1;1;1;2;1;2;9$v",
         {"0123456789", "abcdefgh01", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECCRA without bottom and right copies to the screen's edges",
         "",
         "\x1b[4;8;;;1;1;1;1$v",
         {"rst3456789", "RSTdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECCRA at the right edge to the same column",
         "",
         "\x1b[1;8;1;10;1;2;8;1$v",
         {"0123456789", "abcdefg789", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECCRA cut at the right edge",
         "",
         "\x1b[1;1;1;5;1;2;8;1$v",
         {"0123456789", "abcdefg012", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECCRA cut at the last row",
         "",
         "\x1b[1;1;3;2;1;4;1;1$v",
         {"0123456789", "abcdefghij", "ABCDEFGHIJ", "01mnopqrst", "abMNOPQRST"}},
        {"DECCRA to a column past the screen", "", "\x1b[1;1;1;3;1;1;11;1$v", {}},
        {"DECCRA to page 2", "", "\x1b[1;1;1;3;1;2;1;2$v", {}},
        {"DECCRA in origin mode counts both corners from the region",
         origin,
         "\x1b[1;1;1;3;1;2;1;1$v",
         {"0123456789", "abcdefghij", "abcDEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECCRA in origin mode stops at the region's bottom",
         origin,
         "\x1b[1;1;3;1;1;3;1;1$v",
         {"0123456789", "abcdefghij", "ABCDEFGHIJ", "almnopqrst", "KLMNOPQRST"}},
        {"DECIC in a region",
         "\x1b[3;5r\x1b[3;3H",
         "\x1b[2'}",
         {"0123456789", "abcdefghij", "AB  CDEFGH", "kl  mnopqr", "KL  MNOPQR"}},
        {"DECIC within the margins",
         margins + "\x1b[1;4H",
         "\x1b[1'}",
         {"012 345689", "abc defgij", "ABC DEFGIJ", "klm nopqst", "KLM NOPQST"}},
        {"DECIC left of the margins", margins + "\x1b[1;1H", "\x1b[1'}", {}},
        {"DECIC more than the width",
         "\x1b[1;9H",
         "\x1b[99'}",
         {"01234567", "abcdefgh", "ABCDEFGH", "klmnopqr", "KLMNOPQR"}},
        {"DECDC", "\x1b[1;2H", "\x1b[2'~", {"03456789", "adefghij", "ADEFGHIJ", "knopqrst", "KNOPQRST"}},
        {"DECDC in a region",
         "\x1b[2;3r\x1b[2;1H",
         "\x1b[3'~",
         {"0123456789", "defghij", "DEFGHIJ", "klmnopqrst", "KLMNOPQRST"}},
        {"DECDC within the margins",
         margins + "\x1b[1;4H",
         "\x1b[1'~",
         {"0124567 89", "abcefgh ij", "ABCEFGH IJ", "klmopqr st", "KLMOPQR ST"}},
        {"DECDC at the pending-wrap column", "\x1b[1;1H0123456789", "\x1b[1'~", {}},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        TinyTerminal tt;
        fillScreen(tt);
        tt.feed(c.setup);
        // Read after the set-up, because setting the region or origin mode moves the cursor
        // itself.
        const auto cursor = tt.cursor();
        tt.feed(c.op);
        // An empty expectation stands for the untouched screen, so a case that expects a fully
        // blank screen must list five empty strings.
        EXPECT_EQ(tt.screen(), c.screen.empty() ? kScreen : c.screen);
        EXPECT_EQ(tt.cursor(), cursor);
    }
}

TEST(TerminalRectangles, CellsTheOperationsWrite)
{
    TinyTerminal tt;
    fillScreen(tt);
    // Writes a and b with a link and a red background, closes the link, then selects bold, green
    // on blue. The written cells and the current attribute now differ in every respect checked
    // below.
    tt.feed("\x1b[2;1H\x1b]8;;http://x\x1b\\\x1b[41mab\x1b]8;;\x1b\\\x1b[1;32;44m");
    const TinyAtom link = tt.cell(0, 1).payload;
    // Without a real link here, the later check that DECSERA keeps it would pass for nothing.
    ASSERT_NE(link.code, 0);

    // DECERA: spaces (not blanks) in the current attribute, no link.
    tt.feed("\x1b[1;1;1;1$z");
    EXPECT_EQ(tt.cell(0, 0).code, U' ');
    EXPECT_EQ(tt.cell(0, 0).attribute, tt.t().curAttr());
    // DECSERA: the character goes, colour and link stay.
    tt.feed("\x1b[2;1;2;2${");
    EXPECT_EQ(tt.cell(0, 1).code, U' ');
    EXPECT_EQ(tt.cell(0, 1).payload, link);
    // Colour 1 comes from the time the cell was written; the current attribute would give 4.
    EXPECT_EQ(tt.cell(0, 1).attribute.bg, Attribute::Color::ansi256(1));
    // DECFRA: the current attribute, no link.
    tt.feed("\x1b[88;2;2;2;2$x");
    EXPECT_EQ(tt.cell(1, 1).code, U'X');
    // This cell still had the link after DECSERA, so the zero shows that the fill dropped it.
    EXPECT_EQ(tt.cell(1, 1).payload.code, 0);
    EXPECT_EQ(tt.cell(1, 1).attribute, tt.t().curAttr());
    // DECIC and DECDC: blanks in the erase colour (current background, nothing else).
    const Attribute erase{Attribute::Color::defaultColor(), Attribute::Color::ansi256(4), CharacterStyle::none};
    // With no count, one column is inserted at the cursor, so the new blank is at column 0 of row
    // 2, both counted from 0.
    tt.feed("\x1b[3;1H\x1b['}");
    EXPECT_EQ(tt.cell(0, 2).attribute, erase);
    // Deleting that column pulls the row left, and the new blank comes in at the right edge,
    // column 9.
    tt.feed("\x1b[3;1H\x1b['~");
    EXPECT_EQ(tt.cell(9, 2).attribute, erase);
}

TEST(TerminalRectangles, ChangedRowsAreMarked)
{
    struct Case {
        std::string setup;
        std::string op;
        std::set<int> rows;
    };
    // Requests count rows from 1 and the expected sets from 0: erasing rows 2 to 3 marks 1 and 2.
    // A copy from row 1 to row 3 marks only the destination, row 2. Column operations mark the
    // rows of the scroll region.
    const std::vector<Case> cases = {
        {"", "\x1b[2;3;3;5$z", {1, 2}},   {"", "\x1b[88;4;1;5;1$x", {3, 4}},
        {"", "\x1b[1;1;1;1${", {0}},      {"", "\x1b[1;1;1;3;1;3;1;1$v", {2}},
        {"\x1b[2;3r", "\x1b['}", {1, 2}}, {"\x1b[2;3r\x1b[2;1H", "\x1b['~", {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.op));
        TinyTerminal tt;
        fillScreen(tt);
        tt.feed(c.setup);
        // Filling the screen touches every row, so the marks must be cleared just before the
        // operation.
        tt.t().clearUpdateRange();
        tt.feed(c.op);
        EXPECT_EQ(tt.t().changedLines(), c.rows);
    }
}

} // namespace
} // namespace kolvo::term::testing
