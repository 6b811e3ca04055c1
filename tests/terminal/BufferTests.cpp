// Buffers and the buffer pair: creation, clearing, tab stops, switching screens, row resizes
// and the saved cursor.

#include "FakeTerminal.h"
#include "terminal/Buffer.h"
#include "terminal/BufferSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace kolvo::term {
namespace {

using test::FakeTerminal;

// Exercises the normal and alternate screen buffers through a small fake terminal, from creation
// and clearing to switching, resizing and collection. The tests set cursor, margins or saved rows
// directly on a buffer, let the terminal print or resize, then read the buffer's fields back. Rows
// are counted from the top of the screen, and yBase is the index in the line list where that
// screen starts, so yBase + y names the cursor's line. The two buffers share the terminal's
// grapheme table and payload registry, which is why collection has to look at both.
std::vector<int> stops(const Buffer& buffer)
{
    std::vector<int> out;
    for (size_t i = 0; i < buffer.tabStops.size(); ++i) {
        if (buffer.tabStops[i])
            out.push_back(static_cast<int>(i));
    }
    return out;
}

TEST(Buffer, NewBuffersOfATerminal)
{
    FakeTerminal terminal(80, 25, 500);
    Buffer& normal = *terminal.buffers->normal;
    Buffer& alt = *terminal.buffers->alt;
    // Capacity is the screen plus its history: 25 + 500 for the normal buffer, 25 alone for the
    // alternate one.
    EXPECT_EQ(normal.lines.maxLength(), 525);
    EXPECT_TRUE(normal.hasScrollback);
    EXPECT_EQ(alt.lines.maxLength(), 25);
    EXPECT_FALSE(alt.hasScrollback);
    EXPECT_EQ(normal.lines.count(), 25);
    // The alternate buffer gets its rows when it is first activated; until then its list is empty.
    EXPECT_EQ(alt.lines.count(), 0);
    EXPECT_EQ(terminal.buffers->active, terminal.buffers->normal);
    EXPECT_FALSE(terminal.buffers->isAlternateActive());
    for (const Buffer* b : {&normal, &alt}) {
        EXPECT_EQ(b->scrollTop, 0);
        EXPECT_EQ(b->scrollBottom, 24);
        // Both screens start with the right margin at the last column.
        EXPECT_EQ(b->marginLeft, 0);
        EXPECT_EQ(b->marginRight, 79);
        EXPECT_EQ(b->savedAttr, CharData::defaultAttribute);
        EXPECT_EQ(b->savedCharset, CharSets::defaultCharset);
        EXPECT_EQ(stops(*b), (std::vector<int>{0, 8, 16, 24, 32, 40, 48, 56, 64, 72}));
    }
    EXPECT_EQ(normal.lines[0]->count(), 80);
    for (const CharData& cell : normal.lines[24]->data)
        EXPECT_EQ(cell, CharData::Null);

    // A slot never written reads as a blank line of the screen's width.
    Buffer fresh(terminal, true);
    EXPECT_EQ(fresh.lines[0]->count(), 80);
    EXPECT_FALSE(fresh.lines[0]->hasAnyContent());
    // Reading a slot builds the blank line but does not add to the count.
    EXPECT_EQ(fresh.lines.count(), 0);
}

TEST(Buffer, ClearEmptiesTheListAndKeepsTabsAndSavedCursor)
{
    FakeTerminal terminal(80, 25);
    Buffer& b = terminal.buffer();
    terminal.print(U"a\nb\nc");
    b.savedX = 3;
    b.savedY = 2;
    // Column 3 is off the default grid of eight, so finding it set after clear() proves the stops
    // were not rebuilt.
    b.tabStops[3] = true;
    b.scrollTop = 4;
    b.scrollBottom = 10;
    b.linesTop = 9;
    b.clear();
    EXPECT_EQ(b.lines.count(), 0);
    EXPECT_EQ(b.lines.maxLength(), 525);
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, 0);
    EXPECT_EQ(b.yDisp, 0);
    EXPECT_EQ(b.linesTop, 0);
    EXPECT_EQ(b.scrollTop, 0);
    EXPECT_EQ(b.scrollBottom, 24);
    EXPECT_EQ(b.savedX, 3);
    EXPECT_EQ(b.savedY, 2);
    EXPECT_TRUE(b.tabStops[3]);
}

TEST(Buffer, TabStops)
{
    FakeTerminal narrow(20, 5);
    EXPECT_EQ(stops(narrow.buffer()), (std::vector<int>{0, 8, 16}));

    FakeTerminal terminal(80, 5);
    Buffer& b = terminal.buffer();
    b.tabStops.assign(80, false);
    b.tabStops[0] = b.tabStops[37] = true;
    // Setup from column 40 looks back to the nearest earlier stop, 37, and steps by eight from
    // there: 45, 53 and so on to 77. A grid counted from column 0 would have put stops at 40 and
    // 48 instead.
    b.setupTabStops(40);
    EXPECT_EQ(stops(b), (std::vector<int>{0, 37, 45, 53, 61, 69, 77}));

    // Widening continues the grid from the last stop of the old width.
    terminal.resize(100, 5);
    EXPECT_EQ(stops(*terminal.buffers->alt), (std::vector<int>{0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96}));
    terminal.resize(30, 5);
    EXPECT_EQ(stops(*terminal.buffers->alt), (std::vector<int>{0, 8, 16, 24}));
}

TEST(BufferSet, SwitchingScreensCarriesTheCursor)
{
    FakeTerminal terminal(80, 25);
    BufferSet& set = *terminal.buffers;
    set.normal->x = 5;
    set.normal->y = 7;
    set.activateAltBuffer();
    EXPECT_TRUE(set.isAlternateActive());
    EXPECT_EQ(set.alt->lines.count(), 25);
    EXPECT_EQ(set.alt->x, 5);
    EXPECT_EQ(set.alt->y, 7);

    // Activating the active buffer again changes nothing.
    set.alt->x = 9;
    // The two columns now differ on purpose: if the repeated activation copied the cursor again,
    // the alternate buffer would end up at column 1.
    set.normal->x = 1;
    set.activateAltBuffer();
    EXPECT_EQ(set.alt->x, 9);

    terminal.print(U"full-screen");
    set.activateNormalBuffer(false);
    // Printing began at column 9 and wrote 11 characters; the resulting column 20 travels back to
    // the normal screen.
    EXPECT_EQ(set.normal->x, 9 + 11);
    set.activateAltBuffer();
    EXPECT_EQ(terminal.row(7).substr(9), "full-screen") << "without clearing the old contents come back";

    set.activateNormalBuffer(true);
    // Passing true empties the alternate list, so the next activation has to build 25 new rows,
    // and those carry the attribute it is given.
    EXPECT_EQ(set.alt->lines.count(), 0);
    Attribute blue = CharData::defaultAttribute;
    blue.bg = Attribute::Color::ansi256(4);
    set.activateAltBuffer(blue);
    EXPECT_EQ(set.alt->lines.count(), 25);
    EXPECT_EQ((*set.alt->lines[3])[10].attribute, blue);
    EXPECT_EQ(terminal.row(7), "");
}

TEST(BufferSet, ResetGivesAFreshNormalBufferWithTheAltCursor)
{
    FakeTerminal terminal(80, 25);
    BufferSet& set = *terminal.buffers;
    terminal.print(U"old text");
    // Holding the old buffer keeps its address in use, so the replacement cannot be allocated
    // there and the comparison below stays meaningful.
    std::shared_ptr<Buffer> oldNormal = set.normal;
    set.activateAltBuffer();
    set.alt->x = 4;
    set.alt->y = 6;
    set.reset();
    EXPECT_NE(set.normal, oldNormal);
    // Resetting does not switch screens: the alternate buffer remains active, and its cursor
    // reaches the new normal buffer only on the switch.
    EXPECT_EQ(set.active, set.alt);
    set.activateNormalBuffer(false);
    EXPECT_EQ(set.active, set.normal);
    EXPECT_EQ(set.normal->lines.count(), 25);
    EXPECT_EQ(terminal.row(0), "");
    EXPECT_EQ(set.normal->x, 4);
    EXPECT_EQ(set.normal->y, 6);
    EXPECT_EQ(stops(*set.normal).size(), 10u);

    // Reset while the normal buffer is active: the old one stays alive until it is switched.
    FakeTerminal other(10, 3);
    other.print(U"kept");
    other.buffers->reset();
    // The active pointer still holds the replaced buffer, so printing and reading go there until
    // activateNormalBuffer moves it on.
    EXPECT_NE(other.buffers->active, other.buffers->normal);
    EXPECT_EQ(other.row(0), "kept");
    other.buffers->activateNormalBuffer(false);
    EXPECT_EQ(other.row(0), "");
}

TEST(Buffer, RowResizes)
{
    // In each row yBase + y is the same before and after the resize, so the cursor stays on its
    // line. Growing 24 to 30 with the cursor on row 23 turns 100 + 23 into 94 + 29; shrinking 30
    // to 24 from row 29 turns 100 + 29 into 106 + 23. The count changes only when blank lines are
    // appended or dropped at the bottom.
    const struct {
        const char* name;
        int fromRows, toRows;
        int scrollbackLines; // lines printed above the screen
        int cursorRow;
        int expectYBase, expectY, expectCount;
    } rows[] = {
        {"growing pulls history onto the screen", 24, 30, 100, 23, 94, 29, 124},
        {"growing with the cursor on the top row", 24, 30, 100, 0, 94, 6, 124},
        {"growing without history appends blank lines", 24, 30, 0, 23, 0, 23, 30},
        {"shrinking drops blank lines below the cursor", 30, 24, 100, 10, 100, 10, 124},
        {"shrinking with the cursor on the last row", 30, 24, 100, 29, 106, 23, 130},
    };
    for (const auto& row : rows) {
        FakeTerminal terminal(80, row.fromRows, 500);
        Buffer& b = terminal.buffer();
        // The first fromRows - 1 feeds only walk the cursor to the bottom row; each later one
        // pushes a line into history, which leaves yBase equal to scrollbackLines.
        for (int i = 0; i < row.fromRows + row.scrollbackLines - 1; ++i)
            terminal.print(U"x\n");
        ASSERT_EQ(b.yBase, row.scrollbackLines) << row.name;
        // Placed after printing, because the feeds leave the cursor on the bottom row.
        b.y = row.cursorRow;
        terminal.resize(80, row.toRows);
        EXPECT_EQ(b.yBase, row.expectYBase) << row.name;
        EXPECT_EQ(b.yDisp, row.expectYBase) << row.name;
        EXPECT_EQ(b.y, row.expectY) << row.name;
        EXPECT_EQ(b.lines.count(), row.expectCount) << row.name;
        EXPECT_EQ(b.scrollBottom, row.toRows - 1) << row.name;
    }
}

TEST(Buffer, FullBufferLosesItsOldestLineWhenTheScreenShrinks)
{
    FakeTerminal terminal(80, 25, 500);
    Buffer& b = terminal.buffer();
    for (int i = 0; i < 600; ++i)
        terminal.print(U"line\n");
    ASSERT_TRUE(b.lines.isFull());
    ASSERT_EQ(b.yBase, 500);
    b.y = 24;
    b.savedY = 0;
    terminal.resize(80, 24);
    // Capacity shrinks with the screen to 500 + 24, so one line goes from the front. The cursor's
    // line moves from index 524 to 523, which is yBase 500 plus row 23.
    EXPECT_EQ(b.lines.maxLength(), 524);
    EXPECT_EQ(b.lines.count(), 524);
    EXPECT_EQ(b.yBase, 500);
    EXPECT_EQ(b.yDisp, 500);
    EXPECT_EQ(b.y, 23);
    // Moving up with the cursor would give row -1; the saved row is held at 0.
    EXPECT_EQ(b.savedY, 0);
}

TEST(Buffer, MarginsFollowTheWidth)
{
    FakeTerminal terminal(120, 10);
    Buffer& b = terminal.buffer();
    // Margin mode off: the right margin stays the last column, also when widening.
    terminal.resize(80, 10);
    EXPECT_EQ(b.marginRight, 79);
    terminal.resize(100, 10);
    EXPECT_EQ(b.marginRight, 99);
    EXPECT_EQ(terminal.buffers->alt->marginRight, 99);

    // Margin mode on: margins the host set are kept, and clipped to the new width.
    terminal.marginMode = true;
    b.marginLeft = 10;
    b.marginRight = 90;
    terminal.resize(120, 10);
    // Were the margin still following the width, it would be 119 here.
    EXPECT_EQ(b.marginRight, 90);
    terminal.resize(50, 10);
    EXPECT_EQ(b.marginRight, 49);
    EXPECT_EQ(b.marginLeft, 10);
    terminal.resize(8, 10);
    EXPECT_EQ(b.marginRight, 7);
    // At 8 columns both margins lie beyond the edge, and both are clipped to the last column, 7.
    EXPECT_EQ(b.marginLeft, 7);
}

TEST(BufferSet, SavedCursorKeepsItsDistanceAndStaysOnTheScreen)
{
    // The saved row moves by as much as the cursor does and is then clamped. Shrinking to 10 rows
    // with the cursor on row 24 lifts it 15 rows to row 9, and saved row 0 would become -15, so it
    // stays 0. With the cursor on row 2 nothing moves, and saved row 24 is cut to 9.
    const struct {
        const char* name;
        int cursorRow, savedRow, toRows;
        int expectSaved;
    } rows[] = {
        {"three rows above the cursor", 20, 17, 30, 17},
        {"would land above row 0", 24, 0, 10, 0},
        {"would land below the screen", 2, 24, 10, 9},
    };
    for (const auto& row : rows) {
        // Without scroll-back, growing finds no history to pull in, so in the 30-row case the
        // cursor keeps its row.
        FakeTerminal terminal(80, 25, 0);
        BufferSet& set = *terminal.buffers;
        for (int i = 0; i < 40; ++i)
            terminal.print(U"text\n");
        set.normal->y = row.cursorRow;
        set.normal->savedY = row.savedRow;
        set.alt->savedY = 24;
        terminal.resize(80, row.toRows);
        EXPECT_EQ(set.normal->savedY, row.expectSaved) << row.name;
        EXPECT_GE(set.normal->savedY, 0) << row.name;
        EXPECT_LT(set.normal->savedY, row.toRows) << row.name;
        EXPECT_LT(set.alt->savedY, row.toRows) << row.name;
    }
}

TEST(BufferSet, CollectionKeepsTheGraphemesOfBothScreens)
{
    FakeTerminal terminal(10, 2, 1);
    BufferSet& set = *terminal.buffers;
    GraphemeTable& table = terminal.graphemeTable;
    (*set.normal->lines[0])[0] = CharData(CharData::defaultAttribute, U"a\u0301", 1, table);
    (*set.normal->lines[1])[0] = CharData(CharData::defaultAttribute, U"b\u0301", 1, table);
    set.activateAltBuffer();
    (*set.alt->lines[0])[0] = CharData(CharData::defaultAttribute, U"c\u0301", 1, table);
    // Passing false matters: clearing the alternate screen would remove the only cell that refers
    // to its grapheme.
    set.activateNormalBuffer(false);
    // Two line feeds at the bottom: line 0 goes into the scroll-back, then out of the list.
    terminal.buffer().y = 1;
    terminal.print(U"\n\n");
    set.collectUnreferenced();
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.decode(0x400001), nullptr);
    EXPECT_EQ(toUtf8((*set.normal->lines[0])[0].getCharacter(table)), "b\u0301");
    EXPECT_EQ(toUtf8((*set.alt->lines[0])[0].getCharacter(table)), "c\u0301");
}

TEST(BufferSet, MarksThePayloadsOfBothScreens)
{
    FakeTerminal terminal(10, 3, 2);
    BufferSet& set = *terminal.buffers;
    auto link = terminal.payloadRegistry.lookup(std::string("id=;https://example.org"));
    auto image = terminal.payloadRegistry.lookup(std::string("image"));
    auto gone = terminal.payloadRegistry.lookup(std::string("scrolled away"));
    (*set.normal->lines[0])[1].setPayload(*gone);
    (*set.normal->lines[2])[3].setPayload(*link);
    set.activateAltBuffer();
    (*set.alt->lines[1])[0].setPayload(*image);
    set.activateNormalBuffer(false);
    // Scroll the normal buffer until line 0 leaves the list.
    for (int i = 0; i < 3; ++i)
        terminal.print(U"\n");
    for (int i = 0; i < 3; ++i)
        terminal.print(U"\n");

    set.collectUnreferenced();
    // The test still holds this handle, yet the target is gone: payloads live as long as a cell in
    // either buffer refers to them.
    EXPECT_EQ(gone->target(terminal.payloadRegistry), nullptr);
    EXPECT_NE(link->target(terminal.payloadRegistry), nullptr);
    EXPECT_NE(image->target(terminal.payloadRegistry), nullptr);
}

} // namespace
} // namespace kolvo::term
