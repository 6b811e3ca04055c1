// Editing and reading one line of cells.

#include "terminal/BufferLine.h"
#include "terminal/GraphemeTable.h"

#include <gtest/gtest.h>

#include <string>

namespace kolvo::term {
namespace {

// Checks in-place edits, copies and text reading on single lines of cells, with no terminal behind
// them. Most expectations go through two helpers: lineOf turns a string into a line with one
// narrow cell per character, and text turns the edited line back into a string, so a shifted cell
// shows up as a shifted letter. kFill, a visible dot, marks the cells an edit blanked and sets
// them apart from cells never written, which equal CharData::Null.
const CharData kFill(CharData::defaultAttribute, U'.', 1);

BufferLine lineOf(std::u32string_view text)
{
    BufferLine line(static_cast<int>(text.size()));
    for (size_t i = 0; i < text.size(); ++i)
        line[static_cast<int>(i)] = CharData(CharData::defaultAttribute, text[i], 1);
    return line;
}

// The grapheme table here is new and empty, so this suits lines whose cells hold single code
// points; a combined character needs the table it was created with.
std::string text(const BufferLine& line)
{
    GraphemeTable graphemes;
    return line.debugDescription(graphemes);
}

TEST(BufferLine, IndexPastTheEndAddressesTheLastCell)
{
    BufferLine line(80);
    for (int index : {80, 100, 1000})
        EXPECT_EQ(&line[index], &line[79]);
    // A write past the end lands in column 79 as well, and its neighbour stays untouched.
    line[80] = kFill;
    EXPECT_EQ(line[79], kFill);
    EXPECT_EQ(line[78], CharData::Null);
}

TEST(BufferLine, InsertAndDeleteWithinTheRightMargin)
{
    // The right margin is inclusive. Deleting 3 cells at column 2 with margin 9 moves F to J into
    // columns 2 to 6 and fills 7 to 9. A count beyond the room is cut: from column 7 only three
    // cells remain, however many are asked for.
    const struct {
        const char* name;
        bool insert;
        int pos, n, rightMargin;
        const char* expected;
    } rows[] = {
        // H, I and J are pushed past the margin; K and L are outside it.
        {"insert", true, 2, 3, 9, "AB...CDEFGKL"},
        {"delete", false, 2, 3, 9, "ABFGHIJ...KL"},
        {"insert more than the room", true, 7, 5, 9, "ABCDEFG...KL"},
        {"delete more than the room", false, 7, 5, 9, "ABCDEFG...KL"},
        {"insert at the margin", true, 9, 1, 9, "ABCDEFGHI.KL"},
        {"delete at the start", false, 0, 1, 11, "BCDEFGHIJKL."},
        {"insert nothing", true, 3, 0, 9, "ABCDEFGHIJKL"},
    };
    for (const auto& row : rows) {
        BufferLine line = lineOf(U"ABCDEFGHIJKL");
        if (row.insert)
            line.insertCells(row.pos, row.n, row.rightMargin, kFill);
        else
            line.deleteCells(row.pos, row.n, row.rightMargin, kFill);
        EXPECT_EQ(text(line), row.expected) << row.name;
    }
}

TEST(BufferLine, ReplaceFillResizeAndCopy)
{
    BufferLine line(80);
    // The end column is exclusive and lies before the start here, so the range is empty.
    line.replaceCells(5, 1, kFill);
    EXPECT_FALSE(line.hasAnyContent());
    line.replaceCells(78, 200, kFill);
    EXPECT_EQ(line[77], CharData::Null);
    EXPECT_EQ(line[78], kFill);
    EXPECT_EQ(line[79], kFill);
    line.replaceCells(90, 100, kFill);

    BufferLine abc = lineOf(U"abcdef");
    abc.fill(kFill, 1, 2);
    EXPECT_EQ(text(abc), "a..def");
    // The last argument is a count, not an end column: zero leaves column 0 alone.
    abc.fill(kFill, 0, 0);
    EXPECT_EQ(text(abc), "a..def");

    // Overlapping copies within one line read the cells as they were before.
    BufferLine right = lineOf(U"abcdef");
    // Copying cell by cell from the left would reread cells already overwritten and give "ababab".
    right.copyFrom(right, 0, 2, 4);
    EXPECT_EQ(text(right), "ababcd");
    BufferLine left = lineOf(U"abcdef");
    // The mirrored case: copying from the right would give "efefef".
    left.copyFrom(left, 2, 0, 4);
    EXPECT_EQ(text(left), "cdefef");

    BufferLine wrapped = lineOf(U"xy");
    wrapped.isWrapped = true;
    BufferLine copy(3);
    copy.copyFrom(wrapped);
    EXPECT_TRUE(copy.isWrapped);
    EXPECT_EQ(text(copy), "xy");

    // A whole-line copy also takes over the source's length. Two dots appear because the line went
    // from three cells to two before growing to four.
    copy.resize(4, kFill);
    EXPECT_EQ(text(copy), "xy..");
    EXPECT_TRUE(copy.isWrapped);
    copy.resize(1, kFill);
    EXPECT_EQ(text(copy), "x");
}

TEST(BufferLine, TrimmedLengthAndContent)
{
    BufferLine hello(80);
    for (int i = 0; i < 5; ++i)
        hello[i] = CharData(CharData::defaultAttribute, U"hello"[i], 1);
    EXPECT_EQ(hello.getTrimmedLength(), 5);

    BufferLine wide(80);
    wide[0] = CharData(CharData::defaultAttribute, U'\u4e2d', 2);
    EXPECT_EQ(wide.getTrimmedLength(), 2);

    BufferLine coloured(80);
    coloured[3].attribute.bg = Attribute::Color::ansi256(4);
    // A background colour counts as content but does not extend the trimmed length, which looks at
    // characters.
    EXPECT_EQ(coloured.getTrimmedLength(), 0);
    EXPECT_TRUE(coloured.hasAnyContent());
    EXPECT_TRUE(coloured.hasContent(3));
    EXPECT_FALSE(coloured.hasContent(2));
    EXPECT_FALSE(BufferLine(80).hasAnyContent());

    GraphemeTable graphemes;
    EXPECT_EQ(hello.translateToString(graphemes, true), U"hello");
    EXPECT_EQ(hello.translateToString(graphemes, true, 7), U"");
    // Columns 3 to 6, the end being exclusive: "l", "o" and two cells never written, which read as
    // U+0000.
    EXPECT_EQ(hello.translateToString(graphemes, false, 3, 7), std::u32string(U"lo") + std::u32string(2, U'\0'));
}

TEST(BufferLine, CopyingTextSkipsTheFillerAfterAWideCharacter)
{
    GraphemeTable graphemes;
    BufferLine line(10);
    // As the terminal prints "中文": each wide character, then its filler cell.
    line[0] = CharData(CharData::defaultAttribute, U'\u4e2d', 2);
    line[2] = CharData(CharData::defaultAttribute, U'\u6587', 2);
    line[4] = CharData(CharData::defaultAttribute, U'!', 1);
    line[6] = CharData(CharData::defaultAttribute, U"e\u0301", 1, graphemes);
    // Columns 1 and 3 are fillers and vanish, while column 5 follows a narrow character and stays
    // as U+0000.
    EXPECT_EQ(line.translateToString(graphemes, true), U"\u4e2d\u6587!" + std::u32string(1, U'\0') + U"e\u0301");
    EXPECT_EQ(line.translateToString(graphemes, true, 0, 4), U"\u4e2d\u6587");
    // A selection that starts on the filler still gives the empty cell there.
    EXPECT_EQ(line.translateToString(graphemes, false, 1, 2), std::u32string(1, U'\0'));

    // A wide character whose second column was overwritten keeps the overwriting character.
    line[1] = CharData(CharData::defaultAttribute, U'x', 1);
    EXPECT_EQ(line.translateToString(graphemes, false, 0, 3), U"\u4e2dx\u6587");

    // A wide character in the last column reads back without running past the line.
    BufferLine edge(3);
    edge[2] = CharData(CharData::defaultAttribute, U'\u4e2d', 2);
    // Start column 2 plus width 2 gives 4, one more than the line has cells, so reading must stop
    // at the line's own end.
    EXPECT_EQ(edge.getTrimmedLength(), 4);
    EXPECT_EQ(edge.translateToString(graphemes, true), std::u32string(2, U'\0') + U"\u4e2d");
}

} // namespace
} // namespace kolvo::term
