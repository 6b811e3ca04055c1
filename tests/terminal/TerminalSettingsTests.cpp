// Set and reset of every mode: what each changes, which are logged, and what a soft reset
// (DECSTR) brings back; the soft reset's other effects, the conformance level, the cursor style,
// the palette commands and the character-set shifts.
#include "ReplyFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kolvo::term::testing {
namespace {

std::string yesNo(bool value)
{
    return value ? "yes" : "no";
}

// The enumerator's value is the index, so the names must keep the order of those values, and a new
// mode needs an entry here before a row may read it.
std::string mouseName(Terminal::MouseMode mode)
{
    static const char* const kNames[] = {"off", "x10", "vt200", "button", "any"};
    return kNames[static_cast<int>(mode)];
}

// Indexes by enumerator value as mouseName does, with the same need for matching order. "x10"
// occurs in both lists: there it is a tracking mode, here the encoding a new terminal starts with.
std::string encodingName(Terminal::MouseProtocolEncoding encoding)
{
    static const char* const kNames[] = {"x10", "utf8", "sgr", "urxvt"};
    return kNames[static_cast<int>(encoding)];
}

// One mode and its effect on one setting. The setting is read as text so that booleans, enum
// names, column counts and positions can share a table; a row that reads "-" throughout checks
// only the logging.
struct ModeRow {
    std::string mode; // as written after CSI: "4", "?1"
    // Fed before the initial value is read, and again into the second terminal. It is for modes
    // whose effect shows only from a prepared state: ?2 needs designated sets to clear, and ?1048
    // a cursor away from home to save.
    std::string setup;
    std::function<std::string(TinyTerminal&)> read;
    std::string initial;
    std::string afterSet;
    std::string afterReset;
    // Compared only with whether some line was logged; the wording is not checked here.
    bool setLogs;
    bool resetLogs;
    // Read after the mode was moved off its initial value (set, or reset for the modes that
    // start set) and a soft reset followed.
    std::string afterSoftReset;
};

// Column first and zero-based, the reverse of the order in CSI H: after CSI 4;5H it gives "4,3".
std::string cursorAt(TinyTerminal& tt)
{
    return std::to_string(tt.cursor().first) + "," + std::to_string(tt.cursor().second);
}

TEST(TerminalModes, SetResetLogAndSoftResetTable)
{
    const auto never = [](TinyTerminal&) { return std::string("-"); };
    // Some rows need their numbers explained. ?3 starts at the fixture's 10 columns and goes to
    // 132 or 80, so its reset does not return to the initial value. ?1048 saves the cursor that
    // CSI 2;3H put at column 2, row 1; its reset leaves the saved position alone, so "2,1" stays
    // until a soft reset zeroes it. ?40 and ?7 both start on and are switched off before the soft
    // reset, which keeps the "no" of ?40 but turns ?7 back on.
    const std::vector<ModeRow> rows = {
        {"4", "", [](TinyTerminal& tt) { return yesNo(tt.t().insertMode()); }, "no", "yes", "no", false, false, "no"},
        {"20", "", [](TinyTerminal& tt) { return yesNo(tt.t().lineFeedMode()); }, "yes", "yes", "no", false, false,
         "yes"},
        {"3", "", never, "-", "-", "-", true, false, "-"},
        {"0", "", never, "-", "-", "-", true, false, "-"},
        {"?1", "", [](TinyTerminal& tt) { return yesNo(tt.t().applicationCursor()); }, "no", "yes", "no", false, false,
         "no"},
        {"?2", "\x1b(0\x1b)0\x1b*0\x1b+0",
         [](TinyTerminal& tt) {
             // A null map gives "-" and any other map "0", so the text tells that a set is
             // designated but not which map it holds.
             std::string s;
             for (const CharSets::Map* map : tt.t().graphicSets().g) {
                 s += map ? "0" : "-";
             }
             return s;
         },
         "0000", "----", "----", false, true, "----"},
        {"?3", "", [](TinyTerminal& tt) { return std::to_string(tt.t().cols); }, "10", "132", "80", false, false,
         "132"},
        // A soft reset leaves the screen's reverse video as it is (only a full reset clears it).
        {"?5", "", [](TinyTerminal& tt) { return yesNo(tt.t().screenReverseVideo()); }, "no", "yes", "no", false, false,
         "yes"},
        {"?6", "", [](TinyTerminal& tt) { return yesNo(tt.t().originMode()); }, "no", "yes", "no", false, false, "no"},
        {"?7", "", [](TinyTerminal& tt) { return yesNo(tt.t().wraparound()); }, "yes", "yes", "no", false, false,
         "yes"},
        {"?9", "", [](TinyTerminal& tt) { return mouseName(tt.t().mouseMode()); }, "off", "x10", "off", false, false,
         "x10"},
        {"?12", "", [](TinyTerminal& tt) { return yesNo(tt.t().cursorBlink()); }, "no", "yes", "no", false, false,
         "yes"},
        {"?25", "", [](TinyTerminal& tt) { return yesNo(!tt.t().cursorHidden()); }, "yes", "yes", "no", false, false,
         "yes"},
        {"?40", "", [](TinyTerminal& tt) { return yesNo(tt.t().allow80To132()); }, "yes", "yes", "no", false, false,
         "no"},
        {"?41", "", never, "-", "-", "-", true, false, "-"},
        {"?45", "", [](TinyTerminal& tt) { return yesNo(tt.t().reverseWraparound()); }, "no", "yes", "no", false, false,
         "no"},
        {"?47", "", [](TinyTerminal& tt) { return yesNo(tt.t().buffers().isAlternateActive()); }, "no", "yes", "no",
         false, false, "yes"},
        {"?63", "", never, "-", "-", "-", false, true, "-"},
        {"?66", "", [](TinyTerminal& tt) { return yesNo(tt.t().applicationKeypad()); }, "no", "yes", "no", true, true,
         "no"},
        {"?69", "", [](TinyTerminal& tt) { return yesNo(tt.t().marginMode); }, "no", "yes", "no", false, false, "yes"},
        {"?95", "", never, "-", "-", "-", false, false, "-"},
        {"?1000", "", [](TinyTerminal& tt) { return mouseName(tt.t().mouseMode()); }, "off", "vt200", "off", false,
         false, "vt200"},
        {"?1002", "", [](TinyTerminal& tt) { return mouseName(tt.t().mouseMode()); }, "off", "button", "off", false,
         false, "button"},
        {"?1003", "", [](TinyTerminal& tt) { return mouseName(tt.t().mouseMode()); }, "off", "any", "off", false, false,
         "any"},
        {"?1004", "", [](TinyTerminal& tt) { return yesNo(tt.t().sendFocus()); }, "no", "yes", "no", false, false,
         "yes"},
        {"?1005", "", [](TinyTerminal& tt) { return encodingName(tt.t().mouseProtocol()); }, "x10", "utf8", "x10",
         false, false, "utf8"},
        {"?1006", "", [](TinyTerminal& tt) { return encodingName(tt.t().mouseProtocol()); }, "x10", "sgr", "x10", false,
         false, "sgr"},
        {"?1015", "", [](TinyTerminal& tt) { return encodingName(tt.t().mouseProtocol()); }, "x10", "urxvt", "x10",
         false, false, "urxvt"},
        {"?1034", "", never, "-", "-", "-", false, false, "-"},
        {"?1047", "", [](TinyTerminal& tt) { return yesNo(tt.t().buffers().isAlternateActive()); }, "no", "yes", "no",
         false, false, "yes"},
        {"?1048", "\x1b[2;3H",
         [](TinyTerminal& tt) { return std::to_string(tt.buffer().savedX) + "," + std::to_string(tt.buffer().savedY); },
         "0,0", "2,1", "2,1", false, false, "0,0"},
        {"?1049", "", [](TinyTerminal& tt) { return yesNo(tt.t().buffers().isAlternateActive()); }, "no", "yes", "no",
         false, false, "yes"},
        {"?2004", "", [](TinyTerminal& tt) { return yesNo(tt.t().bracketedPasteMode()); }, "no", "yes", "no", false,
         false, "yes"},
        {"?4", "", never, "-", "-", "-", true, true, "-"},
        {"?8", "", never, "-", "-", "-", true, true, "-"},
        {"?1001", "", never, "-", "-", "-", true, true, "-"},
    };
    for (const ModeRow& row : rows) {
        SCOPED_TRACE("mode " + row.mode);
        const std::string set = "\x1b[" + row.mode + "h";
        const std::string reset = "\x1b[" + row.mode + "l";
        {
            // Each half of each row gets a new terminal, so nothing set by another mode, or by the
            // first half, can reach the check.
            TinyTerminal tt;
            // A terminal starts with its log silent; without this the rows that expect a line
            // would fail.
            tt.t().setSilentLog(false);
            tt.feed(row.setup);
            EXPECT_EQ(row.read(tt), row.initial);
            // Created after the setup was fed, so lines caused by the setup cannot count as the
            // mode's own.
            LogCapture setLog;
            tt.feed(set);
            EXPECT_EQ(row.read(tt), row.afterSet);
            EXPECT_EQ(!setLog.lines.empty(), row.setLogs) << (setLog.lines.empty() ? "" : setLog.lines[0]);
            // A separate capture keeps the lines of the set sequence out of this count. Mode 3
            // logs on set but not on reset and would fail with a shared list.
            LogCapture resetLog;
            tt.feed(reset);
            EXPECT_EQ(row.read(tt), row.afterReset);
            EXPECT_EQ(!resetLog.lines.empty(), row.resetLogs) << (resetLog.lines.empty() ? "" : resetLog.lines[0]);
        }
        {
            TinyTerminal tt;
            tt.feed(row.setup);
            // Picks the sequence that moves the mode off its initial value. ?7 starts "yes" and is
            // "yes" after a set, so the reset is sent; ?6 starts "no", so the set is sent. Sending
            // the other one would leave the soft reset nothing to undo.
            tt.feed(row.initial == row.afterSet ? reset : set);
            tt.feed("\x1b[!p");
            EXPECT_EQ(row.read(tt), row.afterSoftReset);
        }
    }
}

TEST(TerminalSoftReset, RestoresSettingsAndKeepsTheScreen)
{
    TinyTerminal tt(10, 5);
    // Moves each checked setting off its default. ESC 7 comes after the colour and the cursor
    // move, so the saved state has something to lose as well. The literals are split after \x1b
    // where the next character is a hex digit: a C++ hex escape takes every hex digit that
    // follows, so "\x1b7" would be read as one escape.
    tt.feed("hello\x1b[2;4r\x1b[?69h\x1b[3;8s\x1b[1;31m\x1b[4;5H\x1b"
            "7\x1b[?25l\x1b[4 q\x1b[62\"p"
            "\x1b]8;;http://x\x1b\\\x1b]4;1;#00ff00\x07\x1b[20l\x1b G");
    // Drops the calls made by the setup, so the last check sees only what the soft reset reports.
    tt.delegate.calls.clear();
    tt.feed("\x1b[!p");
    EXPECT_EQ(tt.row(0), "hello");
    EXPECT_EQ(cursorAt(tt), "4,3");
    // CSI 2;4r had made the region rows 1 to 3; it is back to the full five rows, 0 to 4.
    EXPECT_EQ(tt.buffer().scrollTop, 0);
    EXPECT_EQ(tt.buffer().scrollBottom, 4);
    // The mode stays on while the margins themselves, 2 to 7 after CSI 3;8s, widen to the whole
    // line of ten columns.
    EXPECT_TRUE(tt.t().marginMode);
    EXPECT_EQ(tt.buffer().marginLeft, 0);
    EXPECT_EQ(tt.buffer().marginRight, 9);
    EXPECT_EQ(tt.t().curAttr(), CharData::defaultAttribute);
    // ESC 7 had stored bold red at column 4, row 3, so these three checks show that the saved
    // cursor is cleared although the live one stays at "4,3".
    EXPECT_EQ(tt.buffer().savedAttr, CharData::defaultAttribute);
    EXPECT_EQ(tt.buffer().savedX, 0);
    EXPECT_EQ(tt.buffer().savedY, 0);
    EXPECT_FALSE(tt.t().cursorHidden());
    EXPECT_EQ(tt.t().conformance(), Terminal::TerminalConformance::vt500);
    EXPECT_FALSE(tt.t().hyperLinkTracking().has_value());
    // Undoes the OSC 4 that turned entry 1 green, and is the source of the colorChanged:all call
    // below.
    EXPECT_EQ(tt.t().ansiColors(), tt.t().defaultAnsiColors());
    // From the options, not simply off.
    EXPECT_TRUE(tt.t().lineFeedMode());
    // Kept: cursor style and 8-bit replies.
    EXPECT_EQ(tt.t().cursorStyle(), CursorStyle::steadyUnderline);
    EXPECT_TRUE(tt.t().cc().send8bit);
    // The exact list also pins the order, the palette before the cursor, and shows that no other
    // delegate call is recorded.
    EXPECT_EQ(tt.delegate.calls, (std::vector<std::string>{"colorChanged:all", "showCursor"}));
}

TEST(TerminalSoftReset, InvokesGZeroAndKeepsTheDesignations)
{
    TinyTerminal tt;
    // Leaves G0 plain and G1 with line drawing, then shifts to G1, so the first q prints as a
    // line. The soft reset goes back to G0 and the second q stays a letter. The third, after
    // another SO, is a line again, which shows that the designation of G1 survived.
    tt.feed("\x1b(0\x1b)0\x1b(B\x0e"
            "q\x1b[!pq\x0eq");
    EXPECT_EQ(tt.row(0), "─q─");
    EXPECT_EQ(tt.t().gLevel(), 1);
}

TEST(TerminalSettings, ConformanceLevels)
{
    struct Case {
        std::string sequence;
        Terminal::TerminalConformance level;
        bool send8bit;
    };
    using L = Terminal::TerminalConformance;
    // A new terminal is already at vt500, so three rows first go down to level 61; otherwise their
    // result would prove nothing. The first row switches 8-bit replies on and then asks for level
    // 61, which turns them off even with a second parameter of 0, while the same 0 with level 64
    // turns them on. The unknown level 70 and a missing level both end at vt500.
    const std::vector<Case> cases = {
        {"\x1b G\x1b[61;0\"p", L::vt100, false},
        {"\x1b[64;0\"p", L::vt400, true},
        {"\x1b[61\"p\x1b[70\"p", L::vt500, false},
        {"\x1b[61\"p\x1b[\"p", L::vt500, false},
        {"\x1b[61\"p\x1b"
         "c",
         L::vt500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.sequence));
        TinyTerminal tt;
        tt.feed(c.sequence);
        EXPECT_EQ(tt.t().conformance(), c.level);
        EXPECT_EQ(tt.t().cc().send8bit, c.send8bit);
    }
}

// Forms that share a final byte with an operation are only logged, each with its own line, and
// change nothing.
TEST(TerminalSettings, RecognisedFormsAreOnlyLogged)
{
    TinyTerminal tt;
    tt.feed("abc");
    tt.t().setSilentLog(false);
    LogCapture log;
    tt.feed("\x1b[p\x1b[>1p\x1b[?5t\x1b[1'z\x1b[1;2#{\x1b[#}");
    // An omitted parameter is logged as 0. The 63 in the third line is the character code of the
    // "?" prefix, not a parameter, and the double space in the first line is where a prefix would
    // stand.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Info: Unhandled CSI  with pars=[0]",
                             "Info: Unhandled CSI > with pars=[1]",
                             "Info: Unhandled csiT [63]",
                             "Info: TODO: Enable Locator Reporting (DECELR)",
                             "Info: CSI # { not implemented - XTPUSHSGR with [1, 2]",
                             "Info: CSI # } not implemented- XTPOPSGR with [0]",
                         }));
    EXPECT_EQ(tt.row(0), "abc");
    EXPECT_EQ(tt.t().conformance(), Terminal::TerminalConformance::vt500);
    EXPECT_TRUE(tt.delegate.replies.empty());

    // Silent while the log is off, DECELR included.
    LogCapture quiet;
    tt.t().setSilentLog(true);
    tt.feed("\x1b[1'z\x1b[p");
    EXPECT_TRUE(quiet.lines.empty());
}

TEST(TerminalPalette, SetsEntriesAndSkipsBadPairs)
{
    struct Case {
        std::string command;
        std::vector<std::string> calls;
        std::vector<std::pair<int, Color>> entries;
    };
    // Channels are 16 bits wide: the two-digit ff of a command is stored as 0xFFFF.
    const Color red{0xFFFF, 0, 0};
    const Color green{0, 0xFFFF, 0};
    const Color white{0xFFFF, 0xFFFF, 0xFFFF};
    const Color black{0, 0, 0};
    // The rows that must change nothing are compared with the built-in palette, so they fail if
    // the entry is touched at all.
    const Color base1 = Color::defaultPalette[1];
    const Color base2 = Color::defaultPalette[2];
    // A bad colour and a bad index end differently. In 1;bogus;2;#00ff00 the first pair is skipped
    // and entry 2 is still set. In 1;#ffffff;300;#000000;2;#000000 the index 300 ends the command:
    // entry 1 changes, entry 2 keeps its default. An index that is not a number reads as 0, so
    // x;#ff0000 sets entry 0.
    const std::vector<Case> cases = {
        {"1;#ff0000", {"colorChanged:1"}, {{1, red}}},
        {"300;#ffffff", {}, {{1, base1}}},
        {"1;#ffffff;300;#000000;2;#000000", {"colorChanged:1"}, {{1, white}, {2, base2}}},
        {"1;bogus;2;#00ff00", {"colorChanged:2"}, {{1, base1}, {2, green}}},
        {"5", {}, {{5, Color::defaultPalette[5]}}},
        {"1;", {}, {{1, base1}}},
        {"255;rgb:0/0/0", {"colorChanged:255"}, {{255, black}}},
        {"x;#ff0000", {"colorChanged:0"}, {{0, red}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TinyTerminal tt;
        tt.delegate.calls.clear();
        tt.feed("\x1b]4;" + c.command + "\x1b\\");
        EXPECT_EQ(tt.delegate.calls, c.calls);
        for (const auto& [index, color] : c.entries) {
            EXPECT_EQ(tt.t().ansiColors()[static_cast<std::size_t>(index)], color) << index;
        }
        EXPECT_TRUE(tt.delegate.replies.empty());
    }
}

// The shifts and designations, all on this terminal's own G0-G3.
TEST(TerminalCharsets, ShiftsAndDesignations)
{
    struct Case {
        std::string input;
        std::string printed;
        // The number of the set in use once the whole input is consumed, which need not be the one
        // the text was printed with.
        int gLevel;
    };
    // SO and SI choose G1 and G0; ESC n and ESC o choose G2 and G3. ESC ~, ESC } and ESC | have
    // the same effect here as the shifts to G1, G2 and G3. ?2h clears the designations but leaves
    // the level at 1. In the last row ESC 8 brings back the line-drawing map that was active at
    // ESC 7, yet the level stays at the 0 set by SI, so the printed text and gLevel disagree on
    // purpose.
    const std::vector<Case> cases = {
        {"\x1b(0q\x1b(Bq", "─q", 0},
        {"\x1b)0\x0eq\x0fq", "─q", 0},
        {"\x1b-0\x0eq", "─", 1},
        {"\x1b*0\x1bnq\x1b}q", "──", 2},
        {"\x1b.0\x1bnq", "─", 2},
        {"\x1b+0\x1boq\x1b|q", "──", 3},
        {"\x1b/0\x1boq", "─", 3},
        {"\x1b)0\x1b~q", "─", 1},
        {"\x1bn\x1boq", "q", 3},
        {"\x1b(0\x1b%Gq", "q", 0},
        {"\x1b(0\x1b%@q", "q", 0},
        {"\x1b)0\x0e\x1b[?2hq", "q", 1},
        {"\x1b)0\x1b"
         "c\x0eq",
         "q", 1},
        {"\x1b(A#", "£", 0},
        {"\x1b)0\x0e\x1b"
         "7\x0f\x1b"
         "8q",
         "─", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.input));
        TinyTerminal tt;
        tt.feed(c.input);
        EXPECT_EQ(tt.row(0), c.printed);
        EXPECT_EQ(tt.t().gLevel(), c.gLevel);
    }
}

TEST(TerminalCharsets, FullResetClearsEveryDesignation)
{
    TinyTerminal tt;
    // Fills each of the four sets first, so a reset that forgot one would leave a non-null pointer
    // for the loop to find.
    tt.feed("\x1b(0\x1b)0\x1b*0\x1b+0\x1b"
            "c");
    for (const CharSets::Map* map : tt.t().graphicSets().g) {
        EXPECT_EQ(map, nullptr);
    }
}

} // namespace
} // namespace kolvo::term::testing
