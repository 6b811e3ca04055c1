// SGR: the attribute each parameter list leaves, and what a printed cell carries.
#include "TerminalFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolvo::term::testing {
namespace {

using C = Attribute::Color;
using S = CharacterStyle;

// Leaving out the background or style means "default" or "none", so a row names only what its
// sequence changes.
Attribute attribute(C fg, C bg = C::defaultColor(), S style = S::none)
{
    return Attribute{fg, bg, style};
}

const Attribute kDefault = CharData::defaultAttribute;

// The expected attribute is checked twice for each row, on the terminal and on a printed cell.
struct SgrCase {
    const char* name;
    std::string input; // one or more SGR sequences
    Attribute expected;
};

TEST(TerminalSgr, AttributeTable)
{
    // Several rows show where a parameter list is cut. In 38;7;1 only the 38 is dropped, so 7 and
    // 1 still apply as inverse and bold. In 58;2;1;2;3 the values go with the 58; read on their
    // own, they would set bold, dim and italic. In 48:5;9 the colon group ends before the 9, which
    // is therefore crossed-out and not a colour index. An incomplete 38;2;1;2 is consumed whole,
    // so its 1 and 2 do not become bold and dim.
    const std::vector<SgrCase> cases = {
        {"reset without parameters", "\x1b[1;31m\x1b[m", kDefault},
        {"reset with 0", "\x1b[1;31m\x1b[0m", kDefault},
        {"1;0 ends with the default", "\x1b[1;0m", kDefault},
        {"0;1 ends with bold", "\x1b[0;1m", attribute(C::defaultColor(), C::defaultColor(), S::bold)},
        {"every style", "\x1b[1;2;3;4;5;7;8;9m",
         attribute(C::defaultColor(), C::defaultColor(),
                   S::bold | S::dim | S::italic | S::underline | S::blink | S::inverse | S::invisible | S::crossedOut)},
        {"every style, one a sequence, and 6 changes nothing",
         "\x1b[1m\x1b[2m\x1b[3m\x1b[4m\x1b[5m\x1b[6m\x1b[7m\x1b[8m\x1b[9m",
         attribute(C::defaultColor(), C::defaultColor(),
                   S::bold | S::dim | S::italic | S::underline | S::blink | S::inverse | S::invisible | S::crossedOut)},
        {"22 clears bold and dim", "\x1b[1;2;3m\x1b[22m", attribute(C::defaultColor(), C::defaultColor(), S::italic)},
        {"23 to 29 clear their styles", "\x1b[3;4;5;7;8;9m\x1b[23;24;25;27;28;29m", kDefault},
        {"21 is ignored", "\x1b[21m", kDefault},
        {"16 colours", "\x1b[31;42m", attribute(C::ansi256(1), C::ansi256(2))},
        {"one code a sequence keeps the rest", "\x1b[1m\x1b[30m\x1b[47m",
         attribute(C::ansi256(0), C::ansi256(7), S::bold)},
        {"one code a sequence, the other ends of the ranges", "\x1b[37m\x1b[40m\x1b[38m\x1b[48m",
         attribute(C::ansi256(7), C::ansi256(0))},
        {"bright colours", "\x1b[91;107m", attribute(C::ansi256(9), C::ansi256(15))},
        {"39 and 49 restore the default colours", "\x1b[31;42m\x1b[39;49m", kDefault},
        {"256 colours", "\x1b[38;5;200;48;5;17m", attribute(C::ansi256(200), C::ansi256(17))},
        {"256 colours one a sequence", "\x1b[38;5;200m\x1b[48;5;300m", attribute(C::ansi256(200), C::ansi256(255))},
        {"48:5 without its value, then a code", "\x1b[48:5;9m",
         attribute(C::defaultColor(), C::defaultColor(), S::crossedOut)},
        {"256 colours above the range are cut", "\x1b[38;5;300m", attribute(C::ansi256(255))},
        {"38;5 without a value changes nothing", "\x1b[38;5m", kDefault},
        {"true colour", "\x1b[38;2;10;20;30m", attribute(C::trueColor(10, 20, 30))},
        // Fault: the semicolon form takes R;G;B and goes on after it.
        {"true colour then bold", "\x1b[38;2;255;0;0;1m",
         attribute(C::trueColor(255, 0, 0), C::defaultColor(), S::bold)},
        {"true colour for both", "\x1b[38;2;1;2;3;48;2;4;5;6m",
         attribute(C::trueColor(1, 2, 3), C::trueColor(4, 5, 6))},
        {"true colour one a sequence", "\x1b[38;2;1;2;3m\x1b[48;2;4;5;300m",
         attribute(C::trueColor(1, 2, 3), C::trueColor(4, 5, 255))},
        {"true colour channels are cut to 255", "\x1b[48;2;300;0;999m",
         attribute(C::defaultColor(), C::trueColor(255, 0, 255))},
        {"true colour missing blue changes nothing", "\x1b[38;2;1;2m", kDefault},
        // The colon forms come with the parser's sub-parameter marks.
        {"colon true colour with a colour space", "\x1b[38:2::10:20:30m", attribute(C::trueColor(10, 20, 30))},
        {"colon true colour with colour space 0 then bold", "\x1b[48:2:0:1:2:3;1m",
         attribute(C::defaultColor(), C::trueColor(1, 2, 3), S::bold)},
        {"colon true colour without a colour space", "\x1b[38:2:10:20:30m", attribute(C::trueColor(10, 20, 30))},
        {"colon indexed colour", "\x1b[38:5:17;4m", attribute(C::ansi256(17), C::defaultColor(), S::underline)},
        {"an unknown extended form drops the introducer", "\x1b[38;7;1m",
         attribute(C::defaultColor(), C::defaultColor(), S::inverse | S::bold)},
        {"underline colour is consumed with its values", "\x1b[58;2;1;2;3m", kDefault},
        {"colon underline colour then bold", "\x1b[58:5:3;1m",
         attribute(C::defaultColor(), C::defaultColor(), S::bold)},
        {"underline shape 4:3 is an underline, not italic", "\x1b[4:3m",
         attribute(C::defaultColor(), C::defaultColor(), S::underline)},
        {"4:0 clears the underline", "\x1b[4m\x1b[4:0m", kDefault},
        // Fault: SGR with intermediates is not applied as plain SGR.
        {"CSI > 4;2 m is not SGR", "\x1b[>4;2m", kDefault},
        {"CSI ? 1 m is not SGR", "\x1b[?1m", kDefault},
        {"an unknown value is skipped", "\x1b[6;1m", attribute(C::defaultColor(), C::defaultColor(), S::bold)},
    };
    for (const SgrCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new terminal starts from the default attribute, which rows such as "21 is ignored"
        // rely on; attributes left over from the previous row would make them fail.
        TinyTerminal tt;
        tt.feed(c.input);
        EXPECT_EQ(tt.t().curAttr(), c.expected);
        // Printing afterwards checks that the cell at column 0, row 0 receives the current
        // attribute and that writing it does not lose part of it.
        tt.feed("x");
        EXPECT_EQ(tt.attr(0, 0), c.expected);
    }
}

TEST(TerminalSgr, UnknownValuesAreLoggedOnlyWhenTheLogIsOn)
{
    TinyTerminal tt;
    LogCapture log;
    // The capture already exists here, so an empty list proves that the terminal kept silent, not
    // that the lines went unseen.
    tt.feed("\x1b[6;1m");
    EXPECT_TRUE(log.lines.empty());

    tt.t().setSilentLog(false);
    tt.feed("\x1b[6;1m\x1b[>4;2m");
    // The first line names the unknown value and then the whole list, and the valid 1 gets no line
    // of its own. The second shows that the ">" form ends in the general fallback for unknown
    // sequences: 62 is the character code of ">", and its parameters 4 and 2 are not tried as SGR
    // values.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Info: Unknown SGR attribute: 6 [6, 1]",
                                                   "Info: Unknown CSI Code (collect=[62] code=m pars=[4, 2])"}));
}

// Mended: DEC mode 5 used to replace the current attribute, so it inverted later text instead of
// the screen.
TEST(TerminalSgr, PrivateModeFiveLeavesTheCurrentAttribute)
{
    TinyTerminal tt;
    // Tests the set side from the default attribute: an inverse style added by the mode would show
    // at once.
    tt.feed("\x1b[?5h");
    EXPECT_EQ(tt.t().curAttr(), kDefault);
    // Gives the attribute a colour and a style before the mode is reset. From the default
    // attribute, a reset that cleared it would go unnoticed.
    tt.feed("\x1b[1;31m\x1b[?5l");
    EXPECT_EQ(tt.t().curAttr(), attribute(C::ansi256(1), C::defaultColor(), S::bold));
}

} // namespace
} // namespace kolvo::term::testing
