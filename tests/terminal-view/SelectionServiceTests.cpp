// The selection service on a real terminal: the gestures that make a selection and the text a
// selection copies (wrapped rows, real line ends, blanks, wide and combined characters).
#include "terminal-view/SelectionService.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalOptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kolvo;
using term::Position;

namespace {

// Feeds text and escape sequences to a real terminal, makes selections on it and checks the
// positions and the copied text. The fixture joins a counting delegate, a terminal and the
// selection service that works on that terminal; tests select through gestures or by setting both
// ends, then read selectedText(). A Position is column then row, rows are counted from the oldest
// line in the buffer, and the end column is not included.
class CountingDelegate : public term::TerminalDelegate {
public:
    int selectionChanges = 0;
    void send(term::Terminal&, std::span<const uint8_t>) override {}
    void selectionChanged(term::Terminal&) override { ++selectionChanges; }
};

struct Fixture {
    explicit Fixture(int cols = 10, int rows = 5, int scrollback = 20)
    {
        term::TerminalOptions options = term::TerminalOptions::defaults();
        options.cols = cols;
        options.rows = rows;
        options.scrollback = scrollback;
        terminal = std::make_unique<term::Terminal>(delegate, options);
        selection = std::make_unique<SelectionService>(*terminal);
    }
    Fixture& feed(std::string_view bytes)
    {
        terminal->feed(bytes);
        return *this;
    }
    std::string between(Position a, Position b)
    {
        // Both ends are set on each call, so one fixture can check several ranges in turn without
        // the earlier one mattering.
        selection->setStart(a);
        selection->setEnd(b);
        return selection->selectedText();
    }
    std::string all()
    {
        selection->selectAll();
        return selection->selectedText();
    }
    term::Buffer& buffer() { return terminal->buffer(); }

    // Declared first because the terminal is built with a reference to it and the service with one
    // to the terminal; members are destroyed in reverse, so neither outlives what it refers to.
    CountingDelegate delegate;
    std::unique_ptr<term::Terminal> terminal;
    std::unique_ptr<SelectionService> selection;
};

} // namespace

TEST(SelectionService, DragEitherWayCopiesTheSameCells)
{
    Fixture f(20);
    f.feed("hello world");
    // The gesture calls take row then column, the reverse of Position. Columns 2 to 5 of "hello
    // world" hold "llo ", and column 6 is the excluded end.
    f.selection->anchorAt(0, 2);
    f.selection->setActive(true);
    f.selection->moveEnd(0, 6);
    EXPECT_EQ(f.selection->selectedText(), "llo ");
    f.selection->anchorAt(0, 6);
    f.selection->moveEnd(0, 2);
    EXPECT_EQ(f.selection->selectedText(), "llo ");
    EXPECT_TRUE(f.selection->active());
    // The cell outside the screen does not move the anchor.
    f.selection->anchorAt(5, 0);
    // The screen has rows 0 to 4 and columns 0 to 19, so row 5 and column 20 are each one past the
    // edge; the anchor stays at column 6.
    f.selection->anchorAt(0, 20);
    EXPECT_EQ(f.selection->start(), (Position{6, 0}));
}

TEST(SelectionService, AnchorAndExtendFollowTheViewport)
{
    Fixture f(10, 3);
    f.feed("a\r\nb\r\nc\r\nd\r\ne");
    f.buffer().yDisp = 1;
    f.selection->anchorAt(0, 0);
    EXPECT_EQ(f.selection->start(), (Position{0, 1}));
    f.selection->extendTo(1, 1);
    EXPECT_EQ(f.selection->end(), (Position{1, 2}));
    EXPECT_EQ(f.selection->selectedText(), "b\nc");
    // Extending before the anchor turns the old end into the anchor.
    f.buffer().yDisp = 0;
    f.selection->extendTo(0, 0);
    EXPECT_EQ(f.selection->start(), (Position{1, 2}));
    EXPECT_EQ(f.selection->end(), (Position{0, 0}));
}

TEST(SelectionService, DoubleClicks)
{
    struct Case {
        std::string text;
        int col;
        std::string selected;
    };
    // A dot belongs to a word when the click lands on a letter, but a click on the dot itself
    // copies nothing. Brackets match by nesting, so column 0 of "(a (b) c)" pairs with column 8
    // and column 3 with column 5; an unmatched or wrongly matched one gives nothing. Column 1 of
    // the Chinese text is the second cell of its first character.
    const std::vector<Case> cases = {
        {"ab.cd ef", 1, "ab.cd"}, {"ab.cd ef", 2, ""},           {"ab.cd ef", 6, "ef"},
        {"ab    ef", 3, "    "},  {"(a (b) c)", 0, "(a (b) c)"}, {"(a (b) c)", 8, "(a (b) c)"},
        {"(a (b) c)", 3, "(b)"},  {"(a [b} c", 0, ""},           {"x{y", 1, ""},
        {"über 42x", 1, "über"},  {"中文 x", 1, "中文"},         {"ab", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " @" + std::to_string(c.col));
        Fixture f(20);
        f.feed(c.text);
        // This call takes column before row, unlike anchorAt.
        f.selection->selectAtDoubleClick(c.col, 0, f.buffer());
        // The selection becomes active even when it copies no text.
        EXPECT_TRUE(f.selection->active());
        // A run of never-written cells copies as nothing: its blanks are trailing.
        EXPECT_EQ(f.selection->selectedText(), c.selected);
    }
}

TEST(SelectionService, BracketsAcrossRowsAndClampedClicks)
{
    Fixture f(6, 4);
    f.feed("f(a,\r\n  b)");
    // The click on the opening bracket searches forward into the next row; the later one on the
    // closing bracket searches back and must find the same pair.
    f.selection->selectAtDoubleClick(1, 0, f.buffer());
    EXPECT_EQ(f.selection->selectedText(), "(a,\n  b)");
    f.selection->selectAtDoubleClick(3, 1, f.buffer());
    EXPECT_EQ(f.selection->selectedText(), "(a,\n  b)");
    // Far outside the buffer: clamped into it, no crash.
    f.selection->selectAtDoubleClick(-5, 500, f.buffer());
    f.selection->selectAtDoubleClick(500, -5, f.buffer());
    EXPECT_TRUE(f.selection->active());
}

TEST(SelectionService, TripleClickSelectsTheWholeRow)
{
    Fixture f(8);
    // The second row fills all eight columns exactly, yet the line end after it adds no blank row,
    // so "three" is on row 2.
    f.feed("one\r\nabcdefgh\r\nthree");
    f.selection->selectWholeRow(1);
    EXPECT_EQ(f.selection->start(), (Position{0, 1}));
    // Column 8 is one past the last cell, which is how a full row is written with an excluded end.
    EXPECT_EQ(f.selection->end(), (Position{8, 1}));
    EXPECT_EQ(f.selection->selectedText(), "abcdefgh");
    EXPECT_TRUE(f.selection->active());
}

TEST(SelectionService, ExtractedText)
{
    struct Case {
        std::string name, bytes, text;
    };
    // What counts is whether a cell was written: typed spaces are kept at the end of a row, while
    // untouched or erased cells there are dropped, even coloured ones. The row is ten columns
    // wide, so 13 letters wrap after ten and copy without a break. After nine letters a wide
    // character does not fit in the one cell left and moves down whole; the gap it leaves is not
    // copied as a space.
    const std::vector<Case> cases = {
        {"wrapped rows join", "abcdefghijKLM", "abcdefghijKLM"},
        {"real line ends break", "abc\r\ndef", "abc\ndef"},
        {"never-written cells at the end are cut", "ab\x1b[5Cx\x1b[2K\rab\r\ncd", "ab\ncd"},
        {"written spaces stay", "ab   \r\ncd", "ab   \ncd"},
        {"never-written cells inside copy as spaces", "a\x1b[3Cb", "a   b"},
        {"blank rows inside are empty lines", "a\r\n\r\n\r\nb", "a\n\n\nb"},
        {"blank rows at the end are left out", "a\r\nb\r\n\r\n\r\n", "a\nb"},
        {"blank first rows", "\r\n\r\nx", "\n\nx"},
        {"wide characters without filler", "中文x", "中文x"},
        {"wide character wrapped whole", "abcdefghi中", "abcdefghi中"},
        {"combined characters", "e\xcc\x81x", "e\xcc\x81x"},
        {"coloured erased cells are blanks", "\x1b[41m\x1b[K\x1b[m\r\nz", "\nz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.feed(c.bytes);
        EXPECT_EQ(f.all(), c.text);
    }
}

TEST(SelectionService, WideCharactersCopyOnceWhereverTheSelectionCutsThem)
{
    Fixture f;
    f.feed("a中文b\r\nx");
    // a=0, 中=1-2, 文=3-4, b=5
    EXPECT_EQ(f.between({2, 0}, {6, 0}), "中文b"); // starts in 中's second cell
    // The range covers just the second cell of the character, and touching either cell is enough
    // to copy it whole.
    EXPECT_EQ(f.between({4, 0}, {5, 0}), "文");
    EXPECT_EQ(f.between({0, 0}, {2, 0}), "a中"); // ends in 中's second cell
    // Across rows the first one is taken from the start column to its end and the last one up to
    // the end column, here a single cell.
    EXPECT_EQ(f.between({2, 0}, {1, 1}), "中文b\nx");
}

TEST(SelectionService, SelectAllCoversScrollbackAndScreen)
{
    Fixture f(10, 3, 20);
    f.feed("1\r\n2\r\n3\r\n4\r\n5");
    // Taken after feeding, so the differences below come from selecting alone.
    const int before = f.delegate.selectionChanges;
    EXPECT_EQ(f.all(), "1\n2\n3\n4\n5");
    EXPECT_EQ(f.selection->end(), (Position{10, f.buffer().lines.count() - 1}));
    EXPECT_EQ(f.delegate.selectionChanges, before + 1);
    f.selection->selectAll();
    // Selecting the same range again is still announced, unlike setting the active flag to the
    // value it already has.
    EXPECT_EQ(f.delegate.selectionChanges, before + 2);
}

TEST(SelectionService, SelectionsStartingAtOrPastTheLastLineGiveNothing)
{
    Fixture f(10, 3);
    f.feed("a\r\nb\r\nc");
    const int count = f.buffer().lines.count();
    // Valid lines run from 0 to count - 1, so a start at count is already outside.
    EXPECT_EQ(f.between({0, count}, {5, count + 2}), "");
    EXPECT_TRUE(f.selection->selectedLines().empty());
    EXPECT_EQ(f.between({0, count + 1}, {5, count + 2}), "");
    // A negative start row is not pulled up to 0; the whole range gives nothing, although its end
    // is inside the buffer.
    EXPECT_EQ(f.between({0, -1}, {5, 1}), "");
    // An end past the last line is cut to it.
    EXPECT_EQ(f.between({0, 1}, {5, count + 3}), "b\nc");
    // Equal ends make an empty range.
    EXPECT_EQ(f.between({3, 1}, {3, 1}), "");
}

TEST(SelectionService, LinesKeepFragmentsAndBreaks)
{
    Fixture f(5, 4);
    f.feed("abcdefg\r\nhi");
    f.selection->selectAll();
    const std::vector<Line> lines = f.selection->selectedLines();
    ASSERT_EQ(lines.size(), 2u);
    // "abcdefg" wraps after five columns, so its two rows become one line. It has three fragments,
    // counting the break, and a length of 5 + 2 + 1 = 8.
    EXPECT_EQ(lines[0].debugDescription(), "3/8: [abcde][fg][\\n][");
    EXPECT_EQ(lines[1].fragments.size(), 1u);
    // The fragment keeps its buffer row, which is 2 because the wrapped line above takes two rows,
    // although this is the second line in the list. As the last line it has no break fragment.
    EXPECT_EQ(lines[1].fragments[0].line, 2);
    EXPECT_EQ(lines[1].length, 2);
    EXPECT_EQ(Line{}.debugDescription(), "[]");
}

TEST(SelectionService, ActiveReportsOnlyChanges)
{
    Fixture f;
    const int before = f.delegate.selectionChanges;
    f.selection->setActive(false);
    EXPECT_EQ(f.delegate.selectionChanges, before);
    f.selection->setActive(true);
    f.selection->setActive(true);
    EXPECT_EQ(f.delegate.selectionChanges, before + 1);
    f.selection->setStart({1, 0});
    // A range exists when the two ends differ. Moving the start alone leaves the end where it was,
    // and bringing the end to the same position makes the range empty again.
    EXPECT_TRUE(f.selection->hasSelectionRange());
    f.selection->setEnd({1, 0});
    EXPECT_FALSE(f.selection->hasSelectionRange());
}
