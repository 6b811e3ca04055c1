// Window requests handed to the host, the host's own answers to reports, title reports (stripped,
// capped, and empty unless the host allows them) and the capped title stacks.
#include "ReplyFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kolvo::term::testing {
namespace {

using Kind = WindowManipulationCommand::Kind;

// Stores the window commands it is handed, in order, and gives the same preset answer to each.
// With answer left unset the host has nothing to send back; once set, its bytes stand for the
// host's reply, whatever the command was.
struct WindowDelegate : RecordingDelegate {
    std::vector<WindowManipulationCommand> commands;
    std::optional<std::vector<std::uint8_t>> answer;

    std::optional<std::vector<std::uint8_t>> windowCommand(Terminal&, const WindowManipulationCommand& command) override
    {
        commands.push_back(command);
        return answer;
    }
};

// Feeds each parameter string to a fresh terminal, so commands and log lines from one case cannot
// leak into the next.
TEST(TerminalWindow, RequestsReachTheHost)
{
    struct Case {
        std::string params;
        // Empty when the sequence must not reach the host.
        std::optional<WindowManipulationCommand> command;
    };
    // Sizes arrive height first but are handed over width first: 4;600;800 becomes 800, 600 and
    // 8;40;100 becomes 100, 40. A move keeps its order, so 3;10;20 stays 10, 20. The nullopt rows
    // include missing sub-parameters (9 and 3;10) and values outside the accepted ones (9;4, 10;3
    // and 22;3).
    const std::vector<Case> cases = {
        {"1", WindowManipulationCommand{Kind::deiconifyWindow}},
        {"2", WindowManipulationCommand{Kind::iconifyWindow}},
        {"3;10;20", WindowManipulationCommand{Kind::moveWindowTo, 10, 20}},
        {"4;600;800", WindowManipulationCommand{Kind::resizeWindowTo, 800, 600}},
        {"5", WindowManipulationCommand{Kind::bringToFront}},
        {"6", WindowManipulationCommand{Kind::sendToBack}},
        {"7", WindowManipulationCommand{Kind::refreshWindow}},
        {"8;40;100", WindowManipulationCommand{Kind::resizeTo, 100, 40}},
        {"9;0", WindowManipulationCommand{Kind::restoreMaximizedWindow}},
        {"9;1", WindowManipulationCommand{Kind::maximizeWindow}},
        {"9;2", WindowManipulationCommand{Kind::maximizeWindowVertically}},
        {"9;3", WindowManipulationCommand{Kind::maximizeWindowHorizontally}},
        {"10;0", WindowManipulationCommand{Kind::undoFullScreen}},
        {"10;1", WindowManipulationCommand{Kind::switchToFullScreen}},
        {"10;2", WindowManipulationCommand{Kind::toggleFullScreen}},
        {"15", WindowManipulationCommand{Kind::reportSizeOfScreenInPixels}},
        {"16", WindowManipulationCommand{Kind::reportCellSizeInPixels}},
        {"18", WindowManipulationCommand{Kind::reportTextAreaCharacters}},
        {"19", WindowManipulationCommand{Kind::reportScreenSizeCharacters}},
        {"9", std::nullopt},
        {"9;4", std::nullopt},
        {"3;10", std::nullopt},
        {"10;3", std::nullopt},
        {"11", std::nullopt},
        {"13", std::nullopt},
        {"14", std::nullopt},
        {"20", std::nullopt},
        {"21", std::nullopt},
        {"24", std::nullopt},
        {"22;3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        WindowDelegate delegate;
        Terminal t(delegate, smallOptions());
        t.setSilentLog(false);
        LogCapture log;
        t.feed("\x1b[" + c.params + "t");
        if (c.command) {
            // Comparing with a one-element vector also catches a request that is delivered twice.
            EXPECT_EQ(delegate.commands, std::vector<WindowManipulationCommand>{*c.command});
            EXPECT_TRUE(log.lines.empty());
        } else {
            EXPECT_TRUE(delegate.commands.empty());
            // 20 and 21 ask for the icon title and the window title. The terminal deals with these
            // itself, so they produce neither a host command nor a log line.
            const bool report = c.params == "20" || c.params == "21";
            EXPECT_EQ(log.lines.empty(), report) << c.params;
            if (!report) {
                // Searching backwards from position 0 can match only at index 0, which makes this
                // a prefix test and leaves the rest of the message free.
                EXPECT_EQ(log.lines[0].rfind("Info: Unhandled Window command: [", 0), 0u) << log.lines[0];
            }
        }
    }
}

// Five requests go out but four replies are expected: the delegate also answers the refresh
// request (7), and that answer must be dropped because nothing was asked.
TEST(TerminalWindow, HostAnswersAreSentAsTheyAre)
{
    WindowDelegate delegate;
    delegate.answer = std::vector<std::uint8_t>{'a', 'b', 'c'};
    Terminal t(delegate, smallOptions());
    t.feed("\x1b[15t\x1b[16t\x1b[18t\x1b[19t\x1b[7t");
    EXPECT_EQ(delegate.replies, (std::vector<std::string>{"abc", "abc", "abc", "abc"}));
}

// Titles go in through the setters rather than an OSC sequence, so bytes such as ESC or BEL can be
// part of a title without ending the sequence that carries it.
TEST(TerminalWindow, TitleReportsCarryNoControlsAndAreCapped)
{
    struct Case {
        std::string name;
        std::string title;
        std::string reported;
    };
    const std::string longTitle(3000, 'x');
    std::string accents;
    // Two bytes per character, 2000 bytes in all.
    for (int i = 0; i < 1000; ++i) {
        accents += "\xc3\xa9";
    }
    // Controls are removed byte by byte, not as whole sequences, so [31m survives once its ESC is
    // gone. A backslash is dropped although it is printable. In the last case the leading x shifts
    // the two-byte characters so that one straddles the limit: with a cap of 10, x and four
    // characters fill 9 bytes and the fifth is left out whole. Some literals are split because a
    // hex escape would otherwise swallow a following b or digit.
    const std::vector<Case> cases = {
        {"plain", "vim main.c", "vim main.c"},
        {"backslash", "a\\b", "ab"},
        {"escape and a sequence", "\x1b[31mred\x1b\\", "[31mred"},
        {"C0 controls", "a\rb\nc\x07", "abc"},
        {"DEL",
         "a\x7f"
         "b",
         "ab"},
        {"C1 controls written as UTF-8",
         "a\xc2\x9b"
         "1m\xc2\x9c",
         "a1m"},
        {"C1 bytes that are no UTF-8",
         "a\x9b"
         "b\x9c",
         "ab"},
        {"malformed UTF-8",
         "a\xe2\x82"
         "b",
         "ab"},
        {"non-ASCII text stays", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"capped", longTitle, std::string(Terminal::kMaxTitleLength, 'x')},
        {"capped between characters", "x" + accents, "x" + accents.substr(0, Terminal::kMaxTitleLength - 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate delegate;
        Terminal t(delegate, smallOptions());
        t.setAllowTitleReports(true);
        t.setTitle(c.title);
        t.setIconTitle(c.title);
        // ESC space G switches replies to 8-bit controls, so the third report must come after it:
        // the same title then opens with 0x9D and closes with 0x9C.
        t.feed("\x1b[21t\x1b[20t\x1b G\x1b[21t");
        EXPECT_EQ(visible(delegate.replies),
                  visible(std::vector<std::string>{"\x1b]l" + c.reported + "\x1b\\", "\x1b]L" + c.reported + "\x1b\\",
                                                   "\x9dl" + c.reported + "\x9c"}));
    }
}

// In these sequences 22 pushes and 23 pops; the second parameter selects both titles (0), the icon
// title (1) or the window title (2).
TEST(TerminalWindow, TitleStacks)
{
    TinyTerminal tt;
    tt.feed("\x1b]2;one\x07\x1b]1;i-one\x07\x1b[22;0t\x1b]2;two\x07\x1b]1;i-two\x07");
    // Drops the calls made while setting up, so the list below holds just what the pop caused.
    tt.delegate.calls.clear();
    tt.feed("\x1b[23;0t");
    EXPECT_EQ(tt.t().terminalTitle(), "one");
    EXPECT_EQ(tt.t().iconTitle(), "i-one");
    EXPECT_EQ(tt.delegate.calls, (std::vector<std::string>{"title:one", "icon:i-one"}));

    // Empty stacks: nothing changes, nothing is called.
    tt.delegate.calls.clear();
    tt.feed("\x1b[23;2t\x1b[23;1t\x1b[23;0t");
    EXPECT_TRUE(tt.delegate.calls.empty());
    EXPECT_EQ(tt.t().terminalTitle(), "one");

    // One stack at a time; a push copies the text.
    tt.feed("\x1b[22;2t\x1b]2;three\x07\x1b]1;i-three\x07\x1b[22;1t\x1b]1;i-four\x07");
    // The title stack now holds one and the icon stack i-three, while the current texts are three
    // and i-four.
    tt.delegate.calls.clear();
    tt.feed("\x1b[23;0t");
    EXPECT_EQ(tt.delegate.calls, (std::vector<std::string>{"title:one", "icon:i-three"}));

    // A title pop from an empty stack does not stop the icon pop.
    tt.feed("\x1b[22;1t\x1b]1;i-five\x07");
    // Only the icon stack has an entry here, i-three; the title stack was emptied by the previous
    // pop.
    tt.delegate.calls.clear();
    tt.feed("\x1b[23;0t");
    EXPECT_EQ(tt.delegate.calls, (std::vector<std::string>{"icon:i-three"}));

    // Neither reset touches titles or stacks.
    tt.feed("\x1b[22;0t\x1b"
            "c\x1b[!p");
    // The push before the two resets is still there, so a reset that cleared the stacks would give
    // 0.
    EXPECT_EQ(tt.t().terminalTitleStack().size(), 1u);
    EXPECT_EQ(tt.t().terminalTitle(), "one");
}

// Pushes five more entries than fit, numbered t0 upwards, so the text that comes back shows which
// end was discarded.
TEST(TerminalWindow, TitleStacksAreCapped)
{
    TinyTerminal tt;
    const std::size_t pushes = Terminal::kMaxTitleStack + 5;
    for (std::size_t i = 0; i < pushes; ++i) {
        tt.feed("\x1b]0;t" + std::to_string(i) + "\x07\x1b[22;0t");
    }
    EXPECT_EQ(tt.t().terminalTitleStack().size(), Terminal::kMaxTitleStack);
    EXPECT_EQ(tt.t().terminalIconStack().size(), Terminal::kMaxTitleStack);
    // The newest titles are kept; the oldest went.
    std::vector<std::string> popped;
    // Pops five times more than there are entries. The surplus pops find an empty stack and leave
    // the title at t5, which is why the last element equals the one at kMaxTitleStack - 1.
    for (std::size_t i = 0; i < pushes; ++i) {
        tt.feed("\x1b[23;2t");
        popped.push_back(tt.t().terminalTitle());
    }
    EXPECT_EQ(popped.front(), "t" + std::to_string(pushes - 1));
    EXPECT_EQ(popped[Terminal::kMaxTitleStack - 1], "t5");
    EXPECT_EQ(popped.back(), "t5");
}

} // namespace
} // namespace kolvo::term::testing
