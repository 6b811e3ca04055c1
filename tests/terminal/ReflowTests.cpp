// Resizing with reflow: the documented cases and a property test over random text and sizes.

#include "FakeTerminal.h"
#include "terminal/Buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kolvo::term {
namespace {

using test::FakeTerminal;

// The logical lines (wrapped runs joined) of lines[0] up to, not including, end, as UTF-8.
std::vector<std::string> logicalLines(FakeTerminal& terminal, int end)
{
    Buffer& b = terminal.buffer();
    std::vector<std::string> out;
    for (int i = 0; i < end; ++i) {
        std::u32string text = b.lines[i]->translateToString(terminal.graphemeTable);
        // Zero characters are removed before rows are joined, so the same text compares equal at
        // two widths even when one layout leaves an empty cell before a wide character.
        std::erase(text, U'\0');
        if (i > 0 && b.lines[i]->isWrapped && !out.empty())
            out.back() += toUtf8(text);
        else
            out.push_back(toUtf8(text));
    }
    return out;
}

void expectScreen(FakeTerminal& terminal, const std::vector<std::string>& rows, const char* name)
{
    for (size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(terminal.row(static_cast<int>(r)), rows[r]) << name << ", row " << r;
}

TEST(Reflow, WideningJoinsAWrappedRunAndNarrowingSplitsIt)
{
    FakeTerminal terminal(10, 5, 100);
    Buffer& b = terminal.buffer();
    terminal.print(U"abcdefghijklm\n");
    // Thirteen letters on ten columns fill row 0 and put klm on row 1, and the newline takes the
    // cursor to row 2. Without this wrap the resizes below would have nothing to join, hence the
    // fatal checks.
    ASSERT_EQ(b.y, 2);
    ASSERT_TRUE(b.lines[1]->isWrapped);

    terminal.resize(20, 5);
    expectScreen(terminal, {"abcdefghijklm", "", ""}, "widened");
    EXPECT_FALSE(b.lines[1]->isWrapped);
    EXPECT_EQ(b.y, 1) << "the cursor follows its line up";
    terminal.resize(30, 5);
    expectScreen(terminal, {"abcdefghijklm", ""}, "widened again");
    EXPECT_EQ(b.y, 1);

    // Going back to ten columns splits the run 10 + 3, and five columns then split it 5 + 5 + 3.
    // The cursor goes down a row each time, from 1 to 2 to 3.
    terminal.resize(10, 5);
    terminal.resize(5, 5);
    expectScreen(terminal, {"abcde", "fghij", "klm", ""}, "narrowed");
    EXPECT_TRUE(b.lines[1]->isWrapped);
    EXPECT_TRUE(b.lines[2]->isWrapped);
    EXPECT_EQ(b.y, 3);
    EXPECT_EQ(b.lines.count(), 5);
    for (int i = 0; i < b.lines.count(); ++i)
        EXPECT_EQ(b.lines[i]->count(), 5);
}

TEST(Reflow, AWideCharacterThatWouldStraddleTheEdgeMovesToTheNextRow)
{
    FakeTerminal terminal(10, 5, 100);
    Buffer& b = terminal.buffer();
    // The wide character starts at column 4 and also covers column 5. At five columns its second
    // half would lie past the edge, so it moves down whole and column 4 stays empty.
    terminal.print(U"abcd\u4e2def\n");
    terminal.resize(5, 5);
    expectScreen(terminal, {"abcd", "\u4e2def"}, "narrowed");
    EXPECT_EQ((*b.lines[0])[4], CharData::Null);
    EXPECT_TRUE(b.lines[1]->isWrapped);
    // Widening again sees the moved character and joins without a gap.
    terminal.resize(10, 5);
    expectScreen(terminal, {"abcd\u4e2def", ""}, "widened");
}

TEST(Reflow, TheCursorRunAndLinesThatFitAreLeftAlone)
{
    FakeTerminal terminal(10, 5, 100);
    Buffer& b = terminal.buffer();
    terminal.print(U"abc\n");
    (*b.lines[0])[4].attribute.bg = Attribute::Color::ansi256(4);
    terminal.print(U"abcdefghijklm");
    ASSERT_EQ(b.y, 2);
    // Without a newline the cursor is still in the second run, at column 3 of its last row. Both
    // rows of that run lose columns 5 to 9 in place: fghij is gone and klm stays on row 2.
    terminal.resize(5, 5);
    // The cursor's own run is only cut: the program on the other end redraws it.
    expectScreen(terminal, {"abc", "abcde", "klm"}, "narrowed");
    EXPECT_EQ(b.y, 2);
    EXPECT_EQ(b.x, 3);
    // A line that fits is not rewritten: its coloured blank cell stays.
    EXPECT_EQ((*b.lines[0])[4].attribute.bg, Attribute::Color::ansi256(4));
}

TEST(Reflow, TheAlternateScreenIsOnlyCut)
{
    FakeTerminal terminal(10, 5, 100);
    terminal.buffers->activateAltBuffer();
    terminal.print(U"abcdefghijklm\n");
    terminal.resize(5, 5);
    expectScreen(terminal, {"abcde", "klm", ""}, "alternate");
    terminal.resize(10, 5);
    expectScreen(terminal, {"abcde", "klm", ""}, "alternate widened");
}

TEST(Reflow, AWrappedRunBelowTheCursorDoesNotMoveIt)
{
    FakeTerminal terminal(10, 6, 100);
    Buffer& b = terminal.buffer();
    terminal.print(U"top\nabcdefghijklm\n");
    // The cursor is moved by hand to the line above the run, so the run no longer counts as the
    // cursor's own and is split on resize.
    b.y = 0;
    b.x = 2;
    b.savedY = 0;
    // The run grows from two rows to three, which fit with top into six rows, so nothing scrolls
    // and neither the cursor nor the saved row shifts.
    terminal.resize(5, 6);
    EXPECT_EQ(b.y, 0);
    EXPECT_EQ(b.yBase, 0);
    EXPECT_EQ(b.savedY, 0);
    expectScreen(terminal, {"top", "abcde", "fghij", "klm", ""}, "narrowed");
    terminal.resize(20, 6);
    EXPECT_EQ(b.y, 0);
    expectScreen(terminal, {"top", "abcdefghijklm", ""}, "widened");
}

TEST(Reflow, TextBelowTheCursorStaysOnTheScreen)
{
    // Splitting the run below the cursor needs one more row than the screen has left: the
    // screen scrolls up a row and the cursor stays on its text.
    FakeTerminal terminal(10, 4, 100);
    Buffer& b = terminal.buffer();
    terminal.print(U"one\ntwo\nabcdefghijkl");
    b.y = 1;
    // The run needs three rows for its twelve letters, making five lines on a four-row screen. One
    // line goes to the history, and yBase + y stays 1, the index of "two".
    terminal.resize(5, 4);
    EXPECT_EQ(b.yBase, 1);
    EXPECT_EQ(b.y, 0);
    expectScreen(terminal, {"two", "abcde", "fghij", "kl"}, "narrowed");
    EXPECT_EQ(logicalLines(terminal, b.lines.count()), (std::vector<std::string>{"one", "two", "abcdefghijkl"}));
}

TEST(Reflow, HistoryScrollsWithTheScreen)
{
    FakeTerminal terminal(10, 3, 100);
    Buffer& b = terminal.buffer();
    for (int i = 0; i < 6; ++i)
        terminal.print(U"abcdefghijklm\n");
    // Six runs of two rows plus the cursor's row are 13 lines, and 13 - 3 leaves 10 above the
    // screen.
    ASSERT_EQ(b.yBase, 10);
    terminal.resize(5, 3);
    // Every run above gained a row; the cursor keeps its screen row at the bottom.
    EXPECT_EQ(b.y, 2);
    // Six runs of three rows plus the cursor's row are 19 lines, so 19 - 3 = 16. At 20 columns
    // below, six single rows plus one give 7 - 3 = 4.
    EXPECT_EQ(b.yBase, 16);
    EXPECT_EQ(b.yDisp, b.yBase);
    expectScreen(terminal, {"fghij", "klm", ""}, "narrowed");
    terminal.resize(20, 3);
    EXPECT_EQ(b.yBase, 4);
    expectScreen(terminal, {"abcdefghijklm", "abcdefghijklm", ""}, "widened");
}

TEST(Reflow, AHugeCapacityIsNotMaterialised)
{
    FakeTerminal terminal(80, 25, 100000 - 25);
    Buffer& b = terminal.buffer();
    terminal.print(U"some text\n");
    for (auto [c, r] : {std::pair{120, 40}, {40, 20}, {100, 30}, {80, 25}}) {
        terminal.resize(c, r);
        int held = 0;
        // The list may grow to 100000 lines, but only lines in use may exist. A resize that filled
        // it up to its capacity would show here as a larger count.
        b.lines.forEachHeld([&](const auto&) { ++held; });
        EXPECT_LE(held, b.lines.count()) << c << "x" << r;
        EXPECT_EQ(b.lines.count(), r);
    }
}

// The screen invariants after a resize.
void expectInvariants(Buffer& b, int c, int r, const std::string& where)
{
    // A failed ASSERT only returns from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well. The list has to be the history, yBase lines, followed by r screen rows.
    ASSERT_EQ(b.lines.count(), b.yBase + r) << where;
    ASSERT_LE(b.lines.count(), b.lines.maxLength()) << where;
    ASSERT_GE(b.y, 0) << where;
    ASSERT_LT(b.y, r) << where;
    ASSERT_GE(b.x, 0) << where;
    ASSERT_LT(b.x, c) << where;
    ASSERT_GE(b.yDisp, 0) << where;
    ASSERT_LE(b.yDisp, b.yBase) << where;
    ASSERT_EQ(b.scrollBottom, r - 1) << where;
    ASSERT_GE(b.savedY, 0) << where;
    ASSERT_LT(b.savedY, r) << where;
    for (int i = 0; i < b.lines.count(); ++i)
        ASSERT_EQ(b.lines[i]->count(), c) << where << " line " << i;
}

TEST(Reflow, PropertyScreenStaysConsistentWithLittleScrollBackAndAMovedCursor)
{
    const std::u32string alphabet = U"abcdefghij \u4e2d\U0001F600";
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // With at most four lines of scroll-back, splits can overflow the list, so that old lines
        // have to go while the indices are adjusted. Two columns are the least that can hold a
        // wide character.
        FakeTerminal terminal(pick(2, 20), pick(1, 6), pick(0, 4));
        Buffer& b = terminal.buffer();
        for (int step = 0; step < 10; ++step) {
            std::u32string text;
            for (int n = pick(0, 80); n > 0; --n)
                text += pick(0, 10) == 0 ? U'\n' : alphabet[static_cast<size_t>(pick(0, int(alphabet.size()) - 1))];
            terminal.print(text);
            // Where a full-screen program might leave the cursor and the saved cursor.
            b.y = pick(0, terminal.rows - 1);
            b.x = pick(0, terminal.cols - 1);
            b.savedY = pick(0, terminal.rows - 1);
            const int c = pick(2, 24);
            const int r = pick(1, 8);
            terminal.resize(c, r);
            ASSERT_NO_FATAL_FAILURE(
                expectInvariants(b, c, r, "seed " + std::to_string(seed) + " step " + std::to_string(step)));
        }
    }
}

TEST(Reflow, PropertyRandomTextAndSizes)
{
    const std::u32string alphabet = U"abcdefghij    \u4e2d\u6587\U0001F600\u0301";
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // The text has at most 401 characters and each adds at most one row even at two columns,
        // so 2000 lines of history never fill and no text is trimmed.
        FakeTerminal terminal(pick(4, 30), pick(2, 8), 2000);
        std::u32string text;
        for (int n = pick(0, 400); n > 0; --n)
            text += pick(0, 12) == 0 ? U'\n' : alphabet[static_cast<size_t>(pick(0, int(alphabet.size()) - 1))];
        // The last newline puts the cursor on an empty row, outside the runs above; the run
        // holding the cursor would be cut instead of split.
        text += U'\n';
        terminal.print(text);
        Buffer& b = terminal.buffer();
        const std::vector<std::string> expected = logicalLines(terminal, b.yBase + b.y);

        for (int step = 0; step < 8; ++step) {
            const int c = pick(2, 40);
            const int r = pick(1, 10);
            terminal.resize(c, r);
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " +
                                      std::to_string(c) + "x" + std::to_string(r);
            ASSERT_NO_FATAL_FAILURE(expectInvariants(b, c, r, where));
            // The text above the cursor is unchanged and the cursor is still below all of it.
            ASSERT_EQ(logicalLines(terminal, b.yBase + b.y), expected) << where;
            for (int i = b.yBase + b.y; i < b.lines.count(); ++i)
                ASSERT_FALSE(b.lines[i]->hasAnyContent()) << where << " line " << i;
        }
    }
}

} // namespace
} // namespace kolvo::term
