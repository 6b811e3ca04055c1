// SM and RM: what each mode changes, what DECRQM reports for it, and what is logged.
#include "TerminalFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace kolvo::term::testing {
namespace {

// Drives a terminal purely through escape sequences and reads the outcome back through its
// getters, its collected replies and the captured log. A table pairs a mode's parameter text with
// a predicate, and one loop sets, queries, resets and queries again for each row of it. Behaviour
// that doesn't fit an on/off pair, such as cursor saving, column switching or redraw marks, has
// its own cases further down. Each case builds a new TinyTerminal, so no mode, reply or cell
// carries over into the next one.
struct ModeRow {
    const char* mode; // "4" for an ANSI mode, "?25" for a DEC private one
    std::function<bool(Terminal&)> on;
};

// The terminal holds one mouse mode at a time, so "on" means equal to this mode, and after a reset
// it is enough that the value has become another one.
bool mouse(Terminal& t, Terminal::MouseMode mode)
{
    return t.mouseMode() == mode;
}

// Same idea as mouse(): the encodings exclude one another. Which encoding a reset falls back to is
// not visible here; SideEffects checks that it is X10.
bool encoding(Terminal& t, Terminal::MouseProtocolEncoding e)
{
    return t.mouseProtocol() == e;
}

// Each predicate must be true after "h" and false after "l", which is why ?25 negates
// cursorHidden(). Modes 47, 1047 and 1049 share one predicate, so this table can't tell them
// apart.
const std::vector<ModeRow>& modeTable()
{
    using M = Terminal::MouseMode;
    using E = Terminal::MouseProtocolEncoding;
    static const std::vector<ModeRow> rows = {
        {"4", [](Terminal& t) { return t.insertMode(); }},
        {"20", [](Terminal& t) { return t.lineFeedMode(); }},
        {"?1", [](Terminal& t) { return t.applicationCursor(); }},
        {"?5", [](Terminal& t) { return t.screenReverseVideo(); }},
        {"?6", [](Terminal& t) { return t.originMode(); }},
        {"?7", [](Terminal& t) { return t.wraparound(); }},
        {"?9", [](Terminal& t) { return mouse(t, M::x10); }},
        {"?12", [](Terminal& t) { return t.cursorBlink(); }},
        {"?25", [](Terminal& t) { return !t.cursorHidden(); }},
        {"?40", [](Terminal& t) { return t.allow80To132(); }},
        {"?45", [](Terminal& t) { return t.reverseWraparound(); }},
        {"?47", [](Terminal& t) { return t.buffers().isAlternateActive(); }},
        {"?66", [](Terminal& t) { return t.applicationKeypad(); }},
        {"?69", [](Terminal& t) { return t.marginMode; }},
        {"?1000", [](Terminal& t) { return mouse(t, M::vt200); }},
        {"?1002", [](Terminal& t) { return mouse(t, M::buttonEventTracking); }},
        {"?1003", [](Terminal& t) { return mouse(t, M::anyEvent); }},
        {"?1004", [](Terminal& t) { return t.sendFocus(); }},
        {"?1005", [](Terminal& t) { return encoding(t, E::utf8); }},
        {"?1006", [](Terminal& t) { return encoding(t, E::sgr); }},
        {"?1015", [](Terminal& t) { return encoding(t, E::urxvt); }},
        {"?1047", [](Terminal& t) { return t.buffers().isAlternateActive(); }},
        {"?1049", [](Terminal& t) { return t.buffers().isAlternateActive(); }},
        {"?2004", [](Terminal& t) { return t.bracketedPasteMode(); }},
    };
    return rows;
}

TEST(TerminalModes, SetResetAndReportEveryMode)
{
    for (const ModeRow& row : modeTable()) {
        SCOPED_TRACE(row.mode);
        TinyTerminal tt;
        const std::string mode = row.mode;
        // The report repeats the mode with its "?" if it has one: "?25" must be answered by
        // "\x1b[?25;1$y" when set and "\x1b[?25;2$y" when reset, while "4" gives "\x1b[4;1$y".
        const std::string report = mode[0] == '?' ? "\x1b[?" + mode.substr(1) : "\x1b[" + mode;
        // Without auto-wrap the terminal refuses mode 45, so it is switched on first rather than
        // left to the default.
        if (mode == "?45") {
            tt.feed("\x1b[?7h"); // reverse wrap needs auto-wrap
        }
        tt.feed("\x1b[" + mode + "h");
        EXPECT_TRUE(row.on(tt.t()));
        tt.feed("\x1b[" + mode + "$p");
        tt.feed("\x1b[" + mode + "l");
        EXPECT_FALSE(row.on(tt.t()));
        tt.feed("\x1b[" + mode + "$p");
        // Comparing the whole list also proves that setting and resetting send nothing themselves:
        // the two queries account for both replies, in order.
        EXPECT_EQ(tt.delegate.replies, (std::vector<std::string>{report + ";1$y", report + ";2$y"}));
    }
}

// Set and reset of one number are separate cases because they can differ: 63 is silent when set
// and logged when reset, 41 the other way round. The bracketed number is the character code of the
// prefix, 63 for "?" and 62 for ">". An empty list means that nothing may be logged.
TEST(TerminalModes, LoggedAndSilentModes)
{
    struct Case {
        const char* input;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"\x1b[?4h", {"Info: Unhandled ? setMode with 4 and [63]"}},
        {"\x1b[?4l", {"Info: Unhandled ? resetMode with 4 and [63]"}},
        {"\x1b[7h", {"Info: Unhandled verbatim setMode with 7 and []"}},
        {"\x1b[7l", {}},
        {"\x1b[?63h\x1b[?41l\x1b[?95h\x1b[?1034l", {}},
        {"\x1b[?63l", {"Info: Unhandled ? resetMode with 63 and [63]"}},
        {"\x1b[?41h", {"Info: Unhandled ? setMode with 41 and [63]"}},
        {"\x1b[?2l", {"Info: Unhandled ? resetMode with 2 and [63]"}},
        {"\x1b[>4h", {"Info: Unknown CSI Code (collect=[62] code=h pars=[4])"}},
        {"\x1b[?66l", {"Info: Switching back to normal keypad."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        TinyTerminal tt;
        tt.t().setSilentLog(false);
        // The capture starts after the terminal is built, so the lines compared are those the
        // input causes.
        LogCapture log;
        tt.feed(c.input);
        EXPECT_EQ(log.lines, c.lines);
    }
}

TEST(TerminalModes, SideEffects)
{
    {
        SCOPED_TRACE("reverse wrap needs auto-wrap");
        TinyTerminal tt;
        // Auto-wrap is switched off explicitly, so the request for mode 45 has to be ignored.
        tt.feed("\x1b[?7l\x1b[?45h");
        EXPECT_FALSE(tt.t().reverseWraparound());
    }
    {
        SCOPED_TRACE("1049 saves and restores the normal screen's cursor");
        TinyTerminal tt;
        // Sequences count from 1 and cursor() from 0 as column, row, so "2;3H" is expected back as
        // {2, 1}. The "x" lands in row 4 of the alternate screen, and moving the cursor there must
        // not affect the saved position.
        tt.feed("\x1b[2;3H\x1b[?1049h\x1b[5;5Hx\x1b[?1049l");
        EXPECT_EQ(tt.cursor(), (std::pair<int, int>{2, 1}));
        // Going back through mode 47 shows what the alternate screen holds now; the "x" must be
        // gone.
        tt.feed("\x1b[?47h");
        EXPECT_EQ(tt.row(4), "") << "1049 cleared the alternate screen";
    }
    {
        SCOPED_TRACE("every switch of screens shows a hidden cursor");
        TinyTerminal tt;
        tt.feed("\x1b[?25l\x1b[?1049h");
        EXPECT_FALSE(tt.t().cursorHidden());
    }
    {
        SCOPED_TRACE("mode 2 drops every designation");
        TinyTerminal tt;
        // G1 is designated as line drawing and shifted in with \x0e, where "q" would print as a
        // horizontal line. After mode 2 both G1 and, following \x0f, G0 must print a plain "q".
        tt.feed("\x1b)0\x0e\x1b[?2hq\x0fq");
        EXPECT_EQ(tt.row(0), "qq");
    }
    {
        SCOPED_TRACE("80/132 columns when allowed");
        TinyTerminal tt;
        // The switch is accepted without feeding ?40h first, so it is allowed by default. It also
        // clears the screen, which is why "abc" is gone.
        tt.feed("abc\x1b[?3h");
        EXPECT_EQ(tt.t().cols, 132);
        EXPECT_EQ(tt.row(0), "");
        tt.feed("\x1b[?40l\x1b[?3l");
        EXPECT_EQ(tt.t().cols, 132) << "not while 80/132 is forbidden";
        tt.feed("\x1b[?40h\x1b[?3l");
        EXPECT_EQ(tt.t().cols, 80);
    }
    {
        SCOPED_TRACE("resetting any mouse encoding returns to X10");
        TinyTerminal tt;
        // Mode 1005 was not the active encoding, yet resetting it still drops SGR.
        tt.feed("\x1b[?1006h\x1b[?1005l");
        EXPECT_EQ(tt.t().mouseProtocol(), Terminal::MouseProtocolEncoding::x10);
    }
    {
        SCOPED_TRACE("several modes in one sequence, in order");
        TinyTerminal tt;
        // The "?" prefix applies to each number in the list, so the first and the last are both
        // taken as private modes.
        tt.feed("\x1b[?1;25;2004h");
        EXPECT_TRUE(tt.t().applicationCursor());
        EXPECT_TRUE(tt.t().bracketedPasteMode());
    }
}

// Mended: DECSCNM is one screen-wide flag for the view; the cells, old and new, keep their own
// attributes, and every row is redrawn when (and only when) the flag flips.
TEST(TerminalModes, ScreenReverseVideo)
{
    struct Case {
        const char* name;
        std::string before; // fed after "ab" in red; the update range is cleared after it
        std::string input;
        bool reversed;
        // First and last row marked for redrawing, or nullopt when the input must mark nothing.
        std::optional<std::pair<int, int>> marked;
    };
    // Rows 0 to 4, the whole height of the default screen.
    const std::optional<std::pair<int, int>> all = std::pair{0, 4};
    // The 80/132 and alternate screen cases expect a full redraw although the flag stays on,
    // because those switches replace the picture themselves. Literals such as "\x1b" "c" are split
    // because the hex escape would otherwise swallow the following digit or letter.
    const std::vector<Case> cases = {
        {"set", "", "\x1b[?5h", true, all},
        {"set while on changes nothing", "\x1b[?5h", "\x1b[?5h", true, std::nullopt},
        {"reset", "\x1b[?5h", "\x1b[?5l", false, all},
        {"reset while off changes nothing", "", "\x1b[?5l", false, std::nullopt},
        {"a full reset clears it", "\x1b[?5h", "\x1b" "c", false, all},
        {"a soft reset keeps it", "\x1b[?5h", "\x1b[!p", true, std::nullopt},
        {"the 80/132 switch keeps it", "\x1b[?5h", "\x1b[?3h", true, all},
        {"save and restore of the cursor leave it", "\x1b" "7", "\x1b[?5h\x1b" "8", true, all},
        {"the alternate screen shares it", "\x1b[?5h", "\x1b[?1049h\x1b[?1049l", true, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinyTerminal tt;
        tt.feed("\x1b[31mab\x1b[m\x1b[1;1H" + c.before);
        // Must come after the text and c.before, whose own marks would otherwise hide whether
        // c.input marked anything.
        tt.t().clearUpdateRange();
        tt.feed(c.input);
        EXPECT_EQ(tt.t().screenReverseVideo(), c.reversed);
        EXPECT_EQ(tt.t().getUpdateRange(), c.marked);
        tt.feed("\x1b[?5$p");
        // Only the last reply answers the query just fed.
        EXPECT_EQ(tt.delegate.replies.back(), c.reversed ? "\x1b[?5;1$y" : "\x1b[?5;2$y");
    }
    {
        SCOPED_TRACE("text printed meanwhile keeps its own attributes");
        TinyTerminal tt;
        // "ab" is red, "cd" follows an attribute reset, and "e" is green. "f" is printed after the
        // flag goes off and must still be green, as only SGR changes the current attribute.
        tt.feed("\x1b[31mab\x1b[?5h\x1b[mcd\x1b[32me\x1b[?5lf");
        EXPECT_EQ(tt.row(0), "abcdef");
        const Attribute red{Attribute::Color::ansi256(1), Attribute::Color::defaultColor(), CharacterStyle::none};
        const Attribute green{Attribute::Color::ansi256(2), Attribute::Color::defaultColor(), CharacterStyle::none};
        const std::vector<Attribute> expected{red, red, CharData::defaultAttribute, CharData::defaultAttribute, green,
                                              green};
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(tt.attr(x, 0), expected[static_cast<std::size_t>(x)]) << "column " << x;
        }
    }
}

} // namespace
} // namespace kolvo::term::testing
