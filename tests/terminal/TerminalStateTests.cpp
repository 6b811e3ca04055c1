// The terminal's state around the screen: full reset, delegate calls and replies, the dispatch
// fallbacks, redraw tracking, links, images and payload collection.
#include "TerminalFixture.h"
#include "terminal/BufferSet.h"
#include "terminal/ImageCell.h"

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

// A setting, the sequence that moves it, and its text before and after a full reset.
struct ResetRow {
    const char* name;
    std::string setup;
    std::function<std::string(TinyTerminal&)> read;
    // Read after the setup. Checking it first proves that the setup really moved the setting, so
    // that "after" cannot pass by accident.
    std::string before;
    std::string after;
};

// What ESC c restores and what it keeps.
TEST(TerminalReset, FullResetTable)
{
    // The grid is 12 by 4, which fixes the numbers: six lines on four rows push two into the
    // scroll-back, so yBase is 2, and the full region and margins read 0-3 and 0-11. In the cursor
    // row, the move on the alternate screen must not come back: the position before the reset is
    // the 1,1 from CSI 2;2H.
    const std::vector<ResetRow> restored = {
        {"screen text", "hello", [](TinyTerminal& tt) { return tt.row(0); }, "hello", ""},
        {"scroll-back", "1\n2\n3\n4\n5\n6", [](TinyTerminal& tt) { return std::to_string(tt.buffer().yBase); }, "2",
         "0"},
        {"cursor homes, also after the alternate screen was used", "\x1b[?1049h\x1b[4;6H\x1b[?1049l\x1b[2;2H",
         [](TinyTerminal& tt) { return std::to_string(tt.cursor().first) + "," + std::to_string(tt.cursor().second); },
         "1,1", "0,0"},
        {"current attribute", "\x1b[1;31m", [](TinyTerminal& tt) { return tt.t().curAttr().toSgr(); }, "0;1;31m", "0m"},
        {"scroll region", "\x1b[2;3r",
         [](TinyTerminal& tt) {
             // Both ends are zero-based and inclusive, so CSI 2;3r reads as 1-2.
             return std::to_string(tt.buffer().scrollTop) + "-" + std::to_string(tt.buffer().scrollBottom);
         },
         "1-2", "0-3"},
        {"margins and margin mode", "\x1b[?69h\x1b[3;6s",
         [](TinyTerminal& tt) {
             // The mode and the margins are joined in one text because the full reset changes
             // both, whereas a soft reset leaves the mode on.
             return yesNo(tt.t().marginMode) + std::to_string(tt.buffer().marginLeft) + "-" +
                    std::to_string(tt.buffer().marginRight);
         },
         "yes2-5", "no0-11"},
        {"origin mode", "\x1b[?6h", [](TinyTerminal& tt) { return yesNo(tt.t().originMode()); }, "yes", "no"},
        {"auto-wrap", "\x1b[?7l", [](TinyTerminal& tt) { return yesNo(tt.t().wraparound()); }, "no", "yes"},
        {"insert mode", "\x1b[4h", [](TinyTerminal& tt) { return yesNo(tt.t().insertMode()); }, "yes", "no"},
        {"line feed mode from the options", "\x1b[20l", [](TinyTerminal& tt) { return yesNo(tt.t().lineFeedMode()); },
         "no", "yes"},
        {"application cursor", "\x1b[?1h", [](TinyTerminal& tt) { return yesNo(tt.t().applicationCursor()); }, "yes",
         "no"},
        {"application keypad", "\x1b=", [](TinyTerminal& tt) { return yesNo(tt.t().applicationKeypad()); }, "yes",
         "no"},
        {"bracketed paste", "\x1b[?2004h", [](TinyTerminal& tt) { return yesNo(tt.t().bracketedPasteMode()); }, "yes",
         "no"},
        {"cursor blink", "\x1b[?12h", [](TinyTerminal& tt) { return yesNo(tt.t().cursorBlink()); }, "yes", "no"},
        {"80/132 allowed", "\x1b[?40l", [](TinyTerminal& tt) { return yesNo(tt.t().allow80To132()); }, "no", "yes"},
        {"mouse mode", "\x1b[?1000h",
         [](TinyTerminal& tt) { return yesNo(tt.t().mouseMode() == Terminal::MouseMode::vt200); }, "yes", "no"},
        {"8-bit replies", "\x1b G", [](TinyTerminal& tt) { return yesNo(tt.t().cc().send8bit); }, "yes", "no"},
        {"character set and shift", "\x1b)0\x0e",
         [](TinyTerminal& tt) { return std::to_string(tt.t().gLevel()) + yesNo(tt.t().charset() != nullptr); }, "1yes",
         "0no"},
        {"title mode flags", "\x1b[>0;1;2;3t",
         [](TinyTerminal& tt) {
             // The four flags are joined without a separator, so the result is four words run
             // together.
             return yesNo(tt.t().xtermTitleSetHex()) + yesNo(tt.t().xtermTitleQueryHex()) +
                    yesNo(tt.t().xtermTitleSetUtf()) + yesNo(tt.t().xtermTitleQueryUtf());
         },
         "yesyesyesyes", "nononono"},
        {"an open link", "\x1b]8;;http://a\x1b\\",
         [](TinyTerminal& tt) { return yesNo(tt.t().hyperLinkTracking().has_value()); }, "yes", "no"},
        {"current directory", "\x1b]7;file:///tmp\x07",
         [](TinyTerminal& tt) { return tt.t().hostCurrentDirectory().value_or("none"); }, "file:///tmp", "none"},
        {"normal screen active", "\x1b[?1049h",
         [](TinyTerminal& tt) { return yesNo(tt.t().buffers().isAlternateActive()); }, "yes", "no"},
    };
    // Each row has the same text before and after. Some of these settings sit next to ones that
    // are restored: the mouse encoding stays while the mouse mode goes back to off, and the
    // document stays while the directory is cleared. A setting moved between the two lists is a
    // change of behaviour that a host can see.
    const std::vector<ResetRow> kept = {
        {"a hidden cursor stays hidden", "\x1b[?25l", [](TinyTerminal& tt) { return yesNo(tt.t().cursorHidden()); },
         "yes", "yes"},
        {"the size", "",
         [](TinyTerminal& tt) { return std::to_string(tt.t().cols) + "x" + std::to_string(tt.t().rows); }, "12x4",
         "12x4"},
        {"the alternate screen's text", "\x1b[?47halt\x1b[?47l",
         [](TinyTerminal& tt) { return tt.text(*tt.t().buffers().alt->lines[0]); }, "alt", "alt"},
        {"focus reports", "\x1b[?1004h", [](TinyTerminal& tt) { return yesNo(tt.t().sendFocus()); }, "yes", "yes"},
        {"reverse wrap", "\x1b[?45h", [](TinyTerminal& tt) { return yesNo(tt.t().reverseWraparound()); }, "yes", "yes"},
        {"mouse encoding", "\x1b[?1006h",
         [](TinyTerminal& tt) { return yesNo(tt.t().mouseProtocol() == Terminal::MouseProtocolEncoding::sgr); }, "yes",
         "yes"},
        {"titles", "\x1b]2;win\x07\x1b]1;ico\x07",
         [](TinyTerminal& tt) { return tt.t().terminalTitle() + "/" + tt.t().iconTitle(); }, "win/ico", "win/ico"},
        {"current document", "\x1b]6;doc\x07",
         [](TinyTerminal& tt) { return tt.t().hostCurrentDocument().value_or(""); }, "doc", "doc"},
        {"default colours", "\x1b]10;#ff0000\x07\x1b]11;#0000ff\x07",
         [](TinyTerminal& tt) {
             return tt.t().foregroundColor().formatAsXcolor() + tt.t().backgroundColor().formatAsXcolor();
         },
         "rgb:ffff/0000/0000rgb:0000/0000/ffff", "rgb:ffff/0000/0000rgb:0000/0000/ffff"},
        {"the log switch", "", [](TinyTerminal& tt) { return yesNo(tt.t().silentLog()); }, "yes", "yes"},
    };
    // Both tables run through the same steps; what differs is only whether "after" repeats
    // "before".
    for (const auto* table : {&restored, &kept}) {
        for (const ResetRow& row : *table) {
            SCOPED_TRACE(row.name);
            TinyTerminal tt(12, 4);
            tt.t().resize(12, 4);
            tt.feed(row.setup);
            EXPECT_EQ(row.read(tt), row.before);
            // The literal is split because c is a hex digit, and "\x1bc" would be taken as a
            // single escape.
            tt.feed("\x1b"
                    "c");
            EXPECT_EQ(row.read(tt), row.after);
        }
    }
}

TEST(TerminalReset, ResetNotifiesTheMouseModeAndMarksEveryRow)
{
    TinyTerminal tt;
    // Clears the marks and the recorded calls, so what is compared below comes from the reset
    // alone.
    tt.t().clearUpdateRange();
    tt.delegate.calls.clear();
    tt.feed("\x1b"
            "c");
    // The list is exact: the reset restores many settings, but on a fresh terminal the mouse mode
    // is the one the delegate hears about.
    EXPECT_EQ(tt.delegate.calls, (std::vector<std::string>{"mouseModeChanged"}));
    // First and last row, both included: the fixture's default grid has five rows.
    EXPECT_EQ(tt.t().getUpdateRange(), (std::pair<int, int>{0, 4}));
    EXPECT_EQ(tt.t().changedLines(), (std::set<int>{0, 1, 2, 3, 4}));
}

TEST(TerminalSetup, SizesArePinnedToTheMinimum)
{
    // The minimum is two columns by one row, and it holds for the constructor as well as for
    // resize.
    TinyTerminal tt(0, 0);
    EXPECT_EQ(tt.t().getDims(), (std::pair<int, int>{2, 1}));
    tt.t().resize(1, 0);
    EXPECT_EQ(tt.t().getDims(), (std::pair<int, int>{2, 1}));
    // On the 2 by 1 grid, a and b fill the only row. The c wraps, which scrolls that row away, so
    // c is left alone on the screen.
    tt.feed("abc");
    EXPECT_EQ(tt.row(0), "c");
}

TEST(TerminalSetup, ResizeMarksRowsButNotForTheSameSize)
{
    TinyTerminal tt;
    tt.t().clearUpdateRange();
    // The fixture starts at 10 by 5, so this asks for the size it already has.
    tt.t().resize(10, 5);
    EXPECT_FALSE(tt.t().getUpdateRange().has_value());
    tt.t().resize(8, 3);
    // The range covers the new height, rows 0 to 2, not the five rows there were before.
    EXPECT_EQ(tt.t().getUpdateRange(), (std::pair<int, int>{0, 2}));
    EXPECT_EQ(tt.t().options.cols, 8);
    // A resize by the host is not reported back to it, whereas a change of width that the program
    // asks for through mode ?3 is.
    EXPECT_TRUE(tt.delegate.callsOf("sizeChanged").empty());
}

TEST(TerminalSetup, PaletteOfTheWrongLengthIsIgnored)
{
    TinyTerminal tt;
    const std::vector<Color> before = tt.t().ansiColors();
    // Tries one entry too few, then one too many, and then exactly 16. The accepted 16 leave the
    // palette at its full 256 entries.
    std::vector<Color> colors(15, Color(1, 2, 3));
    tt.t().installPalette(colors);
    colors.resize(17, Color(1, 2, 3));
    tt.t().installPalette(colors);
    EXPECT_EQ(tt.t().ansiColors(), before);
    colors.resize(16);
    tt.t().installPalette(colors);
    EXPECT_EQ(tt.t().ansiColors()[5], Color(1, 2, 3));
    EXPECT_EQ(tt.t().ansiColors().size(), 256u);
}

TEST(TerminalSetup, EnvironmentForChildren)
{
    const std::vector<std::string> env = Terminal::getEnvironmentVariables(nullptr);
    // An assertion that stops the test, because the next lines index the first two entries.
    ASSERT_GE(env.size(), 2u);
    EXPECT_EQ(env[0], "TERM=xterm-256color");
    EXPECT_EQ(env[1], "LANG=en_US.UTF-8");
    // The name is passed by pointer, and null selects the default terminal type checked above.
    const std::string name = "screen";
    EXPECT_EQ(Terminal::getEnvironmentVariables(&name)[0], "TERM=screen");
}

struct DelegateCase {
    const char* name;
    std::string input;
    // The whole recorded list in order, so an extra or repeated notification fails the row too.
    std::vector<std::string> calls;
};

TEST(TerminalDelegateCalls, ControlsAndOscTable)
{
    // Repeats are treated differently: hiding a hidden cursor is silent, while setting the same
    // mouse mode again notifies again. OSC 10 and OSC 11 each report twice. The short colour #00f
    // becomes f0f0, not ffff: the digit is filled up to f0 and that byte is then doubled. In OSC
    // 104 the x is read as entry 0, and the index 300 is dropped without a call. The mouse call in
    // the 132-column row comes from the full reset that mode 3 performs.
    const std::vector<DelegateCase> cases = {
        {"BEL", "\x07", {"bell"}},
        {"OSC 2 sets the title", "\x1b]2;hi\x07", {"title:hi"}},
        {"OSC 0 sets the title", "\x1b]0;h\xC3\xAF\x1b\\", {"title:h\xC3\xAF"}},
        {"OSC 2 with invalid UTF-8 sets an empty title", "\x1b]2;\xFF\x07", {"title:"}},
        {"OSC 1 sets the icon title", "\x1b]1;ic\x07", {"icon:ic"}},
        {"OSC 7", "\x1b]7;file:///x\x07", {"directory"}},
        {"OSC 6", "\x1b]6;doc\x07", {"document"}},
        {"OSC 10 reports twice",
         "\x1b]10;rgb:ffff/0000/0000\x07",
         {"foreground:rgb:ffff/0000/0000", "foreground:rgb:ffff/0000/0000"}},
        {"OSC 11", "\x1b]11;#00f\x07", {"background:rgb:0000/0000/f0f0", "background:rgb:0000/0000/f0f0"}},
        {"OSC 10 query does nothing", "\x1b]10;?\x07", {}},
        {"OSC 104 resets entries", "\x1b]104;1;x;300\x07", {"colorChanged:1", "colorChanged:0"}},
        {"OSC 104 without entries resets all", "\x1b]104\x07", {"colorChanged:all"}},
        {"OSC 1337", "\x1b]1337;File=x\x07", {"iTermContent:File=x"}},
        {"line feed", "\n\x0b\x0c", {"linefeed", "linefeed", "linefeed"}},
        {"cursor visibility", "\x1b[?25l\x1b[?25l\x1b[?25h\x1b[?25h", {"hideCursor", "showCursor"}},
        {"mouse modes notify every time",
         "\x1b[?1000h\x1b[?1000h\x1b[?1000l",
         {"mouseModeChanged", "mouseModeChanged", "mouseModeChanged"}},
        {"80/132 columns", "\x1b[?3h", {"mouseModeChanged", "sizeChanged"}},
    };
    for (const DelegateCase& c : cases) {
        SCOPED_TRACE(c.name);
        TinyTerminal tt;
        tt.delegate.calls.clear();
        tt.feed(c.input);
        EXPECT_EQ(tt.delegate.calls, c.calls);
    }
}

TEST(TerminalDelegateCalls, UntrustedHostsCannotSetDirectoryOrDocument)
{
    TinyTerminal tt;
    // A host that answers "not trusted" must see neither call, and the directory must stay unset,
    // so the check has to come before the value is stored.
    tt.delegate.trusted = false;
    tt.delegate.calls.clear();
    tt.feed("\x1b]7;file:///etc\x07\x1b]6;doc\x07");
    EXPECT_TRUE(tt.delegate.calls.empty());
    EXPECT_FALSE(tt.t().hostCurrentDirectory().has_value());
}

// A host that implements only send gets the defaults: trusted, no window replies, colours stored.
TEST(TerminalDelegateCalls, SendOnlyHostGetsTheDefaults)
{
    // Overrides send and nothing else. The object is declared before the terminal, so it is
    // destroyed after the terminal that calls it.
    struct SendOnly : TerminalDelegate {
        std::vector<std::string> replies;
        void send(Terminal&, std::span<const std::uint8_t> data) override
        {
            replies.emplace_back(data.begin(), data.end());
        }
    } host;
    Terminal terminal(host, smallOptions());
    // The second of the two adjacent BEL bytes is a real bell, since the first one ends the title.
    // Bell, title and directory all go to the default implementations here.
    terminal.feed("\x1b]7;file:///x\x07\x1b]2;t\x07\x07\x1b]10;#ff0000\x07");
    EXPECT_EQ(terminal.hostCurrentDirectory(), "file:///x");
    EXPECT_EQ(terminal.foregroundColor(), Color(0xFFFF, 0, 0));
    EXPECT_FALSE(host.windowCommand(terminal, WindowManipulationCommand{}).has_value());
    // The first colour of the pair is the foreground, read from the terminal set by OSC 10.
    EXPECT_EQ(host.getColors(terminal).first, Color(0xFFFF, 0, 0));

    terminal.sendResponse("\x1b[0n");
    // The bytes of ESC [ c, sent as a span to show that raw bytes and text reach send in the same
    // form.
    const std::uint8_t bytes[] = {0x1B, 0x5B, 0x63};
    terminal.sendResponse(std::span<const std::uint8_t>(bytes));
    // An empty response still reaches the host, as the empty string at the end of the list.
    terminal.sendResponse(std::string_view());
    EXPECT_EQ(host.replies, (std::vector<std::string>{"\x1b[0n", "\x1b[c", ""}));
}

TEST(TerminalDelegateCalls, ScrolledReportsTheViewport)
{
    TinyTerminal tt;
    // On five rows the first four line feeds only move the cursor down. The fifth and sixth each
    // scroll by one, and the reported number is the new viewport position: 1, then 2.
    tt.feed("\n\n\n\n\n\n");
    EXPECT_EQ(tt.delegate.callsOf("scrolled"), (std::vector<std::string>{"scrolled:1", "scrolled:2"}));
}

struct LogCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
};

TEST(TerminalDispatch, FallbacksLog)
{
    // Numbers in collect are character codes, so 63 is "?". An omitted parameter is logged as 0.
    // Mode ?66 is carried out and still logs a line, so a line here does not prove that the
    // sequence had no effect.
    const std::vector<LogCase> cases = {
        {"CSI without a handler", "\x1b[3w", {"Info: Unknown CSI Code (collect=[] code=w pars=[3])"}},
        {"CSI with intermediates no handler claims",
         "\x1b[?5S",
         {"Info: Unknown CSI Code (collect=[63] code=S pars=[5])"}},
        {"CSI ? u", "\x1b[?u", {"Info: Unknown CSI Code (collect=[63] code=u pars=[0])"}},
        {"ESC without a handler", "\x1bZ", {"Info: Unknown ESC Code: ESC + Z txt=[]"}},
        {"OSC without a handler", "\x1b]52;c;x\x07", {"Info: Unknown OSC code: 52"}},
        {"control without a handler", "\x01", {"Info: Unknown EXECUTE code"}},
        {"unhandled private mode", "\x1b[?4h", {"Info: Unhandled ? setMode with 4 and [63]"}},
        {"unhandled ANSI mode", "\x1b[h", {"Info: Unhandled verbatim setMode with 0 and []"}},
        {"keypad by mode 66", "\x1b[?66h", {"Info: Serial port requested application keypad."}},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        TinyTerminal tt;
        LogCapture log;
        // The same input is fed twice into the same terminal, silent first and then with the log
        // on. Since the capture must be empty after the first pass, the lines compared below
        // belong to the second.
        tt.feed(c.input);
        EXPECT_TRUE(log.lines.empty()) << "the log starts silent";
        tt.t().setSilentLog(false);
        tt.feed(c.input);
        EXPECT_EQ(log.lines, c.lines);
    }
}

TEST(TerminalDispatch, ParsingErrorsAreLoggedAndParsingGoesOn)
{
    TinyTerminal tt;
    LogCapture log;
    tt.t().setSilentLog(false);
    // A colon directly after CSI is an error. The parser gives up the sequence there and goes back
    // to plain text, so the remaining "1mok" is printed, including the 1 and the m.
    tt.feed("\x1b[:1mok");
    ASSERT_EQ(log.lines.size(), 1u);
    // rfind with position 0 tests for a prefix; the state details that follow are left open.
    EXPECT_EQ(log.lines[0].rfind("Info: Parsing error, state: ", 0), 0u);
    EXPECT_EQ(tt.row(0), "1mok");
}

TEST(TerminalRedraw, MarksAndQueries)
{
    TinyTerminal tt;
    Terminal& t = tt.t();
    EXPECT_FALSE(t.getUpdateRange().has_value());
    EXPECT_TRUE(t.changedLines().empty());

    t.updateRange(3);
    t.updateRange(1);
    // The range is the lowest and highest marked row, whatever the order of the marks. It contains
    // row 2, which was not marked, whereas changedLines holds exactly the marked rows.
    EXPECT_EQ(t.getUpdateRange(), (std::pair<int, int>{1, 3}));
    EXPECT_EQ(t.changedLines(), (std::set<int>{1, 3}));

    // A negative row does not widen the range but is still kept in the set, so a caller of
    // changedLines must be ready for it.
    t.updateRange(-1);
    EXPECT_EQ(t.getUpdateRange(), (std::pair<int, int>{1, 3}));
    EXPECT_EQ(t.changedLines(), (std::set<int>{-1, 1, 3}));

    t.clearUpdateRange();
    // The cursor starts on row 0 and the text lands on row 2. Both rows are marked, and row 1
    // between them is not.
    tt.feed("\x1b[3;1Hab");
    EXPECT_EQ(t.getUpdateRange(), (std::pair<int, int>{0, 2}));
    EXPECT_EQ(t.changedLines(), (std::set<int>{0, 2}));

    t.clearUpdateRange();
    t.updateFullScreen();
    EXPECT_EQ(t.getUpdateRange(), (std::pair<int, int>{0, 4}));
    // Equal to the plain range because nothing has scrolled yet.
    EXPECT_EQ(t.getScrollInvariantUpdateRange(), (std::pair<int, int>{0, 4}));

    // The grid is ten columns by five rows, so row 5 and column 10 are the first ones outside it.
    // These calls answer with null or no value.
    EXPECT_EQ(t.getLine(5), nullptr);
    EXPECT_EQ(t.getLine(-1), nullptr);
    EXPECT_FALSE(t.getCharData(10, 0).has_value());
    EXPECT_EQ(t.getCharacter(0, 2), U"a");
    EXPECT_EQ(t.getCursorLocation(), (std::pair<int, int>{2, 2}));
}

TEST(TerminalRedraw, ScrollInvariantLines)
{
    // Three rows and two lines of scroll-back hold five lines. Eight numbers, each ending in a
    // line feed, need nine, so four are dropped and linesTop is 4.
    TinyTerminal tt(10, 3, 2);
    for (int i = 0; i < 8; ++i) {
        tt.feed(std::to_string(i) + "\n");
    }
    Terminal& t = tt.t();
    const int top = tt.buffer().linesTop;
    EXPECT_EQ(top, 4);
    // A scroll-invariant index counts dropped lines as well: 3 is gone and gives null, while 4 is
    // the oldest line still held and reads "4".
    EXPECT_EQ(t.getScrollInvariantLine(top - 1), nullptr);
    ASSERT_NE(t.getScrollInvariantLine(top), nullptr);
    EXPECT_EQ(tt.text(*t.getScrollInvariantLine(top)), "4");
    EXPECT_EQ(t.getTopVisibleRow(), tt.buffer().yBase);
}

// Gives "none" for a cell without a payload and "other" for a payload that is not a string, such
// as an image.
std::string payloadText(TinyTerminal& tt, int col, int row)
{
    const std::any* payload = tt.cell(col, row).getPayload(tt.t().payloadRegistry);
    if (!payload) {
        return "none";
    }
    // The pointer form of any_cast returns null on a type mismatch; the reference form would
    // throw.
    const auto* text = std::any_cast<std::string>(payload);
    return text ? *text : "other";
}

TEST(TerminalLinks, OscEightMarksTheCellsItCovers)
{
    {
        SCOPED_TRACE("one row");
        TinyTerminal tt;
        tt.feed("\x1b]8;;http://x\x1b\\abc\x1b]8;;\x1b\\");
        // The link text fills columns 0 to 2, but column 3, where the cursor stands when the link
        // is closed, is marked too. The expected payload begins with ";" because the parameter
        // part of the link is empty.
        for (int col = 0; col <= 3; ++col) {
            EXPECT_EQ(payloadText(tt, col, 0), ";http://x") << col;
        }
        EXPECT_EQ(payloadText(tt, 4, 0), "none");
        EXPECT_FALSE(tt.t().hyperLinkTracking().has_value());
    }
    {
        SCOPED_TRACE("across a wrap");
        TinyTerminal tt;
        // The eight letters leave two columns, so x and y end row 0 while z and w start row 1. The
        // cursor column, 2, is marked as well, and column 3 is the first one free.
        tt.feed("abcdefgh\x1b]8;id=1;u\x07xyzw\x1b]8;;\x07");
        EXPECT_EQ(payloadText(tt, 7, 0), "none");
        EXPECT_EQ(payloadText(tt, 8, 0), "id=1;u");
        EXPECT_EQ(payloadText(tt, 9, 0), "id=1;u");
        EXPECT_EQ(payloadText(tt, 0, 1), "id=1;u");
        EXPECT_EQ(payloadText(tt, 2, 1), "id=1;u");
        EXPECT_EQ(payloadText(tt, 3, 1), "none");
    }
    {
        SCOPED_TRACE("closing without an open link does nothing");
        TinyTerminal tt;
        tt.feed("ab\x1b]8;;\x07");
        EXPECT_EQ(payloadText(tt, 0, 0), "none");
        // No payload may be registered for a close without an open link, or it would be a live
        // entry that no cell uses.
        EXPECT_EQ(tt.t().payloadRegistry.liveCount(), 0);
    }
}

TEST(TerminalLinks, CollectionReleasesOnlyPayloadsNoCellUses)
{
    TinyTerminal tt(10, 2, 0);
    tt.feed("\x1b]8;;a\x07xx\x1b]8;;\x07\r\n\x1b]8;;b\x07yy\x1b]8;;\x07");
    EXPECT_EQ(tt.t().payloadRegistry.liveCount(), 2);
    // Both rows are still on the screen, so this collection must release nothing.
    tt.t().garbageCollectPayload();
    EXPECT_EQ(tt.t().payloadRegistry.liveCount(), 2);
    // The cursor is on the last row, so the line feed scrolls: the row with link a is dropped, and
    // the row with link b becomes row 0.
    tt.feed("\r\n");
    // Without scroll-back the first link's row is gone.
    tt.t().garbageCollectPayload();
    EXPECT_EQ(tt.t().payloadRegistry.liveCount(), 1);
    // The payload of the surviving link must still be readable after the collection, not just
    // counted.
    EXPECT_EQ(payloadText(tt, 0, 0), ";b");
}

TEST(TerminalImages, ImageCellsTakeTheirWidthAndMoveToTheNextLine)
{
    TinyTerminal tt;
    auto cell = std::make_shared<ImageCell>(RgbaImage{1, 1, {255, 0, 0, 255}});
    // The size in cells is set by hand and is separate from the image's one pixel by one; the cell
    // below takes its width of 2 from here.
    cell->width = 2;
    cell->height = 1;
    tt.feed("a");
    tt.t().image(cell);
    const std::any* payload = tt.cell(1, 0).getPayload(tt.t().payloadRegistry);
    ASSERT_NE(payload, nullptr);
    // The payload is the same shared object, not a copy of the image.
    EXPECT_EQ(std::any_cast<std::shared_ptr<ImageCell>>(*payload), cell);
    EXPECT_EQ(tt.cell(1, 0).width, 2);
    EXPECT_EQ(tt.attr(1, 0), Attribute::empty);
    // After an image placed through this call, the cursor is at the start of the next row,
    // although the image began at column 1.
    EXPECT_EQ(tt.cursor(), (std::pair<int, int>{0, 1}));
    EXPECT_TRUE(tt.t().anyImages());
}

TEST(TerminalImages, SixelStringPlacesOneCell)
{
    TinyTerminal tt;
    // Colour 0 is defined as full red, and each ~ is a column of six pixels, so the image is 2
    // wide and 6 high.
    tt.feed("\x1bPq#0;2;100;0;0~~\x1b\\x");
    const std::any* payload = tt.cell(0, 0).getPayload(tt.t().payloadRegistry);
    ASSERT_NE(payload, nullptr);
    const auto image = std::any_cast<std::shared_ptr<ImageCell>>(*payload);
    EXPECT_EQ(image->image.width, 2);
    EXPECT_EQ(image->image.height, 6);
    // The image cell reads as a space and takes one column. Unlike after a direct image call, the
    // cursor stays on the row, so x follows at column 1.
    EXPECT_EQ(tt.row(0), " x");
    EXPECT_EQ(tt.cursor(), (std::pair<int, int>{2, 0}));
}

// DEC mode 3 ends in a full reset: whatever the normal buffer held (scroll-back, wrapped runs,
// the cursor) is gone and it is blank at the new width, while the alternate buffer keeps its text
// at the new width, whichever buffer was active.
TEST(TerminalModes, ColumnSwitchLeavesABlankNormalBufferAndResizesTheAlternateOne)
{
    // Checks that no line has fewer cells than the given width. A buffer without lines passes,
    // which is why the unused alternate buffer gets its own count check below.
    const auto everyLineHolds = [](Buffer& buffer, int cols) {
        for (int i = 0; i < buffer.lines.count(); ++i) {
            if (buffer.lines[i]->count() < cols) {
                return false;
            }
        }
        return true;
    };
    for (const bool altActive : {false, true}) {
        SCOPED_TRACE(altActive ? "alternate buffer active" : "normal buffer active");
        TinyTerminal tt;
        // Fifteen letters on ten columns wrap, so each pass takes two rows. Thirty passes fill the
        // scroll-back with wrapped runs that a plain change of width would have to deal with.
        for (int i = 0; i < 30; ++i) {
            tt.feed("abcdefghijklmno\r\n");
        }
        tt.feed("\x1b[3;4H");
        if (altActive) {
            // Puts text on row 1 of the alternate screen and leaves that screen active when the
            // first switch arrives.
            tt.feed("\x1b[?47h\x1b[2;1Halt text");
        }
        // Both switches run on the same terminal. The second starts from what the first left
        // behind, so the alternate text has to survive growing to 132 columns and then shrinking
        // to 80.
        for (const auto& [sequence, cols] : {std::pair{"\x1b[?3h", 132}, std::pair{"\x1b[?3l", 80}}) {
            // Skips the ESC byte, so the trace stays printable.
            SCOPED_TRACE(sequence + 1);
            tt.feed(sequence);
            const BufferSet& buffers = tt.t().buffers();
            EXPECT_EQ(tt.t().cols, cols);
            EXPECT_FALSE(buffers.isAlternateActive());
            EXPECT_EQ(buffers.normal->lines.count(), 5) << "no scroll-back is left";
            EXPECT_EQ(buffers.normal->yBase, 0);
            EXPECT_EQ(tt.screen(), (std::vector<std::string>(5, "")));
            EXPECT_EQ(tt.cursor(), (std::pair<int, int>{0, 0}));
            EXPECT_TRUE(everyLineHolds(*buffers.normal, cols));
            EXPECT_TRUE(everyLineHolds(*buffers.alt, cols));
            if (altActive) {
                EXPECT_EQ(tt.text(*buffers.alt->lines[1]), "alt text");
            } else {
                // The alternate buffer was not used in this run, and changing the width must not
                // give it any lines.
                EXPECT_EQ(buffers.alt->lines.count(), 0);
            }
        }
    }
}

} // namespace
} // namespace kolvo::term::testing
