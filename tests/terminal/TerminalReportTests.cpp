// Replies, byte for byte, in their 7-bit and 8-bit forms; the settings they report; window
// operations and titles; mouse reports.
#include "TerminalFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolvo::term::testing {
namespace {

// The 7-bit reply with every introducer replaced by its single-byte C1 form.
std::string eightBit(std::string reply)
{
    // Each pair holds a two-byte ESC form and the single byte that replaces it.
    const std::pair<const char*, const char*> forms[] = {
        {"\x1b[", "\x9b"}, {"\x1bP", "\x90"}, {"\x1b]", "\x9d"}, {"\x1b\\", "\x9c"}};
    for (const auto& [seven, eight] : forms) {
        for (std::size_t at = reply.find(seven); at != std::string::npos; at = reply.find(seven, at + 1)) {
            reply.replace(at, 2, eight);
        }
    }
    return reply;
}

// Unlike a plain list of expectations, a case may give its 8-bit replies separately, for answers
// whose content changes with the introducers and not just their framing.
struct ReplyCase {
    const char* name;
    std::string setup;
    std::string query;
    std::vector<std::string> replies;                                       // 7-bit form
    std::optional<std::vector<std::string>> eightBitReplies = std::nullopt; // when not the plain conversion
};

TEST(TerminalReplies, ByteExactTableInBothForms)
{
    // Parameters are checked along with the framing. The conformance report ends in 1 for 7-bit
    // and 0 for 8-bit, so converting only its introducers would leave the wrong digit, and it
    // lists its own 8-bit form. A and B sum to 83h, three blanks to 60h. A checksum request
    // without a rectangle answers 0000. Refused setting requests all give the same short reply,
    // whatever text they contained.
    const std::vector<ReplyCase> cases = {
        {"DSR 5", "", "\x1b[5n", {"\x1b[0n"}},
        {"CPR at home", "", "\x1b[6n", {"\x1b[1;1R"}},
        {"CPR", "\x1b[3;4H", "\x1b[6n", {"\x1b[3;4R"}},
        {"CPR in origin mode", "\x1b[2;4r\x1b[?6h\x1b[2;3H", "\x1b[6n", {"\x1b[2;3R"}},
        // Fault: at the pending-wrap position the last column is reported.
        {"CPR at the pending wrap", "abcdefghij", "\x1b[6n", {"\x1b[1;10R"}},
        {"DECXCPR at the pending wrap", "abcdefghij", "\x1b[?6n", {"\x1b[?1;10;1R"}},
        {"DECXCPR in origin and margin mode",
         "\x1b[?69h\x1b[3;8s\x1b[2;4r\x1b[?6h\x1b[1;2H",
         "\x1b[?6n",
         {"\x1b[?1;2;1R"}},
        {"printer status", "", "\x1b[?15n", {"\x1b[?10n"}},
        {"UDK status", "", "\x1b[?25n", {"\x1b[?21n"}},
        {"keyboard status", "", "\x1b[?26n", {"\x1b[?27;1;0;0n"}},
        {"locator status", "", "\x1b[?55n\x1b[?56n", {"\x1b[?53n", "\x1b[?57;1n"}},
        {"macro space", "", "\x1b[?62n", {"\x1b[0*{"}},
        {"memory checksum", "", "\x1b[?63;7n\x1b[?63n", {"\x1bP7!~0000\x1b\\", "\x1bP0!~0000\x1b\\"}},
        {"data integrity and multi-session", "", "\x1b[?75n\x1b[?85n", {"\x1b[?70n", "\x1b[?83n"}},
        {"unknown reports answer nothing", "", "\x1b[7n\x1b[?99n\x1b[>5n", {}},
        {"primary DA", "", "\x1b[c\x1b[0c", {"\x1b[?1;2c", "\x1b[?1;2c"}},
        {"secondary DA", "", "\x1b[>c\x1b[>0c", {"\x1b[>61;20;1c", "\x1b[>61;20;1c"}},
        {"DA with a parameter answers nothing", "", "\x1b[1c\x1b[>1c", {}},
        {"DECRQSS scroll region", "", "\x1bP$qr\x1b\\", {"\x1bP1$r1;5r\x1b\\"}},
        {"DECRQSS scroll region after DECSTBM", "\x1b[2;4r", "\x1bP$qr\x1b\\", {"\x1bP1$r2;4r\x1b\\"}},
        {"DECRQSS SGR", "\x1b[1;31;48;5;200m", "\x1bP$qm\x1b\\", {"\x1bP1$r0;1;31;48;5;200m\x1b\\"}},
        {"DECRQSS margins", "\x1b[?69h\x1b[2;7s", "\x1bP$qs\x1b\\", {"\x1bP1$r2;7s\x1b\\"}},
        {"DECRQSS DECSCA", "", "\x1bP$q\"q\x1b\\", {"\x1bP1$r\"q\x1b\\"}},
        // Fault: the real conformance level and cursor style.
        {"DECRQSS conformance",
         "",
         "\x1bP$q\"p\x1b\\",
         {"\x1bP1$r65;1\"p\x1b\\"},
         std::vector<std::string>{"\x90"
                                  "1$r65;0\"p\x9c"}},
        {"DECRQSS conformance after DECSCL 62;1",
         "\x1b[62;1\"p",
         "\x1bP$q\"p\x1b\\",
         {"\x1bP1$r62;1\"p\x1b\\"},
         std::vector<std::string>{"\x1bP1$r62;1\"p\x1b\\"}},
        {"DECRQSS conformance after DECSCL 61",
         "\x1b[61\"p",
         "\x1bP$q\"p\x1b\\",
         {"\x1bP1$r61\"p\x1b\\"},
         std::vector<std::string>{"\x1bP1$r61\"p\x1b\\"}},
        {"DECRQSS cursor style", "", "\x1bP$q q\x1b\\", {"\x1bP1$r1 q\x1b\\"}},
        {"DECRQSS cursor style after DECSCUSR", "\x1b[4 q", "\x1bP$q q\x1b\\", {"\x1bP1$r4 q\x1b\\"}},
        // Fault: an unknown request is never echoed back.
        {"DECRQSS unknown", "", "\x1bP$qx\x1b\\", {"\x1bP0$r\x1b\\"}},
        {"DECRQSS with a command in it", "", "\x1bP$q\rrm -rf ~\r\x1b\\", {"\x1bP0$r\x1b\\"}},
        {"DECRQSS too long", "", "\x1bP$q" + std::string(100, 'm') + "\x1b\\", {"\x1bP0$r\x1b\\"}},
        {"DECRQM set private mode", "", "\x1b[?25$p", {"\x1b[?25;1$y"}},
        {"DECRQM reset private mode", "", "\x1b[?1$p", {"\x1b[?1;2$y"}},
        {"DECRQM after a change",
         "\x1b[?1049h\x1b[?2004h",
         "\x1b[?1049$p\x1b[?2004$p",
         {"\x1b[?1049;1$y", "\x1b[?2004;1$y"}},
        {"DECRQM ANSI mode", "\x1b[4h", "\x1b[4$p\x1b[20$p", {"\x1b[4;1$y", "\x1b[20;1$y"}},
        {"DECRQM unknown mode", "", "\x1b[?9999$p\x1b[3$p", {"\x1b[?9999;0$y", "\x1b[3;0$y"}},
        {"OSC 4 query", "", "\x1b]4;1;?\x07", {"\x1b]4;1;rgb:9999/0000/0101\x1b\\"}},
        {"OSC 4 two queries",
         "\x1b]4;2;#ff0000\x07",
         "\x1b]4;1;?;2;?\x07",
         {"\x1b]4;1;rgb:9999/0000/0101\x1b\\", "\x1b]4;2;rgb:ffff/0000/0000\x1b\\"}},
        {"OSC 4 after a soft reset",
         "\x1b]4;2;#ff0000\x07\x1b[!p",
         "\x1b]4;2;?\x07",
         {"\x1b]4;2;rgb:0000/a6a6/0303\x1b\\"}},
        {"DECRQCRA", "AB", "\x1b[5;1;1;1;1;2*y", {"\x1bP5!~0083\x1b\\"}},
        {"DECRQCRA over blanks", "", "\x1b[5;1;1;1;1;3*y", {"\x1bP5!~0060\x1b\\"}},
        {"DECRQCRA without a rectangle", "AB", "\x1b[5;1*y", {"\x1bP5!~0000\x1b\\"}},
        {"text area size", "", "\x1b[18t", {"\x1b[8;5;10t"}},
        {"screen size", "", "\x1b[19t", {"\x1b[9;5;10t"}},
        {"screen pixels", "", "\x1b[15t", {"\x1b[5;768;1024t"}},
        {"cell pixels", "", "\x1b[16t", {"\x1b[6;16;10t"}},
        // Fault: title reports answer an empty title unless the host allows them.
        {"title report", "\x1b]2;secret\x07", "\x1b[21t", {"\x1b]l\x1b\\"}},
        {"icon title report", "\x1b]1;secret\x07", "\x1b[20t", {"\x1b]L\x1b\\"}},
    };
    for (const bool eight : {false, true}) {
        for (const ReplyCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (eight ? " (8-bit)" : " (7-bit)"));
            TinyTerminal tt;
            if (eight) {
                // Sent before the set-up, so a set-up that changes the conformance level can still
                // return the terminal to 7-bit. That is why the two DECSCL cases expect 7-bit
                // replies in this pass too.
                tt.feed("\x1b G");
            }
            tt.feed(c.setup);
            // Drops whatever the set-up caused, so that only the query's answers are compared.
            tt.delegate.replies.clear();
            tt.feed(c.query);
            std::vector<std::string> expected = c.replies;
            if (eight) {
                // An explicit list replaces the converted one entirely; it is not passed through
                // eightBit again.
                if (c.eightBitReplies) {
                    expected = *c.eightBitReplies;
                } else {
                    for (std::string& reply : expected) {
                        reply = eightBit(reply);
                    }
                }
            }
            EXPECT_EQ(tt.delegate.replies, expected);
        }
    }
}

// The same request gives 0083 in the table above. With an untrusted host the answer keeps its form
// and identifier but carries zeros, so the program still gets a reply and learns nothing about the
// screen.
TEST(TerminalReplies, ChecksumsNeedATrustedHost)
{
    TinyTerminal tt;
    tt.delegate.trusted = false;
    tt.feed("AB\x1b[5;1;1;1;1;2*y");
    EXPECT_EQ(tt.delegate.replies, (std::vector<std::string>{"\x1bP5!~0000\x1b\\"}));
}

TEST(TerminalReplies, TitleReportsWhenAllowed)
{
    TinyTerminal tt;
    // Permission is off by default; the table above shows that the same queries then return an
    // empty title.
    tt.t().setAllowTitleReports(true);
    tt.feed("\x1b]2;a\\b\x07\x1b]1;ic\x07\x1b[21t\x1b[20t");
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces. Replies come in the order of the queries, the window title before the icon
    // title.
    EXPECT_EQ(tt.delegate.replies, (std::vector<std::string>{"\x1b]lab\x1b\\", "\x1b]Lic\x1b\\"}));
}

TEST(TerminalReplies, DaFollowsTheTerminalName)
{
    // An empty list means that the terminal stays silent for that name.
    for (const auto& [name, reply] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"xterm-256color", {"\x1b[?1;2c"}}, {"screen", {"\x1b[?1;2c"}}, {"linux", {"\x1b[?6c"}}, {"vt100", {}}}) {
        SCOPED_TRACE(name);
        // Declared before the terminal that reports to it, so it is destroyed after it. The
        // fixture is not used because the name must be in the options when the terminal is built.
        RecordingDelegate delegate;
        TerminalOptions options = smallOptions();
        options.termName = name;
        Terminal terminal(delegate, options);
        terminal.feed("\x1b[c");
        EXPECT_EQ(delegate.replies, reply);
    }
}

TEST(TerminalSettings, SoftResetRestoresWhatItShould)
{
    TinyTerminal tt;
    // Moves each setting checked below away from its default: hidden cursor, origin and insert
    // mode, no wraparound, application cursor and keypad, a scroll region, bold red, margins, a
    // line-drawing set selected through G1, a changed palette entry and line feed mode off. The
    // cursor is placed last, so that its position can be shown to survive.
    tt.feed("text\x1b[?25l\x1b[?6h\x1b[4h\x1b[?7l\x1b[?1h\x1b=\x1b[2;3r\x1b[1;31m\x1b[?69h\x1b[2;5s\x1b)0\x0e"
            "\x1b]4;1;#00ff00\x07\x1b[20l\x1b[3;3H");
    const auto cursor = tt.cursor();
    // The set-up also notifies the host, and the final check wants only the calls made by the
    // reset.
    tt.delegate.calls.clear();
    tt.feed("\x1b[!p");
    Terminal& t = tt.t();
    EXPECT_FALSE(t.cursorHidden());
    EXPECT_FALSE(t.originMode());
    EXPECT_FALSE(t.insertMode());
    EXPECT_TRUE(t.wraparound());
    EXPECT_FALSE(t.applicationCursor());
    EXPECT_FALSE(t.applicationKeypad());
    // Region and margins are stored from 0 with both ends included, so 0 to 4 and 0 to 9 are the
    // whole screen.
    EXPECT_EQ(tt.buffer().scrollTop, 0);
    EXPECT_EQ(tt.buffer().scrollBottom, 4);
    EXPECT_EQ(tt.buffer().marginLeft, 0);
    EXPECT_EQ(tt.buffer().marginRight, 9);
    EXPECT_TRUE(t.marginMode) << "margin mode itself is kept";
    EXPECT_EQ(t.curAttr(), CharData::defaultAttribute);
    // The set-up had designated the line-drawing set as G1 and shifted to it; null shows that this
    // selection is gone.
    EXPECT_EQ(t.charset(), nullptr);
    EXPECT_TRUE(t.lineFeedMode()) << "from the options";
    EXPECT_EQ(t.ansiColors(), t.defaultAnsiColors());
    // A soft reset leaves the text and the cursor position alone.
    EXPECT_EQ(tt.row(0), "text");
    EXPECT_EQ(tt.cursor(), cursor);
    // The list is complete and ordered: one palette notice, then the cursor shown again, and no
    // other call.
    EXPECT_EQ(tt.delegate.calls, (std::vector<std::string>{"colorChanged:all", "showCursor"}));
}

TEST(TerminalSettings, ConformanceLevelAndCursorStyle)
{
    TinyTerminal tt;
    Terminal& t = tt.t();
    // Asks for 8-bit replies with the 0, but level 61 does not allow them, so the flag stays
    // false.
    tt.feed("\x1b[61;0\"p");
    EXPECT_EQ(t.conformance(), Terminal::TerminalConformance::vt100);
    EXPECT_FALSE(t.cc().send8bit);
    tt.feed("\x1b[63;2\"p");
    EXPECT_EQ(t.conformance(), Terminal::TerminalConformance::vt300);
    EXPECT_TRUE(t.cc().send8bit);
    tt.feed("\x1b[62\"p");
    EXPECT_TRUE(t.cc().send8bit) << "without a second parameter the introducers stay";
    tt.feed("\x1b[62;1\"p");
    EXPECT_FALSE(t.cc().send8bit);
    // An unknown level falls back to the highest one, as 65 would select.
    tt.feed("\x1b[99\"p");
    EXPECT_EQ(t.conformance(), Terminal::TerminalConformance::vt500);

    tt.delegate.calls.clear();
    // Only the first command changes anything. The second repeats the style, 7 is not a known
    // style, and the last lacks the space before q, which makes it a different command.
    tt.feed("\x1b[2 q\x1b[2 q\x1b[7 q\x1b[3q");
    EXPECT_EQ(t.cursorStyle(), CursorStyle::steadyBlock);
    // A missing parameter and 0 both mean the blinking block, so the second of these causes no
    // call.
    tt.feed("\x1b[ q\x1b[0 q\x1b[6 q");
    EXPECT_EQ(t.cursorStyle(), CursorStyle::steadyBar);
    // The reported number is the style's value, one less than the parameter that selects it: 2
    // gives 1, 6 gives 5. Three calls for seven commands show that the host hears only of real
    // changes.
    EXPECT_EQ(tt.delegate.callsOf("cursorStyle"),
              (std::vector<std::string>{"cursorStyle:1", "cursorStyle:0", "cursorStyle:5"}));
}

TEST(TerminalWindowOps, CommandsReachTheHost)
{
    // A host that keeps every command and returns whatever the test puts in answer. While that is
    // empty, the host supplies no reply of its own.
    struct WindowHost : RecordingDelegate {
        std::vector<WindowManipulationCommand> commands;
        std::optional<std::vector<std::uint8_t>> answer;
        std::optional<std::vector<std::uint8_t>> windowCommand(Terminal&,
                                                               const WindowManipulationCommand& command) override
        {
            commands.push_back(command);
            return answer;
        }
    } host;
    using K = WindowManipulationCommand::Kind;
    Terminal terminal(host, smallOptions());
    terminal.feed("\x1b[1t\x1b[2t\x1b[3;10;20t\x1b[4;600;800t\x1b[5t\x1b[6t\x1b[7t\x1b[8;40;100t\x1b[9;1t\x1b[10;2t");
    // Sizes arrive with the height first and are handed over with the width first: 4;600;800
    // becomes 800, 600 and 8;40;100 becomes 100, 40. The window position keeps its order.
    EXPECT_EQ(host.commands, (std::vector<WindowManipulationCommand>{
                                 {K::deiconifyWindow},
                                 {K::iconifyWindow},
                                 {K::moveWindowTo, 10, 20},
                                 {K::resizeWindowTo, 800, 600},
                                 {K::bringToFront},
                                 {K::sendToBack},
                                 {K::refreshWindow},
                                 {K::resizeTo, 100, 40},
                                 {K::maximizeWindow},
                                 {K::toggleFullScreen},
                             }));
    // Commands that only act on the window must not send anything to the program.
    EXPECT_TRUE(host.replies.empty());

    // Once the host answers, its bytes go out exactly as given, in place of the terminal's own
    // size report.
    host.answer = std::vector<std::uint8_t>{'a', 'b', 'c'};
    terminal.feed("\x1b[15t");
    EXPECT_EQ(host.replies, (std::vector<std::string>{"abc"}));

    LogCapture log;
    // Log lines are needed for the next check, so silencing is turned off first.
    terminal.setSilentLog(false);
    // The first two lack parameters they need: 9 has no mode and 3 has no second coordinate. Such
    // commands are logged with the parameters they had.
    terminal.feed("\x1b[9t\x1b[3;10t\x1b[14t");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Info: Unhandled Window command: [9]",
                                                   "Info: Unhandled Window command: [3, 10]",
                                                   "Info: Unhandled Window command: [14]"}));
}

TEST(TerminalWindowOps, TitleStacks)
{
    TinyTerminal tt;
    // Pushes both titles with 22;0 and then changes them, so that a pop has something to restore.
    tt.feed("\x1b]2;one\x07\x1b]1;icon\x07\x1b[22;0t\x1b]2;two\x07\x1b]1;other\x07");
    tt.delegate.calls.clear();
    tt.feed("\x1b[23;0t");
    EXPECT_EQ(tt.t().terminalTitle(), "one");
    EXPECT_EQ(tt.t().iconTitle(), "icon");
    // Popping both stacks tells the host of each title, the window title first.
    EXPECT_EQ(tt.delegate.calls, (std::vector<std::string>{"title:one", "icon:icon"}));

    tt.delegate.calls.clear();
    tt.feed("\x1b[23;2t");
    EXPECT_TRUE(tt.delegate.calls.empty()) << "an empty stack pops nothing";

    // Fault: the stacks are capped; the oldest entries go.
    for (int i = 0; i < 100; ++i) {
        // Sets a new title and pushes it, so entry i holds the letter t and the number i.
        tt.feed("\x1b]2;t" + std::to_string(i) + "\x07\x1b[22;2t");
    }
    // This holds only while the limit is at most 100; a higher limit needs more rounds in the
    // loop. It is an assertion because front and back must not be read from an empty stack.
    ASSERT_EQ(tt.t().terminalTitleStack().size(), Terminal::kMaxTitleStack);
    EXPECT_EQ(tt.t().terminalTitleStack().back(), "t99");
    // With the newest entry t99 kept, the oldest survivor is 100 minus the limit.
    EXPECT_EQ(tt.t().terminalTitleStack().front(), "t" + std::to_string(100 - Terminal::kMaxTitleStack));
}

// Fault: titles reach the host without control characters and cut to a bounded length.
TEST(TerminalWindowOps, TitlesAreCleanedAndCapped)
{
    TinyTerminal tt;
    // Covers a C0 control, DEL and a C1 control in its two-byte UTF-8 form. The literals are split
    // because b, c and d are hexadecimal digits and would be taken into the escape before them.
    // The accented letter shares the two-byte form but is printable and must stay.
    tt.feed("\x1b]2;a\x01"
            "b\x7f"
            "c\xc2\x9b"
            "d\xc3\xa9\x07");
    EXPECT_EQ(tt.t().terminalTitle(), "abcd\xc3\xa9");
    tt.feed("\x1b]2;" + std::string(5000, 'x') + "\xc3\xa9\x07");
    // The limit counts bytes, not characters.
    EXPECT_EQ(tt.t().terminalTitle().size(), Terminal::kMaxTitleLength);
    // The two bytes of the last letter would fill the limit and pass it by one. Cutting at the
    // limit would keep half a character, so the whole letter must go and the title ends one byte
    // short.
    std::string cut = "\x1b]2;" + std::string(Terminal::kMaxTitleLength - 1, 'x') + "\xc3\xa9\x07";
    tt.feed(cut);
    EXPECT_EQ(tt.t().terminalTitle(), std::string(Terminal::kMaxTitleLength - 1, 'x')) << "cut on a character boundary";
}

TEST(TerminalMouse, ButtonCodes)
{
    struct Case {
        const char* mode;
        int button;
        bool release;
        bool shift;
        bool meta;
        bool control;
        int code;
    };
    // The code is a base plus 4 for Shift, 8 for Meta and 16 for Control: button 1 with Shift and
    // Control is 1 + 4 + 16 = 21. A release has base 3, so with Shift it is 7. Wheel buttons 4 and
    // 5 start at 64 and 65. Mode 9 leaves the modifiers out, and buttons 0 and 7 give 0.
    const std::vector<Case> cases = {
        {"\x1b[?9h", 1, false, true, false, true, 1},       {"\x1b[?1000h", 1, false, true, false, true, 21},
        {"\x1b[?1000h", 2, false, false, true, false, 10},  {"\x1b[?1002h", 3, false, false, false, false, 0},
        {"\x1b[?1003h", 4, false, false, false, false, 64}, {"\x1b[?1003h", 5, false, true, false, false, 69},
        {"\x1b[?1000h", 1, true, true, false, false, 7},    {"\x1b[?9h", 2, true, true, true, true, 3},
        {"\x1b[?1000h", 0, false, false, false, false, 0},  {"\x1b[?1000h", 7, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        // Adding 2 skips ESC and the bracket, so the label holds only printable text.
        SCOPED_TRACE(std::string(c.mode + 2) + " button " + std::to_string(c.button));
        TinyTerminal tt;
        tt.feed(c.mode);
        EXPECT_EQ(tt.t().encodeButton(c.button, c.release, c.shift, c.meta, c.control), c.code);
    }
}

// What the view does for one event: the button code for the mode, then the report.
TEST(TerminalMouse, ModesTimesEncodings)
{
    struct Case {
        const char* mode;
        const char* encoding;
        std::vector<std::string> pressReleaseMotion; // button 1 with Shift and Control, at 2, 3
    };
    // The byte form adds 32 to the code and 33 to the zero-based position: code 21 at 2, 3 is 35h
    // 23h 24h. Motion adds another 32, giving 55h. Encoding 1006 sends plain decimals and marks a
    // release with a final m, clearing the low two bits, so 23 becomes 20. Encoding 1015 uses
    // decimals but keeps the 32, hence 53, 55 and 85.
    const std::vector<Case> cases = {
        {"\x1b[?9h", "", {"\x1b[M\x21\x23\x24", "\x1b[M\x23\x23\x24", "\x1b[M\x41\x23\x24"}},
        {"\x1b[?1000h", "", {"\x1b[M\x35\x23\x24", "\x1b[M\x37\x23\x24", "\x1b[M\x55\x23\x24"}},
        {"\x1b[?1002h", "\x1b[?1006h", {"\x1b[<21;3;4M", "\x1b[<20;3;4m", "\x1b[<53;3;4M"}},
        {"\x1b[?1003h", "\x1b[?1015h", {"\x1b[53;3;4M", "\x1b[55;3;4M", "\x1b[85;3;4M"}},
        {"\x1b[?9h", "\x1b[?1006h", {"\x1b[<1;3;4M", "\x1b[<0;3;4m", "\x1b[<33;3;4M"}},
        {"\x1b[?1000h", "\x1b[?1005h", {"\x1b[M\x35\x23\x24", "\x1b[M\x37\x23\x24", "\x1b[M\x55\x23\x24"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode + 2) + " " + (*c.encoding ? c.encoding + 2 : "x10"));
        TinyTerminal tt;
        tt.feed(std::string(c.mode) + c.encoding);
        Terminal& t = tt.t();
        t.sendEvent(t.encodeButton(1, false, true, false, true), 2, 3);
        t.sendEvent(t.encodeButton(1, true, true, false, true), 2, 3);
        // Motion takes the code of a press; sendMotion adds the motion bit itself.
        t.sendMotion(t.encodeButton(1, false, true, false, true), 2, 3);
        EXPECT_EQ(tt.delegate.replies, c.pressReleaseMotion);
    }
}

TEST(TerminalMouse, EncodingsAtTheEdgesOfTheirRange)
{
    struct Case {
        const char* encoding;
        int flags;
        int x;
        int y;
        bool motion;
        std::vector<std::string> reports;
    };
    // In the byte form 222 + 33 = 255 is the last position that fits. With 1005 the value is UTF-8
    // of at most two bytes: 95 + 33 = 128 is the first to need two, and 2014 + 33 = 2047 is the
    // last allowed, so 2015 sends nothing. Encodings 1006 and 1015 use decimals and carry
    // positions in the thousands.
    const std::vector<Case> cases = {
        {"", 0, 0, 0, false, {"\x1b[M\x20\x21\x21"}},
        {"", 3, 9, 4, false, {"\x1b[M\x23\x2a\x25"}},
        {"", 0, 222, 222, false, {"\x1b[M\x20\xff\xff"}},
        // Fault: a position the encoding cannot carry is dropped.
        {"", 0, 223, 0, false, {}},
        {"", 0, 0, 223, false, {}},
        {"", 0, -1, 0, false, {}},
        {"", 0, 0, 0, true, {"\x1b[M\x40\x21\x21"}},
        // 127 is one byte in UTF-8, not the overlong C1 BF.
        {"\x1b[?1005h", 0, 94, 0, false, {"\x1b[M\x20\x7f\x21"}},
        {"\x1b[?1005h", 0, 95, 0, false, {"\x1b[M\x20\xc2\x80\x21"}},
        {"\x1b[?1005h", 0, 93, 0, false, {"\x1b[M\x20\x7e\x21"}},
        {"\x1b[?1005h", 0, 2014, 5, false, {"\x1b[M\x20\xdf\xbf\x26"}},
        {"\x1b[?1005h", 0, 2015, 5, false, {}},
        {"\x1b[?1005h", 0, 3000, 5, false, {}},
        {"\x1b[?1006h", 0, 0, 0, false, {"\x1b[<0;1;1M"}},
        {"\x1b[?1006h", 3, 9, 4, false, {"\x1b[<0;10;5m"}},
        // Motion with no button held is 35 with the final M, not a release.
        {"\x1b[?1006h", 3, 9, 4, true, {"\x1b[<35;10;5M"}},
        {"\x1b[?1006h", 16 | 64, 5000, 6000, false, {"\x1b[<80;5001;6001M"}},
        {"\x1b[?1015h", 0, 4, 2, false, {"\x1b[32;5;3M"}},
        {"\x1b[?1015h", 0, 4000, 2, true, {"\x1b[64;4001;3M"}},
    };
    for (const bool eight : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(*c.encoding ? c.encoding + 2 : "x10") + " at " + std::to_string(c.x) + "," +
                         std::to_string(c.y) + (eight ? " 8-bit" : ""));
            TinyTerminal tt;
            // No tracking mode is enabled, since the send functions are called directly; only the
            // encoding matters here.
            tt.feed(c.encoding);
            if (eight) {
                tt.feed("\x1b G");
            }
            if (c.motion) {
                tt.t().sendMotion(c.flags, c.x, c.y);
            } else {
                tt.t().sendEvent(c.flags, c.x, c.y);
            }
            std::vector<std::string> expected = c.reports;
            if (eight) {
                for (std::string& reply : expected) {
                    // Only the introducer changes. Position bytes are at least 21h, so none can be
                    // mistaken for ESC, and a dropped report stays an empty list in both passes.
                    reply = eightBit(reply);
                }
            }
            EXPECT_EQ(tt.delegate.replies, expected);
        }
    }
}

} // namespace
} // namespace kolvo::term::testing
