// The run builder and the attribute table: what each line becomes before it is drawn.
#include "TerminalViewFixture.h"

#include <gtest/gtest.h>

namespace kolvo::test {
namespace {

QColor palette(const TerminalView& view, int index)
{
    return AttributeTable::toQColor(view.getTerminal().ansiColors()[static_cast<std::size_t>(index)]);
}

const LineRuns& rowRuns(TerminalView& view, int row)
{
    return view.lineRuns(view.getTerminal().buffer().yDisp + row);
}

// The run that holds a column.
const LineRun& runAt(TerminalView& view, int row, int col)
{
    const LineRuns& line = rowRuns(view, row);
    for (const LineRun& run : line.runs) {
        if (col >= run.column && col < run.column + run.cells)
            return run;
    }
    ADD_FAILURE() << "no run at column " << col;
    return line.runs.front();
}

struct RunCase {
    const char* name;
    const char* input; // fed to a fresh 20 x 14 view, cursor at home
    int col;           // the cell on row 0 looked at
    // What the cell's run must be drawn with; a null function skips that check.
    std::function<QColor(const TerminalView&)> foreground;
    std::function<QColor(const TerminalView&)> background;
    Underline underline = Underline::none;
    bool strikethrough = false;
    int face = 0;
};

TEST(LineRuns, CellsMapToTheirLook)
{
    const auto fg = [](const TerminalView& v) { return v.nativeForegroundColor(); };
    const auto bg = [](const TerminalView& v) { return v.nativeBackgroundColor(); };
    const auto pal = [](int i) { return [i](const TerminalView& v) { return palette(v, i); }; };
    const auto inv = [](QColor (*pick)(const TerminalView&)) {
        return [pick](const TerminalView& v) { return AttributeTable::inverseColor(pick(v)); };
    };
    const std::vector<RunCase> cases = {
        {"plain", "a", 0, fg, bg},
        {"bold brightens 0-7 to 8-15", "\x1b[1;31ma", 0, pal(9), bg, Underline::none, false, 1},
        {"bold brightens palette 100 to 108", "\x1b[1;38;5;100ma", 0, pal(108), bg, Underline::none, false, 1},
        {"bold leaves 248 and up", "\x1b[1;38;5;250ma", 0, pal(250), bg, Underline::none, false, 1},
        {"bold leaves the background", "\x1b[1;41ma", 0, nullptr, pal(1), Underline::none, false, 1},
        {"inverse on default colours", "\x1b[7ma", 0,
         inv([](const TerminalView& v) { return v.nativeForegroundColor(); }),
         inv([](const TerminalView& v) { return v.nativeBackgroundColor(); })},
        {"inverse on palette 1 text", "\x1b[7;31ma", 0,
         inv([](const TerminalView& v) { return v.nativeForegroundColor(); }), pal(1)},
        {"true colour", "\x1b[38;2;255;128;0ma", 0, [](const TerminalView&) { return QColor(255, 128, 0); }, bg},
        {"underline", "\x1b[4ma", 0, fg, bg, Underline::single},
        {"crossed out", "\x1b[9ma", 0, fg, bg, Underline::none, true},
        {"italic", "\x1b[3ma", 0, fg, bg, Underline::none, false, 2},
        {"bold italic", "\x1b[1;3ma", 0, fg, bg, Underline::none, false, 3},
        {"link is dashed", "\x1b]8;;http://example.com/\x1b\\L\x1b]8;;\x1b\\", 0, fg, bg, Underline::dashed},
        {"underlined link is dashed", "\x1b[4m\x1b]8;;http://example.com/\x1b\\L\x1b]8;;\x1b\\", 0, fg, bg,
         Underline::dashed},
        {"blink, dim and invisible draw as normal", "\x1b[5;2;8ma", 0, fg, bg},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView(20, 14);
        view->feed(std::string_view(c.input));
        flushRefresh(*view);
        const LineRun& run = runAt(*view, 0, c.col);
        if (c.foreground)
            EXPECT_EQ(run.style.foreground, c.foreground(*view));
        if (c.background)
            EXPECT_EQ(run.style.background, c.background(*view));
        EXPECT_EQ(run.style.underline, c.underline);
        EXPECT_EQ(run.style.strikethrough, c.strikethrough);
        EXPECT_EQ(run.style.face, c.face);
    }
}

TEST(LineRuns, RunsSplitWhereTheLookChanges)
{
    auto view = makeView(80, 5);
    // A blank line is one run of spaces in the default cell's look.
    const LineRuns& blank = rowRuns(*view, 2);
    ASSERT_EQ(blank.runs.size(), 1u);
    EXPECT_EQ(blank.runs[0].cells, 80);
    EXPECT_EQ(blank.runs[0].text, std::u32string(80, U' '));
    EXPECT_TRUE(blank.batches.empty());
    ASSERT_EQ(blank.backgrounds.size(), 1u);
    EXPECT_EQ(blank.backgrounds[0].cells, 80);

    // Alternating colours: a run per column; a link in plain text: its own run.
    view->feed(std::string_view("\x1b[31ma\x1b[32mb\x1b[31mc\x1b[32md\x1b[0m\r\n"
                                "ab\x1b]8;;http://example.com/\x1b\\cd\x1b]8;;\x1b\\ef"));
    flushRefresh(*view);
    const LineRuns& alternating = rowRuns(*view, 0);
    ASSERT_GE(alternating.runs.size(), 5u);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(alternating.runs[static_cast<std::size_t>(c)].column, c);
        EXPECT_EQ(alternating.runs[static_cast<std::size_t>(c)].cells, 1);
    }
    const LineRuns& link = rowRuns(*view, 1);
    ASSERT_EQ(link.runs.size(), 3u);
    EXPECT_EQ(link.runs[1].column, 2);
    EXPECT_EQ(link.runs[1].cells, 2);
    EXPECT_TRUE(link.runs[1].payload);
    EXPECT_EQ(link.runs[2].text.substr(0, 2), U"ef");
}

TEST(LineRuns, WideCharactersTakeOneRunCellEach)
{
    auto view = makeView(20, 3);
    view->feed(std::string_view("\xe4\xb8\xad\xe6\x96\x87x"));
    flushRefresh(*view);
    const LineRuns& line = rowRuns(*view, 0);
    ASSERT_EQ(line.runs.size(), 1u);
    // Each wide character is followed by the blank of its second cell: one character per cell.
    EXPECT_EQ(line.runs[0].text.substr(0, 5), U"中 文 x");
    EXPECT_EQ(line.runs[0].cells, 20);
    // Whether drawn as glyphs or by the fallback, each character sits at its first column.
    std::vector<int> columns;
    for (const GlyphBatch& batch : line.batches) {
        const QList<QPointF> positions = batch.glyphs.positions();
        for (const QPointF& p : positions)
            columns.push_back(qRound(p.x() / view->cellDimension().width()));
    }
    for (const FallbackCell& cell : line.fallbacks)
        columns.push_back(cell.column);
    std::sort(columns.begin(), columns.end());
    EXPECT_EQ(columns, (std::vector<int>{0, 2, 4}));
}

TEST(LineRuns, SelectionMarksTheColumnsItCovers)
{
    auto view = makeView(20, 14);
    const QColor mark(10, 200, 30);
    view->setSelectedTextBackgroundColor(mark);
    const auto marked = [&](int row) {
        std::vector<std::pair<int, int>> spans;
        for (const LineRun& run : rowRuns(*view, row).runs) {
            if (run.selection.isValid()) {
                EXPECT_EQ(run.selection, mark);
                spans.emplace_back(run.column, run.column + run.cells);
            }
        }
        return spans;
    };
    using Spans = std::vector<std::pair<int, int>>;
    // Forwards and backwards the same columns: from (5, 10) to (3, 12), end exclusive.
    for (const SelectionSpan span : {SelectionSpan{{5, 10}, {3, 12}}, SelectionSpan{{3, 12}, {5, 10}}}) {
        view->setSelectionSpan(span);
        view->selectionChanged(view->getTerminal());
        EXPECT_EQ(marked(9), Spans{});
        EXPECT_EQ(marked(10), (Spans{{5, 20}}));
        EXPECT_EQ(marked(11), (Spans{{0, 20}}));
        EXPECT_EQ(marked(12), (Spans{{0, 3}}));
        EXPECT_EQ(marked(13), Spans{});
    }
    // One row, either order; an empty span marks nothing; a span wider than the grid is clipped.
    view->setSelectionSpan(SelectionSpan{{9, 4}, {2, 4}});
    view->selectionChanged(view->getTerminal());
    EXPECT_EQ(marked(4), (Spans{{2, 9}}));
    view->setSelectionSpan(SelectionSpan{{6, 4}, {6, 4}});
    view->selectionChanged(view->getTerminal());
    EXPECT_EQ(marked(4), Spans{});
    view->setSelectionSpan(SelectionSpan{{15, 4}, {300, 5}});
    view->selectionChanged(view->getTerminal());
    EXPECT_EQ(marked(4), (Spans{{15, 20}}));
    EXPECT_EQ(marked(5), (Spans{{0, 20}}));

    // Cleared: no row keeps a mark, and a line feed clears an active one.
    view->setSelectionSpan(std::nullopt);
    view->selectionChanged(view->getTerminal());
    for (int row = 0; row < 14; ++row)
        EXPECT_EQ(marked(row), Spans{});
    view->setSelectionSpan(SelectionSpan{{0, 1}, {5, 1}});
    view->feed(std::string_view("\n"));
    EXPECT_FALSE(view->selectionSpan().has_value());
    EXPECT_EQ(marked(1), Spans{});
}

TEST(LineRuns, PaletteAndDefaultColourChangesReachTheRuns)
{
    auto view = makeView(20, 3);
    view->feed(std::string_view("\x1b[31ma\x1b[0m b"));
    flushRefresh(*view);
    // OSC 4 changes palette entry 1; OSC 10 and 11 the defaults: the runs follow at the next redraw.
    view->feed(std::string_view("\x1b]4;1;rgb:12/34/56\x1b\\\x1b]10;rgb:ff/ff/00\x1b\\\x1b]11;rgb:00/00/80\x1b\\"));
    flushRefresh(*view);
    EXPECT_EQ(runAt(*view, 0, 0).style.foreground, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(runAt(*view, 0, 2).style.foreground, QColor(255, 255, 0));
    EXPECT_EQ(runAt(*view, 0, 2).style.background, QColor(0, 0, 0x80));
    EXPECT_EQ(view->nativeForegroundColor(), QColor(255, 255, 0));

    // The view's own setter reaches the terminal's default colour, and back to the runs.
    view->setNativeForegroundColor(QColor(0, 255, 255));
    EXPECT_EQ(view->getTerminal().foregroundColor(), term::Color(0, 0xFFFF, 0xFFFF));
    flushRefresh(*view);
    EXPECT_EQ(runAt(*view, 0, 2).style.foreground, QColor(0, 255, 255));

    // A 16-colour palette replaces the base colours.
    std::vector<term::Color> colors(16, term::Color(0, 0xFFFF, 0));
    view->installColors(colors);
    flushRefresh(*view);
    EXPECT_EQ(runAt(*view, 0, 0).style.foreground, QColor(0, 255, 0));
}

TEST(LineRuns, ATrueColourFloodKeepsTheCachesBounded)
{
    auto view = makeView(80, 25);
    std::string flood;
    for (int i = 0; i < 200000; ++i) {
        flood += "\x1b[38;2;" + std::to_string(i & 0xFF) + ";" + std::to_string((i >> 8) & 0xFF) + ";" +
                 std::to_string((i >> 16) & 0xFF) + "m\x1b[48;2;" + std::to_string((i >> 3) & 0xFF) + ";1;2mx";
        if (flood.size() > 1 << 16) {
            view->feed(std::string_view(flood));
            flushRefresh(*view);
            flood.clear();
        }
    }
    view->feed(std::string_view(flood));
    flushRefresh(*view);
    EXPECT_LE(view->attributeTable().attributeCount(), AttributeTable::kMaxAttributes);
    // The colours are still right after the table started over.
    view->feed(std::string_view("\x1b[H\x1b[38;2;1;2;3mq"));
    flushRefresh(*view);
    EXPECT_EQ(runAt(*view, 0, 0).style.foreground, QColor(1, 2, 3));
}

} // namespace
} // namespace kolvo::test
