// The input path: UTF-8 across feeds, combining marks, character sets.
#include "TerminalFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kolvo::term::testing {
namespace {

// Everything a feed can change that the view shows: text, cells, wrap flags, cursor, scroll-back.
std::string snapshot(TinyTerminal& tt)
{
    std::string out;
    Buffer& b = tt.buffer();
    // The count covers scroll-back and screen, so a difference in a line that has already scrolled
    // off is caught too.
    for (int i = 0; i < b.lines.count(); ++i) {
        const BufferLine& line = *b.lines[i];
        out += (line.isWrapped ? "~" : "|") + tt.text(line) + "\n";
        for (int c = 0; c < line.count(); ++c) {
            const CharData& cell = line[c];
            out += std::to_string(cell.code) + ":" + std::to_string(cell.width) + ":" +
                   std::to_string(cell.attribute.style.rawValue) + ":" + std::to_string(cell.attribute.fg.code()) + " ";
        }
        out += "\n";
    }
    out += "cursor " + std::to_string(b.x) + "," + std::to_string(b.y) + " base " + std::to_string(b.yBase);
    return out;
}

// Text with two-, three- and four-byte characters, combining marks, ill-formed bytes, wide
// characters that wrap, escape sequences and a UTF-8 title.
const std::string kStream = "h\xC3\xA9llo \xE4\xB8\xAD\xE6\x96\x87!\xF0\x9F\x98\x80 e\xCC\x81\xCC\x82 x"
                            "\x1b[1;31mred\x1b[0m \xE2\x82\xAC\r\n"
                            "\xE2\x41\xC3 \xF0\x9F\x98 \xED\xA0\x80 \xA9\x85 abc\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
                            "\x1b]2;t\xC3\xAFtle\x07\x1b(0qx\x1b(B\xCC\x81\n\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3"
                            "\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80";

std::string fedWhole()
{
    TinyTerminal tt;
    tt.feed(kStream);
    return snapshot(tt);
}

TEST(TerminalInput, AnyChunkingGivesTheSameScreen)
{
    const std::string whole = fedWhole();

    // One split at each inner position puts a feed boundary inside each multi-byte character and
    // each escape sequence at least once, including the title and the set designations. A new
    // terminal per split keeps the runs independent.
    for (std::size_t split = 1; split < kStream.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        TinyTerminal tt;
        tt.feed(std::string_view(kStream).substr(0, split));
        tt.feed(std::string_view(kStream).substr(split));
        ASSERT_EQ(snapshot(tt), whole);
    }
    {
        SCOPED_TRACE("byte by byte");
        TinyTerminal tt;
        for (const char c : kStream) {
            // The view covers only the loop variable, so bytes of an unfinished character can
            // survive to the next feed only if the terminal has copied them.
            tt.feed(std::string_view(&c, 1));
        }
        ASSERT_EQ(snapshot(tt), whole);
    }
    std::mt19937 random(8);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("random chunking " + std::to_string(round));
        TinyTerminal tt;
        std::size_t at = 0;
        while (at < kStream.size()) {
            // Lengths up to seven let one chunk end one character, hold another and begin a third.
            // The seed is fixed, so a failing round can be repeated.
            const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 7)(random);
            tt.feed(std::string_view(kStream).substr(at, length));
            at += length;
        }
        ASSERT_EQ(snapshot(tt), whole);
    }
}

TEST(TerminalInput, SplitCharacterPrintsOnceWhenComplete)
{
    TinyTerminal tt;
    // E2 82 AC is the euro sign. The first two bytes must leave text and cursor untouched, and the
    // third prints it in one column.
    tt.feed("\xE2");
    EXPECT_EQ(tt.row(0), "");
    EXPECT_EQ(tt.cursor(), (std::pair<int, int>{0, 0}));
    tt.feed("\x82");
    EXPECT_EQ(tt.cursor(), (std::pair<int, int>{0, 0}));
    // The literal is split because "\xACa" would be read as one hex escape, a being a hex digit.
    tt.feed("\xAC"
            "a");
    EXPECT_EQ(tt.row(0), "€a");
    EXPECT_EQ(tt.cursor(), (std::pair<int, int>{2, 0}));
}

TEST(TerminalInput, IllFormedBytes)
{
    struct Case {
        const char* name;
        std::string input;
        std::u32string cells;
    };
    // A lead byte whose sequence breaks gives U+FFFD, and the bytes after it are read afresh, so
    // the A after E2 survives. Bytes that cannot start a sequence, such as C0, F5 or a lone A0,
    // stand for the code point of the same value.
    const std::vector<Case> cases = {
        {"truncated three-byte sequence before ASCII", "\xE2\x41\x42", U"\uFFFDAB"},
        {"a surrogate's bytes", "\xED\xA0\x80", U"\uFFFD\u00A0\u0080"},
        {"an overlong lead", "\xC0\xAF", U"\u00C0\u00AF"},
        {"a byte past F4", "\xF5", U"\u00F5"},
        {"a C1 byte inside text",
         "a\x85"
         "b",
         U"a\u0085b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinyTerminal tt;
        tt.feed(c.input);
        std::u32string cells;
        for (int col = 0; col < static_cast<int>(c.cells.size()); ++col) {
            cells += tt.cell(col, 0).getCharacter(tt.t().graphemeTable);
        }
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(tt.cursor().first, static_cast<int>(c.cells.size()));
    }
}

TEST(TerminalInput, CombiningMarks)
{
    {
        SCOPED_TRACE("a mark in a later feed joins the cell written last");
        TinyTerminal tt;
        tt.feed("e");
        tt.feed("\xCC\x81");
        EXPECT_EQ(tt.cell(0, 0).getCharacter(tt.t().graphemeTable), U"e\u0301");
        EXPECT_EQ(tt.cell(0, 0).width, 1);
        EXPECT_EQ(tt.cursor(), (std::pair<int, int>{1, 0}));
    }
    {
        SCOPED_TRACE("after a carriage return it still joins the last character");
        TinyTerminal tt;
        // The carriage return puts the cursor on column 0, yet the mark goes to b in column 1: its
        // target is the cell written last, not one derived from the cursor.
        tt.feed("ab\r\xCC\x81");
        EXPECT_EQ(tt.cell(1, 0).getCharacter(tt.t().graphemeTable), U"b\u0301");
        EXPECT_EQ(tt.cell(0, 0).getCharacter(tt.t().graphemeTable), U"a");
        EXPECT_EQ(tt.cursor(), (std::pair<int, int>{0, 0}));
    }
    {
        SCOPED_TRACE("a mark before any character takes a cell of its own");
        TinyTerminal tt;
        tt.feed("\xCC\x81");
        EXPECT_EQ(tt.cell(0, 0).code, 0x301);
        EXPECT_EQ(tt.cell(0, 0).width, 0);
        EXPECT_EQ(tt.cursor(), (std::pair<int, int>{1, 0}));
    }
    {
        SCOPED_TRACE("after a resize the mark takes a cell of its own");
        TinyTerminal tt;
        tt.feed("e");
        // A resize can move cells, so the mark no longer joins the e written before it and goes to
        // the cursor's cell, column 1.
        tt.t().resize(12, 5);
        tt.feed("\xCC\x81");
        EXPECT_EQ(tt.cell(0, 0).getCharacter(tt.t().graphemeTable), U"e");
        EXPECT_EQ(tt.cell(1, 0).code, 0x301);
    }
    {
        // Fault: the marks one cell gathers are capped.
        SCOPED_TRACE("a flood of marks stops growing the cell");
        TinyTerminal tt;
        tt.feed("e");
        for (int i = 0; i < 500; ++i) {
            tt.feed("\xCC\x81");
        }
        const std::u32string cluster = tt.cell(0, 0).getCharacter(tt.t().graphemeTable);
        // The cap counts the base letter, so e keeps kMaxCellScalars - 1 marks and the rest of the
        // 500 are dropped.
        EXPECT_EQ(cluster.size(), Terminal::kMaxCellScalars);
        EXPECT_EQ(cluster.front(), U'e');
        EXPECT_EQ(tt.cursor(), (std::pair<int, int>{1, 0}));
        EXPECT_LE(tt.t().graphemeTable.size(), Terminal::kMaxCellScalars);
    }
}

TEST(TerminalInput, CharacterSetsDoNotTranslateDelOrWideText)
{
    TinyTerminal tt;
    // Under the line-drawing set only a is translated, to the shade U+2592; DEL and the two-byte
    // character keep their codes.
    tt.feed("\x1b(0\x7F"
            "a\xC3\xA9");
    EXPECT_EQ(tt.cell(0, 0).code, 0x7F);
    EXPECT_EQ(tt.cell(1, 0).code, 0x2592);
    EXPECT_EQ(tt.cell(2, 0).code, 0xE9);
}

TEST(TerminalInput, DesignationsAndShifts)
{
    struct Case {
        const char* name;
        std::string input;
        std::string row;
    };
    // In the line-drawing set 0, q is U+2500. SO and SI switch between G1 and G0; ESC n and ESC o
    // invoke G2 and G3. After the R forms a plain 7-bit q is drawn from the invoked set too. In
    // the restore case, the save happens at the first column with line drawing on, a plain q is
    // printed, and the restored set then draws the line in the next column.
    const std::vector<Case> cases = {
        {"G0 switches at once and back with B", "q\x1b(0q\x1b(Bq", "q─q"},
        {"G1 through SO and SI", "\x1b)0q\x0eq\x0fq", "q─q"},
        {"ESC - designates G1 like ESC )", "\x1b-0\x0eq", "─"},
        {"G2 through LS2 and LS2R", "\x1b*0\x1bnq\x0fq\x1b}q", "─q─"},
        {"G3 through LS3 and LS3R", "\x1b+0\x1boq\x0fq\x1b|q", "─q─"},
        {"LS1R invokes G1", "\x1b)0\x1b~q", "─"},
        {"a national set", "\x1b(A#\x1b(K[\x1b(B[", "£Ä["},
        {"ESC % G drops the G0 designation", "\x1b(0\x1b%Gq", "q"},
        {"an unknown designator is not a designation", "\x1b(Xq", "q"},
        {"restore brings back the saved set",
         "\x1b(0\x1b"
         "7\x1b(Bq\x1b"
         "8\x1b[1;2Hq",
         "q─"},
        {"a full reset drops the designations",
         "\x1b)0\x1b"
         "c\x0eq",
         "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinyTerminal tt;
        tt.feed(c.input);
        EXPECT_EQ(tt.row(0), c.row);
    }
}

TEST(TerminalInput, DesignationsBelongToEachTerminal)
{
    TinyTerminal first;
    TinyTerminal second;
    first.feed("\x1b(0q");
    // The first terminal still has line drawing on while the second prints, so a set kept in
    // shared state would turn this q into a line.
    second.feed("q");
    EXPECT_EQ(first.row(0), "─");
    EXPECT_EQ(second.row(0), "q");
}

} // namespace
} // namespace kolvo::term::testing
