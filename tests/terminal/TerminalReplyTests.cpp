// What the terminal answers the program, byte for byte, with 7-bit and with 8-bit introducers:
// device attributes, status reports, mode and setting requests, window reports, palette queries
// and rectangle checksums. Each reply must arrive in one send call.
#include "ReplyFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kolvo::term::testing {
namespace {

// Feeds requests to a terminal and compares the exact bytes it sends back. Most tests list their
// cases as a name, a set-up, a request and the expected replies, and hand them to expectReplies,
// which builds a new terminal for each run and converts the expectations for the 8-bit pass. The
// mode test generates its cases from a table of states. The conformance test drives the terminal
// itself, since there the set-up decides which introducers are used, and the last test checks how
// replies are divided into send calls.
struct ReplyCase {
    std::string name;
    std::string setup;
    std::string request;
    // In 7-bit form; the 8-bit run expects the same with C1 introducers.
    std::vector<std::string> replies;
    // When absent, the name from smallOptions is kept.
    std::optional<std::string> termName = std::nullopt;
    bool trusted = true;
    bool allowTitleReports = false;
};

// Runs every case twice: as set up, and with ESC SP G given after the set-up.
void expectReplies(const std::vector<ReplyCase>& cases)
{
    for (const bool eight : {false, true}) {
        for (const ReplyCase& c : cases) {
            SCOPED_TRACE(c.name + (eight ? " (8-bit)" : " (7-bit)"));
            TinyTerminal tt;
            TerminalOptions options = smallOptions();
            if (c.termName) {
                options.termName = *c.termName;
            }
            // The name is an option given at construction, so the fixture's terminal is replaced
            // by one built with the case's options. Settings made on the terminal itself, such as
            // the title permission, have to follow this line or they would be lost with the old
            // one.
            tt.terminal = std::make_unique<Terminal>(tt.delegate, options);
            tt.t().setAllowTitleReports(c.allowTitleReports);
            tt.delegate.trusted = c.trusted;
            tt.feed(c.setup);
            if (eight) {
                // Sent last, so that a full reset or another command in the set-up cannot switch
                // the introducers back.
                tt.feed("\x1b G");
            }
            // Only answers to the request are compared, not anything the set-up caused.
            tt.delegate.replies.clear();
            tt.feed(c.request);
            std::vector<std::string> expected;
            for (const std::string& reply : c.replies) {
                expected.push_back(eight ? eightBit(reply) : reply);
            }
            // Comparing whole lists also catches an extra, missing or reordered reply.
            EXPECT_EQ(visible(tt.delegate.replies), visible(expected));
        }
    }
}

TEST(TerminalReplies, DeviceAttributes)
{
    // The fifth value of a case is the terminal name. The primary reply depends on it, the
    // secondary one does not.
    expectReplies({
        {"DA as rxvt-unicode", "", "\x1b[c", {"\x1b[?1;2c"}, "rxvt-unicode-256color"},
        {"DA2 0, whatever the name", "", "\x1b[>0c", {"\x1b[>61;20;1c"}, "linux"},
        {"DA3 is not answered", "", "\x1b[=c", {}},
    });
}

TEST(TerminalReplies, StatusReportsAndCursorPosition)
{
    // With the region at rows 2 to 4 and margins at columns 3 to 8, origin mode has 3 rows and 6
    // columns, so a move to 99 in both directions reports 3;6. In the last case the second report,
    // after origin mode is reset, must be 1;1 as an absolute position; a cursor left at the
    // region's corner would report 2;3.
    expectReplies({
        {"origin mode counts from the region",
         "\x1b[2;4r\x1b[?6h\x1b[2;3H",
         "\x1b[6n\x1b[?6n",
         {"\x1b[2;3R", "\x1b[?2;3;1R"}},
        {"origin mode, first region row", "\x1b[2;4r\x1b[?6h\x1b[H", "\x1b[6n", {"\x1b[1;1R"}},
        {"origin mode with the cursor above the region",
         "\x1b[3;4r\x1b[H\x1b[?6h",
         "\x1b[6n\x1b[?6n",
         {"\x1b[1;1R", "\x1b[?1;1;1R"}},
        {"origin and margin mode count from the left margin",
         "\x1b[?69h\x1b[3;8s\x1b[?6h\x1b[1;2H",
         "\x1b[6n\x1b[?6n",
         {"\x1b[1;2R", "\x1b[?1;2;1R"}},
        {"margins without origin mode are absolute", "\x1b[?69h\x1b[3;8s\x1b[1;5H", "\x1b[6n", {"\x1b[1;5R"}},
        // Mended: HPA and VPA count from the margins in origin mode, as CUP does, and stay inside.
        {"HPA in origin mode counts from the left margin",
         "\x1b[2;4r\x1b[?69h\x1b[3;8s\x1b[?6h\x1b[2`",
         "\x1b[6n",
         {"\x1b[1;2R"}},
        {"VPA in origin mode counts from the top margin",
         "\x1b[2;4r\x1b[?69h\x1b[3;8s\x1b[?6h\x1b[2`\x1b[2d",
         "\x1b[6n",
         {"\x1b[2;2R"}},
        {"HPA and VPA in origin mode stay inside the margins",
         "\x1b[2;4r\x1b[?69h\x1b[3;8s\x1b[?6h\x1b[99`\x1b[99d",
         "\x1b[6n",
         {"\x1b[3;6R"}},
        // Mended: setting origin mode homes the cursor to the region's top-left.
        {"origin mode homes the cursor",
         "\x1b[2;4r\x1b[?69h\x1b[3;8s\x1b[5;9H\x1b[?6h",
         "\x1b[6n\x1b[?6l\x1b[6n",
         {"\x1b[1;1R", "\x1b[1;1R"}},
    });
}

TEST(TerminalReplies, SettingRequests)
{
    // A reply starting with 1$r carries the setting, and 0$r refuses the request. The reset
    // sequence is split into two literals because c is a hexadecimal digit and would otherwise
    // become part of the \x1b escape.
    expectReplies({
        {"attribute after a full reset",
         "\x1b[1;31m\x1b"
         "c",
         "\x1bP$qm\x1b\\",
         {"\x1bP1$r0m\x1b\\"}},
        {"attribute", "\x1b[1;4;31;42m", "\x1bP$qm\x1b\\", {"\x1bP1$r0;1;4;31;42m\x1b\\"}},
        {"margins", "", "\x1bP$qs\x1b\\", {"\x1bP1$r1;10s\x1b\\"}},
        {"cursor style 0 is the blinking block", "\x1b[6 q\x1b[0 q", "\x1bP$q q\x1b\\", {"\x1bP1$r1 q\x1b\\"}},
        {"request that is not ASCII", "", "\x1bP$q\xc3\xa9\x1b\\", {"\x1bP0$r\x1b\\"}},
        {"cancelled request is not answered", "", "\x1bP$qm\x18", {}},
        {"empty request", "", "\x1bP$q\x1b\\", {"\x1bP0$r\x1b\\"}},
    });
}

// The level set with DECSCL reports with the introducers it chose.
TEST(TerminalReplies, ConformanceLevelAndIntroducers)
{
    struct Case {
        std::string setLevel;
        // Written out in full, because the introducers are part of what is tested.
        std::string reply;
    };
    // A second parameter of 1 selects 7-bit replies; 0 and 2 select 8-bit ones, and both are
    // reported as 0. Without it the current form stays, as the 62 case after ESC SP G shows. Level
    // 61 goes back to 7-bit whatever the parameter and is reported without one. Level 99 is
    // reported as 65.
    const std::vector<Case> cases = {
        {"", "\x1bP1$r65;1\"p\x1b\\"},
        {"\x1b G", "\x90"
                   "1$r65;0\"p\x9c"},
        {"\x1b[61\"p", "\x1bP1$r61\"p\x1b\\"},
        {"\x1b[64\"p", "\x1bP1$r64;1\"p\x1b\\"},
        {"\x1b[62\"p", "\x1bP1$r62;1\"p\x1b\\"},
        {"\x1b[62;1\"p", "\x1bP1$r62;1\"p\x1b\\"},
        {"\x1b[63;2\"p", "\x90"
                         "1$r63;0\"p\x9c"},
        {"\x1b[65;0\"p", "\x90"
                         "1$r65;0\"p\x9c"},
        {"\x1b G\x1b[61;0\"p", "\x1bP1$r61\"p\x1b\\"},
        {"\x1b G\x1b[62\"p", "\x90"
                             "1$r62;0\"p\x9c"},
        {"\x1b[99\"p", "\x1bP1$r65;1\"p\x1b\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.setLevel));
        TinyTerminal tt;
        tt.feed(c.setLevel);
        tt.feed("\x1bP$q\"p\x1b\\");
        EXPECT_EQ(visible(tt.delegate.replies), visible(std::vector<std::string>{c.reply}));
    }
}

// Every mode the terminal knows, as it starts, after set and after reset.
TEST(TerminalReplies, ModeRequests)
{
    struct Case {
        std::string mode; // "?1" or "4"
        // The states are those of the DECRQM reply: 0 not recognized, 1 set, 2 reset.
        int initial;
        int afterSet;
        int afterReset;
    };
    // A mode with 0 in all three columns must stay unrecognized even after a program tries to set
    // it.
    const std::vector<Case> cases = {
        {"4", 2, 1, 2},     {"20", 1, 1, 2},    {"3", 0, 0, 0},     {"?1", 2, 1, 2},    {"?2", 0, 0, 0},
        {"?3", 2, 1, 2},    {"?5", 2, 1, 2},    {"?6", 2, 1, 2},    {"?7", 1, 1, 2},    {"?9", 2, 1, 2},
        {"?12", 2, 1, 2},   {"?25", 1, 1, 2},   {"?40", 1, 1, 2},   {"?41", 0, 0, 0},   {"?45", 2, 1, 2},
        {"?47", 2, 1, 2},   {"?63", 0, 0, 0},   {"?66", 2, 1, 2},   {"?69", 2, 1, 2},   {"?95", 0, 0, 0},
        {"?1000", 2, 1, 2}, {"?1002", 2, 1, 2}, {"?1003", 2, 1, 2}, {"?1004", 2, 1, 2}, {"?1005", 2, 1, 2},
        {"?1006", 2, 1, 2}, {"?1015", 2, 1, 2}, {"?1034", 0, 0, 0}, {"?1047", 2, 1, 2}, {"?1048", 0, 0, 0},
        {"?1049", 2, 1, 2}, {"?2004", 2, 1, 2}, {"?4", 0, 0, 0},    {"?1001", 0, 0, 0},
    };
    std::vector<ReplyCase> replies;
    for (const Case& c : cases) {
        const std::string ask = "\x1b[" + c.mode + "$p";
        const std::string set = "\x1b[" + c.mode + "h";
        const std::string reset = "\x1b[" + c.mode + "l";
        const auto reply = [&c](int state) { return "\x1b[" + c.mode + ";" + std::to_string(state) + "$y"; };
        replies.push_back({c.mode + " initially", "", ask, {reply(c.initial)}});
        replies.push_back({c.mode + " set", set, ask, {reply(c.afterSet)}});
        // The mode is set first, so that the reset has something to undo even for modes that start
        // reset. For ?1 the three expected states are 2, 1 and 2.
        replies.push_back({c.mode + " reset", set + reset, ask, {reply(c.afterReset)}});
    }
    expectReplies(replies);
}

// Title reports the host allows, in both forms (the host's leave is tested with the window
// operations).
TEST(TerminalReplies, AllowedTitleReports)
{
    // The last three values are the terminal name, the trusted flag and the title permission. The
    // backslash inside the first title has no ESC before it, so it must neither end the title nor
    // be converted in the 8-bit run.
    expectReplies({
        {"window title", "\x1b]2;a\\b\x07", "\x1b[21t", {"\x1b]lab\x1b\\"}, std::nullopt, true, true},
        {"icon title", "\x1b]1;icon\x07", "\x1b[20t", {"\x1b]Licon\x1b\\"}, std::nullopt, true, true},
    });
}

TEST(TerminalReplies, PaletteQueries)
{
    // Entry 196 is 180 past the start of the colour cube at 16, and 180 = 5 * 36, which is full
    // red with no green or blue. Replies use 16 bits a channel, so ff becomes ffff. Pairs are
    // handled in order, so a query sees a colour set earlier in the same command.
    expectReplies({
        {"a cube entry", "", "\x1b]4;196;?\x1b\\", {"\x1b]4;196;rgb:ffff/0000/0000\x1b\\"}},
        {"after a set", "\x1b]4;1;#00ff00\x07", "\x1b]4;1;?\x07", {"\x1b]4;1;rgb:0000/ffff/0000\x1b\\"}},
        {"set and query in one command",
         "",
         "\x1b]4;3;rgb:1111/2222/3333;3;?\x07",
         {"\x1b]4;3;rgb:1111/2222/3333\x1b\\"}},
        {"index past the palette", "", "\x1b]4;256;?\x07", {}},
        {"index past the palette ends the command", "", "\x1b]4;300;?;1;?\x07", {}},
    });
}

TEST(TerminalReplies, RectangleChecksums)
{
    // The sum is over character codes, in hexadecimal: A and B give 41 + 42 = 83, and fifty blank
    // cells give 50 * 20h = 640h. The letter e with a combining acute gives 65 + 301 = 366. Four
    // digits are a minimum width, not a limit, as the last case shows.
    expectReplies({
        {"a blank cell counts as a space", "", "\x1b[1;1;1;1;1;1*y", {"\x1bP1!~0020\x1b\\"}},
        {"the whole screen", "", "\x1b[2;1;1*y", {"\x1bP2!~0640\x1b\\"}},
        {"empty rectangle", "AB", "\x1b[4;1;1;1;0;2*y", {"\x1bP4!~0000\x1b\\"}},
        {"attributes do not count", "\x1b[1;31mA\x1b[0mB", "\x1b[5;1;1;1;1;2*y", {"\x1bP5!~0083\x1b\\"}},
        {"a composed character adds each scalar", "e\xcc\x81", "\x1b[6;1;1;1;1;1*y", {"\x1bP6!~0366\x1b\\"}},
        {"origin mode counts from the region",
         "\x1b[2;1HAB\x1b[2;4r\x1b[?6h",
         "\x1b[7;1;1;1;1;2*y",
         {"\x1bP7!~0083\x1b\\"}},
        {"more than four digits", "\x1b[2;1H\xf0\x9f\x98\x80", "\x1b[8;1;2;1;2;1*y", {"\x1bP8!~1f600\x1b\\"}},
    });
}

TEST(TerminalReplies, EachReplyIsOneSendCall)
{
    TinyTerminal tt;
    tt.feed("\x1b[6n\x1b[c\x1bP$qr\x1b\\\x1b]4;0;?\x07");
    // Four requests in one feed must give four entries, neither joined nor split. It is an
    // assertion because the next line reads the first entry.
    ASSERT_EQ(tt.delegate.replies.size(), 4u);
    EXPECT_EQ(tt.delegate.replies[0], "\x1b[1;1R");

    // A request split over several feeds is answered once, when it ends.
    tt.delegate.replies.clear();
    // The cuts also fall between the two bytes of the terminator, so the parser has to keep its
    // state across feeds there too.
    for (const char* piece : {"\x1bP$", "q", "\"", "p", "\x1b", "\\"}) {
        tt.feed(piece);
    }
    EXPECT_EQ(tt.delegate.replies, std::vector<std::string>{"\x1bP1$r65;1\"p\x1b\\"});
}

} // namespace
} // namespace kolvo::term::testing
