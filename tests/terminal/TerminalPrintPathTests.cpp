// The fast print and scroll paths against the general ones: text fed in one piece takes the run
// paths, the same text fed a byte at a time takes the per-character paths (and the UTF-8
// reassembly), and both must leave the same cells, cursor, wrap flags and joining point.

#include "TerminalFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kolvo::term::testing {
namespace {

// Everything a run of text can change, cell by cell.
struct Snapshot {
    std::vector<std::string> screen;
    std::vector<std::vector<CharData>> cells;
    std::vector<bool> wrapped;
    std::pair<int, int> cursor;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot snapshot(TinyTerminal& t)
{
    Snapshot s;
    s.screen = t.screen();
    for (int r = 0; r < t.t().rows; ++r) {
        s.cells.push_back(t.t().screenLine(r).data);
        s.wrapped.push_back(t.wrapped(r));
    }
    s.cursor = t.cursor();
    return s;
}

std::string describe(const Snapshot& s)
{
    std::string text;
    for (std::size_t r = 0; r < s.screen.size(); ++r) {
        text += "[" + s.screen[r] + "]" + (s.wrapped[r] ? " wrapped" : "") + "\n";
    }
    return text + "cursor " + std::to_string(s.cursor.first) + "," + std::to_string(s.cursor.second);
}

// The settings the print path branches on, each set up by its escape sequences.
const char* const kSettings[] = {
    "",                   // defaults: auto-wrap on
    "\x1b[?7l",           // auto-wrap off
    "\x1b[4h",            // insert mode
    "\x1b[?69h\x1b[3;8s", // left and right margins at columns 3..8
    "\x1b(0",             // DEC special graphics in G0
    "\x1b[31;44;1m",      // a current attribute
    "\x1b[2;4r\x1b[4;1H", // a scroll region, cursor on its bottom row
};

// Runs that stop the fast paths in every way: DEL, C1 bytes, broken and unfinished UTF-8,
// leads with narrow second-byte ranges, four-byte forms, combining marks, wide characters at
// the edge, and runs longer than the 16-byte scanning step or shorter than it (stopping in the
// first or the second of the two narrower loads such runs take).
const char* const kTexts[] = {
    "abcdefghijklmnopqrstuvwxyz0123456789",
    "abcdefghij\x7fk",
    "abcd\x7f"
    "efghijklmn",
    "abcde\x85",
    "ab\x7f"
    "c\x7f",
    "abc\x7f"
    "def",
    "0123456789abcdef\x7fxyz",
    "abcdefghijklmnopq\x85rst",
    "e\xcc\x81 a\xcc\x81\xcc\x82 z",
    "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87x",
    "a\xe4\xb8\xad"
    "b\xe4\xb8"
    "c\xed\x9f\xbb\xe0\xa4\x85\xed\xa0\x80",
    "\xf0\x9f\x98\x80\xf0\x9f\x98\x81"
    "ab\xc3\xa9\xc3\xa8\xc2\xa0\xcd\x8f",
    "\xe4\xb8\xad\xcc\x81\xe4\xb8\xad\xe2\x80\x8b\xe4\xb8\xad",
    "\xc3\x28\xe2\x82\x28\xf0\x9f\x98\x28\xff\xfe"
    "end",
    "x\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad",
};

TEST(TerminalPrintPath, RunsLeaveWhatOneCharacterAtATimeLeaves)
{
    for (const char* setting : kSettings) {
        for (const char* text : kTexts) {
            for (int col = 1; col <= 10; ++col) {
                const std::string prefix = std::string(setting) + "\x1b[" + std::to_string(col) + "G";
                TinyTerminal whole;
                TinyTerminal bytes;
                whole.feed(prefix).feed(text);
                bytes.feed(prefix);
                for (const char* p = text; *p != 0; ++p) {
                    bytes.feed(std::string_view(p, 1));
                }
                // A mark fed afterwards joins the character the run wrote last.
                whole.feed("\xcc\x88");
                bytes.feed("\xcc\x88");
                const Snapshot a = snapshot(whole);
                const Snapshot b = snapshot(bytes);
                EXPECT_TRUE(a == b) << "setting " << ::testing::PrintToString(std::string(setting)) << " text "
                                    << ::testing::PrintToString(std::string(text)) << " column " << col
                                    << "\nin one piece:\n"
                                    << describe(a) << "\nbyte by byte:\n"
                                    << describe(b);
            }
        }
    }
}

// The line that leaves a region (or the screen, into a full scroll-back) is reused for the new
// blank line only when nothing else holds it: a holder keeps the text it had.
TEST(TerminalPrintPath, ScrollingReusesOnlyLinesNobodyElseHolds)
{
    {
        TinyTerminal t(10, 5, 20);
        t.feed("\x1b[2;4r\x1b[2;1Htop\x1b[3;1Hmid\x1b[4;1Hbot");
        std::shared_ptr<BufferLine> held = t.buffer().lines[t.buffer().yBase + 1];
        t.feed("\n");
        EXPECT_EQ(t.text(*held), "top");
        EXPECT_EQ(t.screen(), (std::vector<std::string>{"", "mid", "bot", "", ""}));
        t.feed("\n");
        EXPECT_EQ(t.screen(), (std::vector<std::string>{"", "bot", "", "", ""}));
    }
    {
        // Three rows, two lines of scroll-back: full after five lines.
        TinyTerminal t(10, 3, 2);
        t.feed("l1\r\nl2\r\nl3\r\nl4\r\nl5");
        ASSERT_TRUE(t.buffer().lines.isFull());
        std::shared_ptr<BufferLine> oldest = t.buffer().lines[0];
        EXPECT_EQ(t.text(*oldest), "l1");
        t.feed("\r\nl6\r\nl7");
        EXPECT_EQ(t.text(*oldest), "l1");
        EXPECT_EQ(t.lineAt(0), "l3");
        EXPECT_EQ(t.screen(), (std::vector<std::string>{"l5", "l6", "l7"}));
        // Lines nobody holds are reused in place: the oldest storage becomes the bottom line.
        const BufferLine* reused = t.buffer().lines[0].get();
        t.feed("\r\nl8");
        EXPECT_EQ(t.buffer().lines[t.buffer().lines.count() - 1].get(), reused);
        EXPECT_EQ(t.screen(), (std::vector<std::string>{"l6", "l7", "l8"}));
    }
}

// Marking a row or a region's edges again is skipped until the marks are cleared; after a clear
// (or a full-screen mark, or a resize) the same row and the same scroll are marked anew.
TEST(TerminalPrintPath, RepeatedRedrawMarksComeBackAfterAClear)
{
    TinyTerminal t(10, 3, 5);
    Terminal& term = t.t();
    t.feed("a");
    EXPECT_EQ(term.changedLines(), (std::set<int>{0}));
    term.clearUpdateRange();
    t.feed("b");
    EXPECT_EQ(term.changedLines(), (std::set<int>{0}));
    EXPECT_EQ(term.getUpdateRange(), (std::pair{0, 0}));

    t.feed("\r\n\r\n\r\n");
    term.clearUpdateRange();
    t.feed("\r\n");
    EXPECT_EQ(term.getUpdateRange(), (std::pair{0, 2}));
    EXPECT_TRUE(term.changedLines().count(0) && term.changedLines().count(2));

    term.updateFullScreen();
    term.clearUpdateRange();
    t.feed("c\r\n");
    EXPECT_EQ(term.getUpdateRange(), (std::pair{0, 2}));

    // A region scrolling inside the alternate screen, whose lines have no scroll-back.
    t.feed("\x1b[?1049h\x1b[2;3r\x1b[3;1H\n");
    term.clearUpdateRange();
    t.feed("\n");
    EXPECT_EQ(term.changedLines(), (std::set<int>{1, 2}));
    term.resize(12, 3);
    term.clearUpdateRange();
    t.feed("x");
    EXPECT_EQ(term.changedLines(), (std::set<int>{2}));
}

} // namespace
} // namespace kolvo::term::testing
