// Mouse reports: the button code in every mouse mode, and the bytes of each encoding for
// presses, releases and motion, with modifiers, at the edges of each encoding's range. A report
// an encoding cannot carry is dropped, never sent for another position.
#include "ReplyFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <tuple>
#include <vector>

namespace kolvo::term::testing {
namespace {

// Checks mouse reporting from the bottom up: first the button code, then the bytes sent for a code
// and position, then reportMouseEvent, which also decides whether the mode reports the event at
// all. A case selects the mouse mode, and where needed the encoding, by escape sequence, triggers
// one event and compares the collected replies. The mode has to be set before the code is
// computed, because encodeButton depends on it. The last tests push codes, positions and the UTF-8
// helper past their limits.
struct ButtonCase {
    std::string mode; // the DEC private mode that selects the mouse mode
    int button;
    bool release, shift, meta, control;
    int code;
};

// Buttons 1 and 2 keep their number, 3 gives 0, 4 and 5 give 64 and 65, and other numbers give 0.
// In mode 1000 and above a release gives 3, and shift, meta and control add 4, 8 and 16. So
// releasing button 1 with all three is 3 + 28 = 31, and button 5 with all three is 65 + 28 = 93.
TEST(TerminalMouse, ButtonCodes)
{
    const std::vector<ButtonCase> cases = {
        {"9", 1, false, false, false, false, 1},    {"9", 2, false, false, false, false, 2},
        {"9", 3, false, false, false, false, 0},    {"9", 4, false, false, false, false, 64},
        {"9", 5, false, false, false, false, 65},   {"9", 0, false, false, false, false, 0},
        {"9", 7, false, false, false, false, 0},    {"1000", 1, true, true, true, true, 31},
        {"1000", 3, false, false, true, false, 8},  {"1002", 5, false, true, true, true, 93},
        {"1003", 2, false, false, false, true, 18}, {"1003", 7, true, false, false, false, 3},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE("mode " + c.mode + " button " + std::to_string(c.button));
        TinyTerminal tt;
        tt.feed("\x1b[?" + c.mode + "h");
        EXPECT_EQ(tt.t().encodeButton(c.button, c.release, c.shift, c.meta, c.control), c.code);
    }
    // With no mouse mode selected the modifiers are left out, so the code stays 1 rather than 29.
    TinyTerminal off;
    EXPECT_EQ(off.t().encodeButton(1, false, true, true, true), 1);
}

TEST(TerminalMouse, MotionIsReportedOnlyInAnyEventMode)
{
    using M = Terminal::MouseMode;
    // Both functions are static and take the mode as an argument, so no terminal is needed. Mode 9
    // is grouped with off for modifiers, which matches the bare codes expected of it in
    // ButtonCodes.
    for (const M mode : {M::off, M::x10, M::vt200, M::buttonEventTracking, M::anyEvent}) {
        EXPECT_EQ(Terminal::sendMotionEvent(mode), mode == M::anyEvent);
        EXPECT_EQ(Terminal::sendsModifiers(mode), mode != M::off && mode != M::x10);
    }
}

// hover: motion with no button held, which the view reports from the release code.
enum class Kind { press, release, motion, hover };

struct ReportCase {
    std::string name;
    std::string encoding; // "" for X10, else the DEC private mode
    std::string mouseMode;
    Kind kind;
    int button;
    bool shift, meta, control;
    // Cell position counted from 0; the reports count from 1.
    int x, y;
    std::string report; // 7-bit form; empty when nothing may be sent
};

// Does by hand what a view would do: compute the code, then pick the sender. sendMotion adds 32 to
// the code, so a hover, built from release code 3, goes out as 35, while motion with button 1 goes
// out as 33.
void sendOne(Terminal& t, const ReportCase& c)
{
    const bool release = c.kind == Kind::release || c.kind == Kind::hover;
    const int code = t.encodeButton(c.button, release, c.shift, c.meta, c.control);
    if (c.kind == Kind::motion || c.kind == Kind::hover) {
        t.sendMotion(code, c.x, c.y);
    } else {
        t.sendEvent(code, c.x, c.y);
    }
}

TEST(TerminalMouse, EncodingsTable)
{
    // For the byte encodings, button 1 at 9,4 becomes 1 + 32 = 33 "!", 9 + 33 = 42 "*" and 4 + 33
    // = 37 "%". Column 222 is the last one for X10, since 222 + 33 = 255; for UTF-8 it is 2014,
    // since 2014 + 33 = 2047. SGR puts the release in the final "m" and clears the low bits, so
    // release code 3 is sent as 0, and with shift 7 is sent as 4. A hover also contains 3 but
    // remains 35 with "M".
    const std::vector<ReportCase> cases = {
        // X10: three bytes of value + 32 / + 33.
        {"x10 press at home", "", "1000", Kind::press, 3, false, false, false, 0, 0, "\x1b[M !!"},
        {"x10 left press", "", "1000", Kind::press, 1, false, false, false, 9, 4, "\x1b[M!*%"},
        {"x10 release", "", "1000", Kind::release, 1, false, false, false, 9, 4, "\x1b[M#*%"},
        {"x10 motion", "", "1003", Kind::motion, 1, false, false, false, 2, 3, "\x1b[MA#$"},
        {"x10 motion without a button", "", "1003", Kind::hover, 0, false, false, false, 0, 0, "\x1b[MC!!"},
        {"x10 modifiers", "", "1000", Kind::press, 1, true, true, true, 0, 0, "\x1b[M=!!"},
        {"x10 modifiers ignored in mode 9", "", "9", Kind::press, 1, true, true, true, 0, 0, "\x1b[M!!!"},
        {"x10 wheel", "", "1000", Kind::press, 4, false, false, false, 0, 0, "\x1b[M`!!"},
        {"x10 last column", "", "1000", Kind::press, 3, false, false, false, 222, 222, "\x1b[M \xff\xff"},
        {"x10 column past range", "", "1000", Kind::press, 3, false, false, false, 223, 0, ""},
        {"x10 row past range", "", "1000", Kind::press, 3, false, false, false, 0, 223, ""},
        {"x10 negative", "", "1000", Kind::press, 3, false, false, false, -1, 0, ""},
        // UTF-8: the same values, written as UTF-8 up to 2047.
        {"utf8 press", "1005", "1000", Kind::press, 1, false, false, false, 9, 4, "\x1b[M!*%"},
        {"utf8 release with control", "1005", "1002", Kind::release, 1, false, false, true, 0, 0, "\x1b[M3!!"},
        {"utf8 motion", "1005", "1003", Kind::motion, 2, true, false, false, 1, 1, "\x1b[MF\"\""},
        {"utf8 column 93 is one byte", "1005", "1000", Kind::press, 3, false, false, false, 93, 0, "\x1b[M ~!"},
        {"utf8 column 94 (127) is one byte", "1005", "1000", Kind::press, 3, false, false, false, 94, 0,
         "\x1b[M \x7f!"},
        {"utf8 column 95 (128) is two bytes", "1005", "1000", Kind::press, 3, false, false, false, 95, 0,
         "\x1b[M \xc2\x80!"},
        {"utf8 last column (2047)", "1005", "1000", Kind::press, 3, false, false, false, 2014, 2014,
         "\x1b[M \xdf\xbf\xdf\xbf"},
        {"utf8 column past range", "1005", "1000", Kind::press, 3, false, false, false, 2015, 0, ""},
        {"utf8 row past range", "1005", "1000", Kind::press, 3, false, false, false, 0, 3000, ""},
        // SGR: decimal, final m for a release.
        {"sgr press at home", "1006", "1000", Kind::press, 3, false, false, false, 0, 0, "\x1b[<0;1;1M"},
        {"sgr release", "1006", "1000", Kind::release, 1, false, false, false, 9, 4, "\x1b[<0;10;5m"},
        {"sgr release with shift", "1006", "1000", Kind::release, 1, true, false, false, 9, 4, "\x1b[<4;10;5m"},
        {"sgr motion without a button", "1006", "1003", Kind::hover, 1, false, false, false, 0, 0, "\x1b[<35;1;1M"},
        {"sgr motion with a button", "1006", "1002", Kind::motion, 1, false, true, false, 0, 0, "\x1b[<41;1;1M"},
        {"sgr wheel", "1006", "1000", Kind::press, 5, false, false, true, 4, 2, "\x1b[<81;5;3M"},
        {"sgr far away", "1006", "1000", Kind::press, 1, false, false, false, 5000, 3000, "\x1b[<1;5001;3001M"},
        {"sgr negative", "1006", "1000", Kind::press, 1, false, false, false, 0, -1, ""},
        // URXVT: decimal, code + 32.
        {"urxvt press", "1015", "1000", Kind::press, 3, false, false, false, 4, 2, "\x1b[32;5;3M"},
        {"urxvt release", "1015", "1000", Kind::release, 1, false, false, false, 0, 0, "\x1b[35;1;1M"},
        {"urxvt motion with meta", "1015", "1003", Kind::motion, 1, false, true, false, 1, 0, "\x1b[73;2;1M"},
        {"urxvt motion without a button", "1015", "1003", Kind::hover, 0, false, false, false, 0, 0, "\x1b[67;1;1M"},
        {"urxvt far away", "1015", "1000", Kind::press, 1, false, false, false, 3000, 4000, "\x1b[33;3001;4001M"},
    };
    // The whole table runs twice, because the choice of 7-bit or 8-bit controls may change only
    // how the report is introduced, not which reports are dropped.
    for (const bool eight : {false, true}) {
        for (const ReportCase& c : cases) {
            SCOPED_TRACE(c.name + (eight ? " (8-bit)" : ""));
            TinyTerminal tt;
            tt.feed("\x1b[?" + c.mouseMode + "h");
            // X10 is the encoding a new terminal starts with, so it needs no sequence.
            if (!c.encoding.empty()) {
                tt.feed("\x1b[?" + c.encoding + "h");
            }
            if (eight) {
                // ESC space G asks the terminal to send 8-bit control characters in its replies.
                tt.feed("\x1b G");
            }
            sendOne(tt.t(), c);
            std::vector<std::string> expected;
            // An empty report leaves the expected list empty, so a dropped event must produce no
            // reply at all, not even an empty string.
            if (!c.report.empty()) {
                expected.push_back(eight ? eightBit(c.report) : c.report);
            }
            EXPECT_EQ(visible(tt.delegate.replies), visible(expected));
        }
    }
}

// Every mouse mode against every encoding for the four kinds of event, with reporting allowed
// and not: which events each mode reports, and their exact bytes. A left-button event at
// column 4, row 2: press 0, release 3, drag 0 + 32, motion with no button 3 + 32.
TEST(TerminalMouse, ModeEncodingEventMatrix)
{
    using K = Terminal::MouseEventKind;
    // The four byte strings are the expected output for one event each, valid whenever the mode
    // reports that event.
    struct Encoding {
        std::string name, mode;
        std::string press, release, drag, motion;
    };
    // Column 4 is "%" (4 + 33 = 37) and row 2 is "#" (35). The drag code 32 becomes "@" (64) and
    // the hover code 35 becomes "C" (67). The UTF-8 row equals the X10 row because values below
    // 128 take a single byte.
    const std::vector<Encoding> encodings = {
        {"x10", "", "\x1b[M %#", "\x1b[M#%#", "\x1b[M@%#", "\x1b[MC%#"},
        {"utf8", "1005", "\x1b[M %#", "\x1b[M#%#", "\x1b[M@%#", "\x1b[MC%#"},
        {"sgr", "1006", "\x1b[<0;5;3M", "\x1b[<0;5;3m", "\x1b[<32;5;3M", "\x1b[<35;5;3M"},
        {"urxvt", "1015", "\x1b[32;5;3M", "\x1b[35;5;3M", "\x1b[64;5;3M", "\x1b[67;5;3M"},
    };
    struct Mode {
        std::string mode;
        bool press, release, drag, motion; // reported
    };
    // Each mode reports what the one above it does and one more kind of event.
    const std::vector<Mode> modes = {
        {"9", true, false, false, false},
        {"1000", true, true, false, false},
        {"1002", true, true, true, false},
        {"1003", true, true, true, true},
    };
    for (const Encoding& e : encodings) {
        for (const Mode& m : modes) {
            // The permission is a separate argument, not part of the terminal's mode, so each
            // combination is tried with and without it.
            for (const bool allowed : {true, false}) {
                const std::vector<std::tuple<K, bool, std::string>> events = {
                    {K::press, m.press, e.press},
                    {K::release, m.release, e.release},
                    {K::drag, m.drag, e.drag},
                    {K::motion, m.motion, e.motion},
                };
                for (const auto& [kind, reported, bytes] : events) {
                    SCOPED_TRACE(e.name + " mode " + m.mode + " event " + std::to_string(int(kind)) +
                                 (allowed ? "" : " (reports not allowed)"));
                    // A new terminal for each event keeps the reply list down to what this one
                    // event sent.
                    TinyTerminal tt;
                    tt.feed("\x1b[?" + m.mode + "h");
                    if (!e.mode.empty()) {
                        tt.feed("\x1b[?" + e.mode + "h");
                    }
                    // The button argument is 0 here and gives code 0, unlike the numbering from 1
                    // that the encodeButton cases use. The three flags are shift, meta and
                    // control, followed by column and row.
                    const bool sent = tt.t().reportMouseEvent(kind, 0, false, false, false, 4, 2, allowed);
                    // The return value says whether a report went out, so it has to agree with the
                    // reply list checked below.
                    EXPECT_EQ(sent, reported && allowed);
                    std::vector<std::string> expected;
                    if (reported && allowed) {
                        expected.push_back(bytes);
                    }
                    EXPECT_EQ(visible(tt.delegate.replies), visible(expected));
                }
            }
        }
    }
    // Mode off reports nothing.
    TinyTerminal off;
    // Reports are allowed here, so the mode alone is what holds them back.
    for (const K kind : {K::press, K::release, K::drag, K::motion}) {
        EXPECT_FALSE(off.t().reportMouseEvent(kind, 0, false, false, false, 0, 0, true));
    }
    EXPECT_TRUE(off.delegate.replies.empty());
}

TEST(TerminalMouse, DragAndMotionCarryModifiers)
{
    using K = Terminal::MouseEventKind;
    TinyTerminal tt;
    tt.feed("\x1b[?1003h\x1b[?1006h");
    // Shift and control on a drag: 0 + 32 + 4 + 16 = 52.
    EXPECT_TRUE(tt.t().reportMouseEvent(K::drag, 0, true, false, true, 0, 0, true));
    // Motion starts from the no-button code: 3 + 32 + 8 for meta = 43.
    EXPECT_TRUE(tt.t().reportMouseEvent(K::motion, 0, false, true, false, 0, 0, true));
    // Button 2 keeps its number in the code: 2 + 32 = 34.
    EXPECT_TRUE(tt.t().reportMouseEvent(K::drag, 2, false, false, false, 0, 0, true));
    EXPECT_EQ(visible(tt.delegate.replies),
              visible(std::vector<std::string>{"\x1b[<52;1;1M", "\x1b[<43;1;1M", "\x1b[<34;1;1M"}));
}

// No mouse mode is selected, and sendEvent still sends: the senders check only whether the values
// fit, while reportMouseEvent checks the mode. Code 223 becomes 223 + 32 = 255, the last byte
// value; 224 would need 256, and -1 is refused. For motion the limit comes 32 earlier, so 192 is
// already too large: 192 + 32 + 32 = 256. One reply is therefore expected from four calls.
TEST(TerminalMouse, ButtonCodesPastTheByteRangeAreDropped)
{
    TinyTerminal tt;
    tt.t().sendEvent(223, 0, 0);
    tt.t().sendEvent(224, 0, 0);
    tt.t().sendEvent(-1, 0, 0);
    tt.t().sendMotion(192, 0, 0);
    EXPECT_EQ(visible(tt.delegate.replies), visible(std::vector<std::string>{"\x1b[M\xff!!"}));
}

// Values far past every range are dropped (or, in the decimal encodings, sent) without any
// arithmetic overflowing.
TEST(TerminalMouse, HugeValuesAreSafe)
{
    // The loop value is a whole sequence, not just a mode number; feeding the empty one leaves the
    // terminal on X10.
    for (const char* encoding : {"", "\x1b[?1005h"}) {
        TinyTerminal tt;
        tt.feed(encoding);
        // INT_MAX goes in turn through code, column and row, as each has its own offset added and
        // must be range-checked before that sum could overflow an int.
        tt.t().sendEvent(INT_MAX, 0, 0);
        tt.t().sendEvent(0, INT_MAX, 0);
        tt.t().sendEvent(0, 0, INT_MAX);
        tt.t().sendMotion(INT_MAX, 0, 0);
        EXPECT_TRUE(tt.delegate.replies.empty());
    }
    TinyTerminal sgr;
    sgr.feed("\x1b[?1006h");
    sgr.t().sendEvent(0, INT_MAX, INT_MAX);
    // Positions are sent counting from 1, and INT_MAX + 1 = 2147483648 no longer fits a 32-bit
    // int, so the addition must be done in a wider type.
    EXPECT_EQ(sgr.delegate.replies, std::vector<std::string>{"\x1b[<0;2147483648;2147483648M"});
}

TEST(TerminalMouse, Utf8ValueEncoding)
{
    struct Case {
        int value;
        std::string bytes;
        bool encoded;
    };
    // 127 is the last value of one byte and 128 the first of two. 2047 is the last of two, and
    // 2048 is refused because it would take three. Value 0 is a real NUL byte, so its string is
    // built with a length; a plain literal would compare as empty.
    const std::vector<Case> cases = {
        {0, std::string(1, '\0'), true}, {32, " ", true},   {127, "\x7f", true}, {128, "\xc2\x80", true},
        {2047, "\xdf\xbf", true},        {2048, "", false}, {-1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The "M" stands for a report already begun: the encoder appends to the string, and the
        // check skips this first character. For a refused value nothing may have been appended.
        std::string data = "M";
        EXPECT_EQ(Terminal::encodeMouseUtf(data, c.value), c.encoded);
        EXPECT_EQ(visible(std::string(data.begin() + 1, data.end())), visible(c.bytes));
    }
}

} // namespace
} // namespace kolvo::term::testing
