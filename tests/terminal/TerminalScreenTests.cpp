// Input bytes to the screen they leave: printing, wrapping, scrolling, margins, editing, tabs.
#include "TerminalFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kolvo::term::testing {
namespace {

// Feeds byte strings to a small terminal of ten columns by five rows and compares the text and
// cursor they leave. Most tests hand a table of these cases to runCases, which gives every case
// its own terminal, so no mode, margin or tab stop leaks from one case to the next. Tests that
// need more than text and cursor drive a terminal by hand and look at wrap flags, scroll-back,
// cell attributes or changed lines. Inputs count rows and columns from 1, as the control sequences
// do, while expected values count from 0.
struct ScreenCase {
    const char* name;
    std::string input;
    // Rows from top to bottom. The whole vector is compared, so all five rows must be listed,
    // empty ones as well. Blank cells at the end of a row are left out, while blanks before a
    // later character appear as spaces.
    std::vector<std::string> screen;
    // Column first, then row. The column may be 10, one past the last cell: the row is full and
    // the wrap waits for the next character. An expected column of 9 means something different, a
    // cursor standing on the last cell.
    std::pair<int, int> cursor;
};

// Screen and cursor are separate EXPECT checks, so a case that fails one still reports the other
// and the remaining cases still run. Only the final state is compared, so a case has to end in
// output that shows the effect, which is why many inputs finish with a printed X.
void runCases(const std::vector<ScreenCase>& cases)
{
    for (const ScreenCase& c : cases) {
        // The failing EXPECT lines are the same for every case, so this trace is what tells which
        // table entry went wrong.
        SCOPED_TRACE(c.name);
        TinyTerminal tt;
        tt.feed(c.input);
        EXPECT_EQ(tt.screen(), c.screen);
        EXPECT_EQ(tt.cursor(), c.cursor);
    }
}

// A literal rather than a constant, so that the compiler joins it with the literals beside it. The
// bracket ends the hex escape here. After a bare ESC, a following hex digit such as 7, 9, D or E
// would be read as part of the escape, so those sequences are split into two literals; ESC M and
// ESC H need no split.
#define CSI "\x1b["

TEST(TerminalScreen, PrintingAndPendingWrap)
{
    // Ten letters fill row 0 and leave the cursor at column 10. BS from there acts as if it stood
    // on column 9 and lands on 8, so X replaces i and the cursor ends at 9. With the default
    // options a line feed also returns to column 0, which other tables rely on when they write a
    // bare \n; CSI 20l turns that off. On the last row below a scroll region there is nowhere to
    // wrap to, so k and l overwrite a and b in the same row.
    runCases({
        {"last column leaves the pending-wrap position", "abcdefghij", {"abcdefghij", "", "", "", ""}, {10, 0}},
        {"the next character wraps", "abcdefghijk", {"abcdefghij", "k", "", "", ""}, {1, 1}},
        {"CR from the pending-wrap position", "abcdefghij\rX", {"Xbcdefghij", "", "", "", ""}, {1, 0}},
        {"BS from the pending-wrap position", "abcdefghij\bX", {"abcdefghXj", "", "", "", ""}, {9, 0}},
        {"CUP clamps a column past the edge", CSI "1;99HX", {"         X", "", "", "", ""}, {10, 0}},
        {"auto-wrap off overwrites the last column", CSI "?7labcdefghijkl", {"abcdefghil", "", "", "", ""}, {10, 0}},
        {"a wide character that does not fit wraps", "abcdefghi中", {"abcdefghi", "中", "", "", ""}, {2, 1}},
        {"a wide character is dropped without auto-wrap", CSI "?7labcdefghi中", {"abcdefghi", "", "", "", ""}, {9, 0}},
        {"line feed with the default options returns the carriage", "ab\ncd", {"ab", "cd", "", "", ""}, {2, 1}},
        {"line feed without LNM keeps the column", CSI "20lab\ncd", {"ab", "  cd", "", "", ""}, {4, 1}},
        // Fault: a line feed at the pending-wrap position on the bottom margin scrolls.
        {"LF at the pending wrap on the bottom margin scrolls",
         "1" CSI "5;1Habcdefghij\nX",
         {"", "", "", "abcdefghij", "X"},
         {1, 4}},
        {"the wrap on the bottom margin scrolls", "1" CSI "5;1Habcdefghijk", {"", "", "", "abcdefghij", "k"}, {1, 4}},
        // Fault: auto-wrap below the scroll region never scrolls the region.
        {"wrap below the region moves down like a line feed",
         "top" CSI "1;3r" CSI "4;1Habcdefghijk",
         {"top", "", "", "abcdefghij", "k"},
         {1, 4}},
        {"wrap on the last row below the region stays on that row",
         "top" CSI "1;3r" CSI "5;1Habcdefghijkl",
         {"top", "", "", "", "klcdefghij"},
         {2, 4}},
        {"LF on the last row below the region does nothing",
         "top" CSI "1;3r" CSI "5;1Hx\ny",
         {"top", "", "", "", "y"},
         {1, 4}},
        {"invalid UTF-8 keeps the bytes after it",
         "\xE2\x41\x42",
         {"\xEF\xBF\xBD"
          "AB",
          "", "", "", ""},
         {3, 0}},
        {"a stray continuation byte prints as Latin-1", "\xA9", {"©", "", "", "", ""}, {1, 0}},
        {"DEC line drawing through G0", "\x1b(0qx\x1b(Bq", {"─│q", "", "", "", ""}, {3, 0}},
        {"DEC line drawing through SO and G1", "\x1b)0a\x0eq\x0fq", {"a─q", "", "", "", ""}, {3, 0}},
        // Mended: 0x5F is a blank in the DEC special graphics, not an underscore.
        {"DEC line drawing shows 0x5F as a no-break space", "\x1b(0_\x1b(B_", {"\u00A0_", "", "", "", ""}, {2, 0}},
        {"DECALN fills the screen",
         "ab\x1b#8",
         {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"},
         {0, 0}},
    });
}

// The flag sits on the line that continues, not on the line that overflowed. Eleven letters on ten
// columns put k alone on row 1, so row 1 is marked and row 0 is not.
TEST(TerminalScreen, WrapMarksTheContinuationLine)
{
    TinyTerminal tt;
    tt.feed("abcdefghijk");
    EXPECT_FALSE(tt.wrapped(0));
    EXPECT_TRUE(tt.wrapped(1));

    // Also when the wrap scrolls, with scroll-back above the screen.
    tt.feed(CSI "5;1Habcdefghijk");
    EXPECT_TRUE(tt.wrapped(4));
    // This line was started by a cursor move, not by a wrap, so it must stay unmarked even though
    // it is full.
    EXPECT_FALSE(tt.wrapped(3));
}

TEST(TerminalScreen, TheThreeScrollCases)
{
    {
        SCOPED_TRACE("full-screen region: the top line goes into the scroll-back");
        TinyTerminal tt;
        // Six lines need five line feeds on five rows. The first four only move the cursor down
        // and the fifth scrolls, so exactly one line leaves the screen.
        tt.feed("1\n2\n3\n4\n5\n6");
        EXPECT_EQ(tt.screen(), (std::vector<std::string>{"2", "3", "4", "5", "6"}));
        EXPECT_EQ(tt.buffer().yBase, 1);
        // The view follows the bottom as output scrolls, so the displayed top moves together with
        // the base.
        EXPECT_EQ(tt.buffer().yDisp, 1);
        EXPECT_EQ(tt.lineAt(0), "1");
        EXPECT_EQ(tt.delegate.callsOf("scrolled"), (std::vector<std::string>{"scrolled:1"}));
    }
    {
        SCOPED_TRACE("region from the top row: rows below it stay, the top line is kept");
        TinyTerminal tt;
        // DECSTBM homes the cursor, so a starts on row 0 without another move. The region is rows
        // 0 to 2, and the third line feed, on row 2, is the one that scrolls.
        tt.feed(CSI "4;1Hd" CSI "5;1He" CSI "1;3r"
                    "a\nb\nc\nX");
        EXPECT_EQ(tt.screen(), (std::vector<std::string>{"b", "c", "X", "d", "e"}));
        // The base grows by one although only three rows scrolled. The rows below the region, d
        // and e, therefore have to move one line down in the buffer to keep their place on the
        // screen.
        EXPECT_EQ(tt.buffer().yBase, 1);
        EXPECT_EQ(tt.lineAt(0), "a");
    }
    {
        SCOPED_TRACE("region below the top row: its top line is dropped");
        TinyTerminal tt;
        // The region is rows 1 to 3, with 0 above it and 4 below. The line a leaves the region
        // from row 1, not from the top of the screen, so it is discarded and the scroll-back stays
        // empty.
        tt.feed("0" CSI "5;1H4" CSI "2;4r" CSI "2;1Ha\nb\nc\nX");
        EXPECT_EQ(tt.screen(), (std::vector<std::string>{"0", "b", "c", "X", "4"}));
        EXPECT_EQ(tt.buffer().yBase, 0);
    }
    {
        SCOPED_TRACE("a full scroll-back recycles and counts dropped lines");
        // The third argument limits the scroll-back to two lines, so the buffer holds at most
        // seven with the screen.
        TinyTerminal tt(10, 5, 2);
        for (int i = 0; i < 10; ++i) {
            tt.feed(std::to_string(i) + "\n");
        }
        EXPECT_EQ(tt.screen(), (std::vector<std::string>{"6", "7", "8", "9", ""}));
        EXPECT_EQ(tt.buffer().yBase, 2);
        // Ten numbered lines and the empty one after the last line feed make eleven. Seven are
        // kept, so four were dropped, 0 to 3. The base stays at its limit of 2 from then on, and
        // linesTop is what still counts the lines lost.
        EXPECT_EQ(tt.buffer().linesTop, 4);
    }
}

TEST(TerminalScreen, IndexReverseIndexAndScrollCommands)
{
    // In the margin cases CSI 3;6s selects columns 2 to 5, so scrolling up moves 3456 over cdef
    // and leaves ab, gh, 12 and 78 alone. In the wrap case X lands on column 5, the right margin,
    // then Y wraps: the rectangle scrolls first and Y starts at column 2. A region with top past
    // bottom is ignored: rows 1 to 3 still scroll, so two line feeds on row 3 push b out while a
    // stays on row 0.
    runCases({
        {"IND on the bottom margin scrolls",
         "a" CSI "5;1Hb\x1b"
         "D"
         "c",
         {"", "", "", "b", " c"},
         {2, 4}},
        {"IND below the region moves down without scrolling it",
         "a" CSI "1;2r" CSI "3;1H\x1b"
         "Db",
         {"a", "", "", "b", ""},
         {1, 3}},
        {"NEL moves to the start of the next line",
         "ab\x1b"
         "Ec",
         {"ab", "c", "", "", ""},
         {1, 1}},
        // Mended: inside the left and right margins NEL returns to the left margin.
        {"NEL inside the margins goes to the left margin",
         CSI "?69h" CSI "3;6s" CSI "1;4Ha\x1b"
             "Eb",
         {"   a", "  b", "", "", ""},
         {3, 1}},
        {"NEL left of the margins goes to column 0",
         CSI "?69h" CSI "3;6s" CSI "1;1Ha\x1b"
             "Eb",
         {"a", "b", "", "", ""},
         {1, 1}},
        // Mended: IND and RI on a margin scroll only the rectangle inside the left and right
        // margins, and not at all from outside them.
        {"IND on the bottom margin scrolls only between the left and right margins",
         "abcdefgh\r\n12345678" CSI "?69h" CSI "1;2r" CSI "3;6s" CSI "2;4H\x1b"
         "D",
         {"ab3456gh", "12    78", "", "", ""},
         {3, 1}},
        {"IND on the bottom margin outside the left and right margins scrolls nothing",
         "abcdefgh\r\n12345678" CSI "?69h" CSI "1;2r" CSI "3;6s" CSI "2;1H\x1b"
         "D",
         {"abcdefgh", "12345678", "", "", ""},
         {0, 1}},
        {"RI on the top margin scrolls only between the left and right margins",
         "abcdefgh\r\n12345678" CSI "?69h" CSI "1;2r" CSI "3;6s" CSI "1;4H\x1bM",
         {"ab    gh", "12cdef78", "", "", ""},
         {3, 0}},
        {"RI on the top margin outside the left and right margins scrolls nothing",
         "abcdefgh\r\n12345678" CSI "?69h" CSI "1;2r" CSI "3;6s" CSI "1;8H\x1bM",
         {"abcdefgh", "12345678", "", "", ""},
         {7, 0}},
        // Fault: a line feed or a wrap on the bottom margin scrolled whole lines across the
        // left and right margins (and into the scroll-back).
        {"LF on the bottom margin scrolls only between the left and right margins",
         "abcdefgh\r\n12345678" CSI "?69h" CSI "1;2r" CSI "3;6s" CSI "2;4H\n",
         {"ab3456gh", "12    78", "", "", ""},
         {0, 1}},
        {"a wrap on the bottom margin scrolls only between the left and right margins",
         "abcdefgh\r\n12345678" CSI "?69h" CSI "1;2r" CSI "3;6s" CSI "2;6HXY",
         {"ab345Xgh", "12Y   78", "", "", ""},
         {3, 1}},
        {"RI on the top margin inserts a line", "a\r\nb\r\nc" CSI "1;1H\x1bM", {"", "a", "b", "c", ""}, {0, 0}},
        {"RI inside a region pushes out its bottom",
         "a\r\nb\r\nc\r\nd" CSI "2;3r" CSI "2;1H\x1bM",
         {"a", "", "b", "d", ""},
         {0, 1}},
        {"SU scrolls the region up", "a\r\nb\r\nc" CSI "2S", {"c", "", "", "", ""}, {1, 2}},
        {"SD scrolls the region down", "a\r\nb\r\nc" CSI "2T", {"", "", "a", "b", "c"}, {1, 2}},
        {"SU beyond the row count blanks the region", "a\r\nb" CSI "2147483647S", {"", "", "", "", ""}, {1, 1}},
        // Fault: intermediates no handler claims are not run as the plain form.
        {"CSI ? 5 S does not scroll", "a\r\nb" CSI "?5S", {"a", "b", "", "", ""}, {1, 1}},
        {"CSI > 2 T does not scroll", "a" CSI ">2T", {"a", "", "", "", ""}, {1, 0}},
        {"DECSTBM homes the cursor", "abc" CSI "2;4r", {"abc", "", "", "", ""}, {0, 0}},
        {"DECSTBM with top past bottom keeps the region",
         "a" CSI "2;4r" CSI "4;2r" CSI "2;1Hb" CSI "4;1H\n\nX",
         {"a", "", "", "X", ""},
         {1, 3}},
    });
}

TEST(TerminalScreen, OriginModeAndLeftRightMargins)
{
    // Mode 69 has to be on before CSI s can set left and right margins; without it the same
    // sequence saves the cursor. Printing up to a right margin at column 5 leaves the cursor at 6,
    // so the waiting position exists at a margin too. Without auto-wrap the cursor goes back onto
    // the margin at 5, but on the screen's own edge it stays at 10. ICH at column 3 moves d and e
    // right and drops f at the margin, so g and h never move. Left past right, 8;3, gives the
    // single column 2.
    runCases({
        {"CUP in origin mode is relative to the region",
         CSI "2;4r" CSI "?6h" CSI "1;1HX",
         {"", "X", "", "", ""},
         {1, 1}},
        {"origin mode keeps the cursor inside the region",
         CSI "2;4r" CSI "?6h" CSI "9;1HX",
         {"", "", "", "X", ""},
         {1, 3}},
        {"printing wraps at the right margin to the left margin",
         CSI "?69h" CSI "3;6s" CSI "1;3Habcdefg",
         {"  abcd", "  efg", "", "", ""},
         {5, 1}},
        // Mended: without auto-wrap the cursor stays on the right margin.
        {"printing without auto-wrap stays on the right margin",
         CSI "?7l" CSI "?69h" CSI "3;6s" CSI "1;3Habcdefg",
         {"  abcg", "", "", "", ""},
         {5, 0}},
        {"a non-ASCII character without auto-wrap stays on the right margin",
         CSI "?7l" CSI "?69h" CSI "3;6s" CSI "1;3Habcdé",
         {"  abcé", "", "", "", ""},
         {5, 0}},
        {"printing without auto-wrap on the screen's edge keeps the last-column position",
         CSI "?7l" CSI "?69h" CSI "3;10s" CSI "1;9Habc",
         {"        ac", "", "", "", ""},
         {10, 0}},
        // Mended: origin mode homes the cursor when set and when reset.
        {"setting origin mode homes the cursor", CSI "5;1Hxx" CSI "?6hHERE", {"HERE", "", "", "", "xx"}, {4, 0}},
        {"setting origin mode homes the cursor to the region and margins",
         CSI "2;4r" CSI "?69h" CSI "3;6s" CSI "5;1Hxx" CSI "?6hX",
         {"", "  X", "", "", "xx"},
         {3, 1}},
        {"resetting origin mode homes the cursor",
         CSI "2;4r" CSI "?6h" CSI "2;2Hab" CSI "?6lX",
         {"X", "", " ab", "", ""},
         {1, 0}},
        // Mended: HPA and VPA count from the margins in origin mode and stay inside them.
        {"HPA in origin mode counts from the left margin",
         CSI "2;4r" CSI "?69h" CSI "3;6s" CSI "?6h" CSI "2`X",
         {"", "   X", "", "", ""},
         {4, 1}},
        {"HPA in origin mode stops at the right margin",
         CSI "2;4r" CSI "?69h" CSI "3;6s" CSI "?6h" CSI "99`X",
         {"", "     X", "", "", ""},
         {6, 1}},
        {"VPA in origin mode counts from the top margin and keeps the column",
         CSI "2;4r" CSI "?69h" CSI "3;6s" CSI "?6hab" CSI "2dX",
         {"", "  ab", "    X", "", ""},
         {5, 2}},
        {"VPA in origin mode stops at the bottom margin",
         CSI "2;4r" CSI "?6h" CSI "99dX",
         {"", "", "", "X", ""},
         {1, 3}},
        // Fault: CUP in origin mode could place the cursor past the right margin.
        {"CUP in origin mode stops at the right margin",
         CSI "?69h" CSI "3;6s" CSI "?6h" CSI "1;99HX",
         {"     X", "", "", "", ""},
         {6, 0}},
        // Mended: DECFI with the cursor on the last column and no margins scrolls the whole screen.
        {"DECFI on the last column scrolls the screen left",
         "abcdefghij\r\n0123456789" CSI "1;10H\x1b"
         "9",
         {"bcdefghij", "123456789", "", "", ""},
         {9, 0}},
        {"DECFI at the last-column position after printing scrolls the screen left",
         "0123456789\r\nabcdefghij\x1b"
         "9X",
         {"123456789", "bcdefghijX", "", "", ""},
         {10, 1}},
        {"DECFI ignores margins left from before margin mode was reset",
         "abcdefghij" CSI "?69h" CSI "3;6s" CSI "?69l" CSI "1;10H\x1b"
         "9",
         {"bcdefghij", "", "", "", ""},
         {9, 0}},
        {"DECFI inside the margins scrolls only between them",
         "abcdefghij" CSI "?69h" CSI "3;6s" CSI "1;6H\x1b"
         "9",
         {"abdef ghij", "", "", "", ""},
         {5, 0}},
        {"LF left of the margins on the bottom margin does not scroll",
         CSI "?69h" CSI "3;6s" CSI "5;1Hx\ny",
         {"", "", "", "", "y"},
         {1, 4}},
        {"CR inside the margins goes to the left margin",
         CSI "?69h" CSI "3;6s" CSI "1;5Hab\rX",
         {"  X ab", "", "", "", ""},
         {3, 0}},
        {"ICH pushes only up to the right margin",
         "abcdefgh" CSI "?69h" CSI "3;6s" CSI "1;4H" CSI "@",
         {"abc degh", "", "", "", ""},
         {3, 0}},
        {"DCH outside the margins does nothing",
         "abcdefgh" CSI "?69h" CSI "3;6s" CSI "1;1H" CSI "P",
         {"abcdefgh", "", "", "", ""},
         {0, 0}},
        {"DCH pulls in blanks at the right margin",
         "abcdefgh" CSI "?69h" CSI "3;6s" CSI "1;3H" CSI "2P",
         {"abef  gh", "", "", "", ""},
         {2, 0}},
        {"IL inside the margins moves only those columns",
         "abcdefgh\r\n12345678" CSI "?69h" CSI "3;6s" CSI "1;3H" CSI "L",
         {"ab    gh", "12cdef78", "  3456", "", ""},
         {2, 0}},
        {"DL inside the margins moves only those columns",
         "abcdefgh\r\n12345678" CSI "?69h" CSI "3;6s" CSI "1;3H" CSI "M",
         {"ab3456gh", "12    78", "", "", ""},
         {2, 0}},
        {"DECSLRM with left past right gives one column",
         CSI "?69h" CSI "8;3s" CSI "1;3Hab",
         {"  a", "  b", "", "", ""},
         {3, 1}},
    });
}

TEST(TerminalScreen, InsertAndDelete)
{
    // REP copies the cell left of the cursor, not the last character printed, so at column 0 it
    // writes blanks. A huge count is cut to 50 cells: with the first a that makes 51, five full
    // rows and one more, so one row scrolls off and the cursor ends at column 1 of row 4. In
    // insert mode a wide character pushed from column 8 to 9 has room for only half of itself and
    // is blanked. ED 1 and EL 1 erase the cursor's own cell too, so def at column 1 becomes two
    // blanks and f.
    runCases({
        {"ICH", "abcdef" CSI "1;3H" CSI "2@", {"ab  cdef", "", "", "", ""}, {2, 0}},
        {"ICH past the room blanks to the edge", "abcdef" CSI "1;3H" CSI "99@", {"ab", "", "", "", ""}, {2, 0}},
        {"ICH at the pending-wrap position changes nothing",
         "abcdefghij" CSI "@",
         {"abcdefghij", "", "", "", ""},
         {10, 0}},
        {"DCH", "abcdef" CSI "1;3H" CSI "2P", {"abef", "", "", "", ""}, {2, 0}},
        {"ECH", "abcdef" CSI "1;2H" CSI "3X", {"a   ef", "", "", "", ""}, {1, 0}},
        {"ECH stops at the end of the line", "abcdef" CSI "1;5H" CSI "99X", {"abcd", "", "", "", ""}, {4, 0}},
        {"IL", "a\r\nb\r\nc" CSI "2;1H" CSI "L", {"a", "", "b", "c", ""}, {0, 1}},
        {"IL on the region's bottom row blanks that row",
         "a\r\nb\r\nc" CSI "1;3r" CSI "3;1H" CSI "5L",
         {"a", "b", "", "", ""},
         {0, 2}},
        {"IL outside the region does nothing",
         "a\r\nb\r\nc\r\nd" CSI "1;2r" CSI "4;1H" CSI "L",
         {"a", "b", "c", "d", ""},
         {0, 3}},
        {"DL", "a\r\nb\r\nc" CSI "1;1H" CSI "M", {"b", "c", "", "", ""}, {0, 0}},
        {"DL keeps rows below the region",
         "a\r\nb\r\nc\r\nd" CSI "1;3r" CSI "1;1H" CSI "2M",
         {"c", "", "", "d", ""},
         {0, 0}},
        {"insert mode", "abc" CSI "1;1H" CSI "4hX", {"Xabc", "", "", "", ""}, {1, 0}},
        {"insert mode drops what passes the edge",
         "abcdefghi" CSI "1;1H" CSI "4hXY",
         {"XYabcdefgh", "", "", "", ""},
         {2, 0}},
        {"insert mode blanks a wide character pushed into the last column",
         "abcdefgh中" CSI "1;1H" CSI "4hX",
         {"Xabcdefgh", "", "", "", ""},
         {1, 0}},
        {"REP repeats the cell left of the cursor", "ab" CSI "3b", {"abbbb", "", "", "", ""}, {5, 0}},
        {"REP after a wide character repeats it", "中" CSI "2b", {"中中中", "", "", "", ""}, {6, 0}},
        {"REP at column 0 writes blanks", CSI "3bX", {"   X", "", "", "", ""}, {4, 0}},
        // Fault: REP is capped at one screen's worth of cells.
        {"REP with a huge count fills at most one screen",
         "a" CSI "2147483647b",
         {"aaaaaaaaaa", "aaaaaaaaaa", "aaaaaaaaaa", "aaaaaaaaaa", "a"},
         {1, 4}},
        {"ED 0 from the cursor", "abc\r\ndef\r\nghi" CSI "2;2H" CSI "J", {"abc", "d", "", "", ""}, {1, 1}},
        {"ED 1 to the cursor", "abc\r\ndef\r\nghi" CSI "2;2H" CSI "1J", {"", "  f", "ghi", "", ""}, {1, 1}},
        {"ED 2 keeps the cursor", "abc\r\ndef" CSI "2J", {"", "", "", "", ""}, {3, 1}},
        {"EL 0, 1 and 2",
         "abcdef" CSI "1;3H" CSI "K\r\nabcdef" CSI "2;3H" CSI "1K\r\nabcdef" CSI "2K",
         {"ab", "   def", "", "", ""},
         {6, 2}},
        {"CSI ? J erases like ED", "abc" CSI "1;2H" CSI "?J", {"a", "", "", "", ""}, {1, 0}},
    });
}

TEST(TerminalScreen, CursorMovement)
{
    // Vertical moves stop at a margin only when they start on the inner side of it; from above the
    // region, CUU goes on to row 0. Reverse wrap treats the rows as one run of cells: from row 3,
    // column 1, 25 steps back is 31 minus 25, cell 6, which is row 0, column 6. It also counts the
    // waiting position as a step of its own, so BS from column 10 lands on 9, where plain BS lands
    // on 8.
    runCases({
        {"CUU stops at the top margin", CSI "2;4r" CSI "3;1H" CSI "9AX", {"", "X", "", "", ""}, {1, 1}},
        {"CUU above the region stops at row 0", CSI "2;4r" CSI "1;1H" CSI "9AX", {"X", "", "", "", ""}, {1, 0}},
        {"CUD stops at the bottom margin", CSI "2;4r" CSI "2;1H" CSI "9BX", {"", "", "", "X", ""}, {1, 3}},
        {"CUD from the pending wrap ends on the last column",
         "abcdefghij" CSI "BX",
         {"abcdefghij", "         X", "", "", ""},
         {10, 1}},
        {"BS at column 0 without reverse wrap stays", "\r\bX", {"X", "", "", "", ""}, {1, 0}},
        {"BS with reverse wrap goes to the end of the row above",
         CSI "?45h" CSI "3;1H\bX",
         {"", "         X", "", "", ""},
         {10, 1}},
        // Mended: a wrap back enters only the lines above; from the top line it stops.
        {"BS with reverse wrap at the top stays there", CSI "?45h\bX", {"X", "", "", "", ""}, {1, 0}},
        {"BS with reverse wrap on a region's top goes to the row above",
         CSI "2;4r" CSI "?45h" CSI "2;1H\bX",
         {"         X", "", "", "", ""},
         {10, 0}},
        {"BS with reverse wrap in origin mode stays inside the region",
         CSI "2;4r" CSI "?45h" CSI "?6h\bX",
         {"", "X", "", "", ""},
         {1, 1}},
        {"BS with reverse wrap goes to the right margin of the row above",
         CSI "?45h" CSI "?69h" CSI "3;6s" CSI "3;3H\bX",
         {"", "     X", "", "", ""},
         {6, 1}},
        {"BS with reverse wrap from the last-column position",
         CSI "?45habcdefghij\bX",
         {"abcdefghiX", "", "", "", ""},
         {10, 0}},
        // Mended: reverse wrap needs auto-wrap as well.
        {"BS with reverse wrap but no auto-wrap stays",
         CSI "?45h" CSI "?7l" CSI "3;1H\bX",
         {"", "", "X", "", ""},
         {1, 2}},
        // Mended: CUB wraps back too, as many lines as its count needs.
        {"CUB with reverse wrap goes on in the row above",
         CSI "?45h" CSI "3;3H" CSI "5DX",
         {"", "       X", "", "", ""},
         {8, 1}},
        {"CUB with reverse wrap crosses several rows",
         CSI "?45h" CSI "4;2H" CSI "25DX",
         {"      X", "", "", "", ""},
         {7, 0}},
        {"CUB with reverse wrap stops at the top left",
         CSI "?45h" CSI "2;2H" CSI "2147483647DX",
         {"X", "", "", "", ""},
         {1, 0}},
        {"CUB with reverse wrap but no auto-wrap stops at the line start",
         CSI "?45h" CSI "?7l" CSI "3;3H" CSI "5DX",
         {"", "", "X", "", ""},
         {1, 2}},
        {"CUF and CUB clamp", CSI "99CX" CSI "99DY", {"Y        X", "", "", "", ""}, {1, 0}},
        {"CNL and CPL go to column 0", "ab" CSI "2Ec" CSI "FX", {"ab", "X", "c", "", ""}, {1, 1}},
        {"CHA", CSI "4GX" CSI "99GY", {"   X     Y", "", "", "", ""}, {10, 0}},
        {"HPA and HPR", CSI "3`X" CSI "2aY", {"  X  Y", "", "", "", ""}, {6, 0}},
        {"VPA and VPR", CSI "3dX" CSI "9eY", {"", "", "X", "", " Y"}, {2, 4}},
        {"HVP", CSI "2;3fX", {"", "  X", "", "", ""}, {3, 1}},
        {"HVP in origin mode stays inside the region", CSI "2;3r" CSI "?6h" CSI "9;1fX", {"", "", "X", "", ""}, {1, 2}},
        {"huge counts stay on the screen",
         CSI "2147483647C" CSI "2147483647BX",
         {"", "", "", "", "         X"},
         {10, 4}},
    });
}

// A wrap back unjoins each line it leaves from the one above, one line for BS, as many as CUB
// crosses.
TEST(TerminalScreen, ReverseWrapUnjoinsTheLinesItLeaves)
{
    struct Case {
        const char* name;
        std::string back;
        // The 25 letters fill rows 0 and 1 and half of row 2, so before the move back the flags
        // are false, true, true, false.
        std::vector<bool> wrapped; // rows 0 to 3
    };
    // BS from the start of row 2 leaves only that row, so only its flag clears. CUB 21 from row 2,
    // column 5 goes from cell 25 to cell 4 on row 0, leaving rows 2 and 1, and both clear. CUB 3
    // stays within the row and clears nothing. The CUP that places the cursor must not clear a
    // flag either, or the last case would fail.
    const std::vector<Case> cases = {
        {"BS", CSI "3;1H\b", {false, true, false, false}},
        {"CUB across two rows", CSI "3;6H" CSI "21D", {false, false, false, false}},
        {"CUB within the row", CSI "3;6H" CSI "3D", {false, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinyTerminal tt;
        tt.feed(CSI "?45h"
                    "abcdefghijklmnopqrstuvwxy" +
                c.back);
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(tt.t().screenLine(r).isWrapped, c.wrapped[static_cast<std::size_t>(r)]) << "row " << r;
        }
    }
}

TEST(TerminalScreen, Tabs)
{
    // On ten columns the only default stop past column 0 that fits is column 8. A tab with no stop
    // ahead goes to column 9, not to the waiting position, so X prints in the last cell instead of
    // wrapping. CHT 2 shows both steps, 8 and then 9. CBT from column 9 lands on 8, so X replaces
    // i.
    runCases({
        {"HT to the default stop", "\tX", {"        X", "", "", "", ""}, {9, 0}},
        {"HT past the last stop goes to the last column", "abcdefghi\tX", {"abcdefghiX", "", "", "", ""}, {10, 0}},
        {"HTS sets a stop", CSI "3G\x1bH\r\tX", {"  X", "", "", "", ""}, {3, 0}},
        {"TBC 3 clears every stop", CSI "3g\tX", {"         X", "", "", "", ""}, {10, 0}},
        {"TBC 0 clears the stop under the cursor", CSI "9G" CSI "g\r\tX", {"         X", "", "", "", ""}, {10, 0}},
        {"CHT", CSI "2IX", {"         X", "", "", "", ""}, {10, 0}},
        {"CBT goes back to the previous stop", "abcdefghi" CSI "ZX", {"abcdefghX", "", "", "", ""}, {9, 0}},
        // Fault: CBT stops at column 0 whatever the count.
        {"CBT with a huge count stops at column 0",
         "abcdefghi" CSI "2147483647ZX",
         {"Xbcdefghi", "", "", "", ""},
         {1, 0}},
    });
}

TEST(TerminalScreen, SaveAndRestoreCursor)
{
    // A private marker makes CSI u a different sequence, so in the last case the cursor stays at
    // column 4 of row 4 and X prints there.
    runCases({
        {"DECSC and DECRC",
         CSI "2;3H\x1b"
             "7" CSI "5;5H\x1b"
             "8X",
         {"", "  X", "", "", ""},
         {3, 1}},
        {"SCOSC and SCORC", CSI "2;3H" CSI "s" CSI "5;5H" CSI "uX", {"", "  X", "", "", ""}, {3, 1}},
        {"CSI ? u is not a restore", CSI "2;3H" CSI "s" CSI "5;5H" CSI "?uX", {"", "", "", "", "    X"}, {5, 4}},
    });
}

// Fault: a cursor saved before a resize is restored inside the smaller screen.
TEST(TerminalScreen, RestoreAfterShrinkClampsTheCursor)
{
    // Each buffer keeps its own saved cursor, so the clamp has to hold for the normal and the
    // alternate screen.
    for (const char* screenSwitch : {"", CSI "?1049h"}) {
        SCOPED_TRACE(*screenSwitch ? "alternate screen" : "normal screen");
        TinyTerminal tt;
        tt.feed(screenSwitch);
        // Saves column 9, row 4, the last cell of the old screen, so both values are out of range
        // after the resize.
        tt.feed(CSI "5;10H\x1b"
                    "7");
        tt.t().resize(4, 3);
        tt.feed("\x1b"
                "8");
        // On four columns by three rows, the saved 9 and 4 become 3 and 2, the last cell and not
        // the waiting position.
        EXPECT_EQ(tt.cursor(), (std::pair<int, int>{3, 2}));
        // Printing shows that the restored position is usable: X goes into the last cell without
        // wrapping or scrolling.
        tt.feed("X");
        EXPECT_EQ(tt.row(2), "   X");
    }
}

TEST(TerminalScreen, EraseUsesTheCurrentBackground)
{
    // Default foreground and no style: erased cells take over only the current background. The EL
    // and ED inputs also turn on bold or underline, so a blank that copied the whole current
    // attribute would not equal this.
    const Attribute red{Attribute::Color::defaultColor(), Attribute::Color::ansi256(1), CharacterStyle::none};
    struct EraseCase {
        const char* name;
        std::string input;
        int col;
        int row;
    };
    // The column and row name a cell that the operation has to blank, which is not always where
    // the cursor is. DCH opens its gap at the right edge, column 9, and DL at the bottom, row 4;
    // ICH and IL open theirs at the cursor. The two cases with left and right margins look inside
    // columns 2 to 5, since nothing outside them is touched.
    const std::vector<EraseCase> cases = {
        {"EL", "abcdef" CSI "1;3H" CSI "1;41m" CSI "K", 5, 0},
        {"ED", CSI "41;4m" CSI "2J", 9, 4},
        {"ECH", "abc" CSI "1;1H" CSI "41m" CSI "2X", 1, 0},
        {"ICH", "abc" CSI "1;1H" CSI "41m" CSI "@", 0, 0},
        {"DCH", "abc" CSI "1;1H" CSI "41m" CSI "P", 9, 0},
        {"IL", CSI "41m" CSI "L", 3, 0},
        {"DL", CSI "41m" CSI "M", 3, 4},
        {"scroll", CSI "41m" CSI "5;1H\n", 9, 4},
        {"RI", CSI "41m\x1bM", 2, 0},
        {"scroll between left and right margins", CSI "?69h" CSI "3;6s" CSI "41m" CSI "5;3H\n", 5, 4},
        {"RI between left and right margins", CSI "?69h" CSI "3;6s" CSI "41m" CSI "1;3H\x1bM", 2, 0},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.name);
        TinyTerminal tt;
        tt.feed(c.input);
        EXPECT_EQ(tt.attr(c.col, c.row), red);
        // An erased cell holds code 0, not a space character, so a blank made by printing would
        // fail here.
        EXPECT_EQ(tt.cell(c.col, c.row).code, 0);
    }
}

// Fault: DECBI filled the new column with the inverted default background (drawn as a solid
// bar), and DECBI and DECFI marked only the region's edge rows for redraw.
TEST(TerminalScreen, ColumnScrollsBlankInTheEraseColourAndRedrawTheRegion)
{
    const Attribute red{Attribute::Color::defaultColor(), Attribute::Color::ansi256(1), CharacterStyle::none};
    struct Case {
        const char* name;
        std::string input; // ends with the cursor on the margin, red background current
        std::string index;
        // The column the scroll opens: the left margin, 2, for DECBI and the right margin, 5, for
        // DECFI. On row 0, DECBI moves c, d and e right and drops f, while DECFI moves d, e and f
        // left and drops c.
        int blankCol;
        std::string row0;
    };
    const std::vector<Case> cases = {
        {"DECBI", "abcdefghij" CSI "?69h" CSI "3;6s" CSI "1;3H" CSI "41m",
         "\x1b"
         "6",
         2, "ab cdeghij"},
        {"DECFI", "abcdefghij" CSI "?69h" CSI "3;6s" CSI "1;6H" CSI "41m",
         "\x1b"
         "9",
         5, "abdef ghij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinyTerminal tt;
        tt.feed("\x1b[1;1H" + c.input);
        // Setting up the text and margins marks lines as changed too. Clearing here leaves only
        // the lines marked by the column scroll itself.
        tt.t().clearUpdateRange();
        tt.feed(c.index);
        EXPECT_EQ(tt.row(0), c.row0);
        EXPECT_EQ(tt.attr(c.blankCol, 0), red);
        // Row 2 never held text, so a coloured blank there shows that the new column runs down the
        // region and not just along the cursor's row.
        EXPECT_EQ(tt.attr(c.blankCol, 2), red);
        // No top or bottom margin is set, so the region is the whole screen and all five rows need
        // redrawing, those without text included.
        EXPECT_EQ(tt.t().changedLines(), (std::set<int>{0, 1, 2, 3, 4}));
    }
}

TEST(TerminalScreen, RectangleOperations)
{
    // Four full rows, so the cursor is left at column 10 of row 3. The rectangle operations do not
    // move it, which is why {10, 3} recurs; other positions come from CUP, DECSTBM or origin mode
    // in the same input.
    const std::string text = "abcdefghij\r\nklmnopqrst\r\nuvwxyz0123\r\n4567890ABC";
    // Rectangles are given as top, left, bottom, right, inclusive: 2;3;3;5 is rows 1 and 2,
    // columns 2 to 4. Origin mode shifts them by the top and left margins. In the overlapping
    // copy, a to h move two columns right; copying cell by cell from the left would read cells
    // already overwritten and give ababababab. The value 55296 is 0xD800, a surrogate and so no
    // character, and spaces are written instead.
    runCases({
        {"DECFRA fills with a character",
         text + CSI "65;2;3;3;5$x",
         {"abcdefghij", "klAAApqrst", "uvAAAz0123", "4567890ABC", ""},
         {10, 3}},
        {"DECFRA with a surrogate fills spaces",
         text + CSI "55296;1;1;1;2$x",
         {"  cdefghij", "klmnopqrst", "uvwxyz0123", "4567890ABC", ""},
         {10, 3}},
        {"DECERA without parameters erases the screen", text + CSI "$z", {"", "", "", "", ""}, {10, 3}},
        {"DECERA with an empty rectangle does nothing",
         text + CSI "1;1;0;5$z",
         {"abcdefghij", "klmnopqrst", "uvwxyz0123", "4567890ABC", ""},
         {10, 3}},
        {"DECERA in origin mode is relative to the region",
         text + CSI "2;4r" CSI "?6h" CSI "1;1;2;3$z",
         {"abcdefghij", "   nopqrst", "   xyz0123", "4567890ABC", ""},
         {0, 1}},
        {"DECERA in origin mode shifts by the left margin",
         text + CSI "?69h" CSI "3;8s" CSI "?6h" CSI "1;1;1;2$z",
         {"ab  efghij", "klmnopqrst", "uvwxyz0123", "4567890ABC", ""},
         {2, 0}},
        {"DECSERA", text + CSI "1;2;2;3${", {"a  defghij", "k  nopqrst", "uvwxyz0123", "4567890ABC", ""}, {10, 3}},
        {"DECCRA copies a rectangle",
         text + CSI "1;1;2;3;1;3;5;1$v",
         {"abcdefghij", "klmnopqrst", "uvwxabc123", "4567klmABC", ""},
         {10, 3}},
        {"DECCRA copies overlapping areas from the source as it was",
         text + CSI "1;1;1;8;1;1;3;1$v",
         {"ababcdefgh", "klmnopqrst", "uvwxyz0123", "4567890ABC", ""},
         {10, 3}},
        {"DECCRA stops at the right edge",
         text + CSI "1;1;1;5;1;4;9;1$v",
         {"abcdefghij", "klmnopqrst", "uvwxyz0123", "4567890Aab", ""},
         {10, 3}},
        {"DECCRA from another page does nothing",
         text + CSI "1;1;1;5;2;4;1;1$v",
         {"abcdefghij", "klmnopqrst", "uvwxyz0123", "4567890ABC", ""},
         {10, 3}},
        {"DECIC inserts columns in the region",
         text + CSI "2;3r" CSI "2;3H" CSI "2'}",
         {"abcdefghij", "kl  mnopqr", "uv  wxyz01", "4567890ABC", ""},
         {2, 1}},
        {"DECIC at the pending wrap does nothing", "abcdefghij" CSI "'}", {"abcdefghij", "", "", "", ""}, {10, 0}},
        {"DECDC deletes columns in the region",
         text + CSI "2;3r" CSI "2;3H" CSI "2'~",
         {"abcdefghij", "klopqrst", "uvyz0123", "4567890ABC", ""},
         {2, 1}},
        {"DECDC outside the region does nothing",
         text + CSI "2;3r" CSI "4;3H" CSI "'~",
         {"abcdefghij", "klmnopqrst", "uvwxyz0123", "4567890ABC", ""},
         {2, 3}},
    });
}

TEST(TerminalScreen, AlternateScreen)
{
    TinyTerminal tt;
    // Mode 1049 saves the cursor and shows a cleared alternate screen, but does not home the
    // cursor, so it is still at column 6.
    tt.feed("normal" CSI "?1049h");
    EXPECT_EQ(tt.row(0), "");
    EXPECT_EQ(tt.cursor(), (std::pair<int, int>{6, 0}));
    // The text alt moves the cursor to column 9, so finding 6 again after the switch back shows
    // that it was restored and not merely left alone.
    tt.feed("alt" CSI "?1049l");
    EXPECT_EQ(tt.row(0), "normal");
    EXPECT_EQ(tt.cursor(), (std::pair<int, int>{6, 0}));
    // One activation for each direction of the switch.
    EXPECT_EQ(tt.delegate.callsOf("bufferActivated").size(), 2u);

    // Mode 47 switches without clearing, so the text is still there on the second visit. CSI H is
    // needed because the cursor comes along at column 6, and row 0 would otherwise begin with
    // blanks.
    tt.feed(CSI "?47h" CSI "Hkept" CSI "?47l" CSI "?47h");
    EXPECT_EQ(tt.row(0), "kept");
    // Leaving through mode 1047 clears the alternate screen. The return uses mode 47, which does
    // not clear, so the empty row can only come from the way it was left.
    tt.feed(CSI "?1047l" CSI "?47h");
    EXPECT_EQ(tt.row(0), "");
}

} // namespace
} // namespace kolvo::term::testing
