// A terminal without a view driven by real programs on real pseudo-terminals.
#include "terminal-view/HeadlessFixture.h"
#include "terminal-view/HeadlessTerminal.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace kolvo;
using kolvo::testing::screenText;
using kolvo::testing::spinUntil;

namespace {

const QStringList kEnv{"LANG=C.UTF-8", "PATH=/usr/bin:/bin", "TERM=xterm-color"};

// One terminal with the exit codes its callback reported. ends is declared before host because the
// callback writes to it: members are destroyed in reverse order, so the vector outlives the
// terminal.
struct Headless {
    std::vector<std::optional<int>> ends;
    HeadlessTerminal host{term::TerminalOptions::defaults(), [this](std::optional<int> code) { ends.push_back(code); }};

    term::Terminal& terminal() { return host.terminal(); }
    std::string screen() { return screenText(host.terminal()); }
    // Wants both the callback and the released descriptor, so a test goes on only when the process
    // object has let go of its child.
    bool ended() { return !ends.empty() && host.process().childfd() < 0; }
    ::testing::AssertionResult run(const QString& script)
    {
        if (const Result<void> started = host.startProcess("/bin/sh", {"-c", script}, kEnv); !started)
            return ::testing::AssertionFailure() << started.error().message.toStdString();
        if (!spinUntil([this] { return ended(); }))
            return ::testing::AssertionFailure() << "the child did not end; screen:\n" << screen();
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST(HeadlessTerminal, RepliesGoToTheChildOnlyWhileItRuns)
{
    Headless h;
    const std::string early = "dropped";
    h.terminal().sendResponse(early);
    EXPECT_EQ(h.host.process().sendCount(), 0) << "no child yet: the reply is dropped";

    // The child shows what reaches its input as hex, so nothing the terminal interprets hides it.
    ASSERT_TRUE(h.host.startProcess(
        "/bin/sh", {"-c", "stty raw -echo; printf 'ready\\r\\n'; dd bs=1 count=5 2>/dev/null | od -An -tx1"}, kEnv));
    // Once "ready" shows, stty has already switched to raw mode. Sent earlier, the five bytes
    // could sit in the line editor waiting for a newline, and dd would not get them.
    ASSERT_TRUE(spinUntil([&] { return h.screen().find("ready") != std::string::npos; })) << h.screen();
    h.terminal().sendResponse(std::string_view("hello"));
    ASSERT_TRUE(spinUntil([&] { return h.ended(); })) << h.screen();
    // These are the bytes of "hello". dd stops after exactly five, which closes the pipe and lets
    // od print.
    EXPECT_NE(h.screen().find("68 65 6c 6c 6f"), std::string::npos) << h.screen();

    h.terminal().sendResponse(early);
    // The count still stands at 1 from "hello", so neither the early nor the late reply reached
    // the process.
    EXPECT_EQ(h.host.process().sendCount(), 1) << "after the end the reply is dropped again";
}

TEST(HeadlessTerminal, ACursorPositionReportIsAnsweredThroughTheChild)
{
    Headless h;
    // The cursor is moved first, so a canned answer would not pass.
    ASSERT_TRUE(h.run("stty raw -echo; printf '\\033[3;7H\\033[6n'; dd bs=1 count=6 2>/dev/null | od -An -c"));
    // The report ESC[3;7R is six bytes long, the number dd reads before it ends; od -c shows the
    // escape as 033.
    EXPECT_NE(h.screen().find("033   [   3   ;   7   R"), std::string::npos) << h.screen();
}

TEST(HeadlessTerminal, TheDirectoryFollowsOsc7)
{
    Headless h;
    EXPECT_FALSE(h.host.dir().has_value());
    ASSERT_TRUE(h.run("printf '\\033]7;file://box/tmp/one\\007\\033]7;file://box/tmp/two\\033\\\\'"));
    // The first sequence ends with BEL and the second with ESC and a backslash. Seeing "two" means
    // the second ending was understood and the later value replaced the earlier.
    EXPECT_EQ(h.host.dir(), QString("file://box/tmp/two"));
}

TEST(HeadlessTerminal, TheChildSeesTheGridAndSixteenPixelCellsOnlyAtItsStart)
{
    // The script prints the four fields of the window size (rows, columns, pixel width, pixel
    // height), waits in read, then prints them again. The resize falls between the two prints.
    Headless h;
    // The ioctl itself, since stty does not show the pixel size.
    const QString size = "python3 -c 'import fcntl,struct,termios; "
                         "print(*struct.unpack(\"4H\", fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8))))'";
    ASSERT_TRUE(h.host.startProcess("/bin/sh", {"-c", size + "; read x; " + size}, kEnv));
    ASSERT_TRUE(spinUntil([&] { return h.screen().find("25 80 16 16") != std::string::npos; })) << h.screen();
    h.terminal().resize(100, 30);
    // The newline completes the shell's read and releases the second print.
    const uint8_t enter[] = {'\n'};
    h.host.process().send(enter);
    ASSERT_TRUE(spinUntil([&] { return h.ended(); })) << h.screen();
    const std::string screen = h.screen();
    const size_t first = screen.find("25 80 16 16");
    // Searching from first + 1 demands a second copy of the same numbers, printed after the
    // resize.
    EXPECT_NE(screen.find("25 80 16 16", first + 1), std::string::npos) << "a resize is not passed on:\n" << screen;
}

TEST(HeadlessTerminal, OnEndRunsOncePerStartAndTheScreenStays)
{
    Headless h;
    ASSERT_TRUE(h.run("printf 'last words'; exit 3"));
    // Further rounds of the event loop give a repeated callback the chance to show up before the
    // count is checked.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(h.ends.size(), 1u);
    EXPECT_EQ(h.ends[0], 3);
    EXPECT_EQ(kolvo::testing::rowText(h.terminal(), 0), "last words");

    // A program that cannot be executed also ends exactly once; a start refused while a child
    // runs ends nothing.
    ASSERT_TRUE(h.host.startProcess("/nonexistent/program", {}, kEnv));
    // No events are processed between the two starts, so the host still holds the first child and
    // refuses. The first start itself succeeded: the failed exec is reported later, as exit code
    // 127.
    EXPECT_FALSE(h.host.startProcess("/bin/true", {}, kEnv));
    ASSERT_TRUE(spinUntil([&] { return h.ends.size() == 2 && h.host.process().childfd() < 0; }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(h.ends, (std::vector<std::optional<int>>{3, 127}));
}
