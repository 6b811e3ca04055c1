// Local programs on real pseudo-terminals.
#include "support/Spin.h"
#include "terminal-view/LocalProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace kolvo;
using kolvo::test::spinUntil;

namespace {

// Runs real child programs on pseudo-terminals and checks what reaches a recording delegate:
// output bytes, chunk sizes and exit reports. A test starts a program, then turns the event loop
// with spinUntil until a recorded fact appears, because output and exits arrive through callbacks.
// The exit report and the closing of the master descriptor are separate events, so tests that need
// the complete output or a fresh start wait for a recorded exit and for childfd() to go negative.
// The host is declared before the process that points to it, so it is destroyed after it.
class RecordingHost : public LocalProcessDelegate {
public:
    winsize size{24, 80, 0, 0};
    QByteArray data;
    std::vector<size_t> chunkSizes;
    // A list rather than a single value, so a second report for the same child shows as a wrong
    // count.
    std::vector<std::optional<int>> exits;
    qsizetype dataAtExit = -1;

    void processTerminated(LocalProcess&, std::optional<int> exitCode) override
    {
        exits.push_back(exitCode);
        // Remembers how much output had arrived when the exit was reported, so a test can tell
        // bytes that came before the report from later ones.
        dataAtExit = data.size();
    }
    void dataReceived(std::span<const uint8_t> slice) override
    {
        chunkSizes.push_back(slice.size());
        // append copies the bytes, so the record does not depend on the span staying valid after
        // the callback returns.
        data.append(reinterpret_cast<const char*>(slice.data()), qsizetype(slice.size()));
    }
    // Supplies the size the terminal has at startup; a test that wants another one sets the field
    // before calling startProcess.
    winsize getWindowSize() override { return size; }
};


int openDescriptors()
{
    // Entries here are links to files, pipes, sockets and terminals, and QDir::System is what
    // makes the listing include those that do not resolve to ordinary files. The count also takes
    // in the descriptor used for the listing itself, so compare two counts rather than reading one
    // as exact.
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

const QStringList kEnv{"LANG=C.UTF-8", "PATH=/usr/bin:/bin", "TERM=xterm-color"};

} // namespace

TEST(LocalProcess, TwentyThousandBytesArriveInOrderInBoundedChunks)
{
    RecordingHost host;
    LocalProcess process(&host);
    // A pattern of distinct lines, so order and loss both show; stty raw keeps the bytes as they are.
    ASSERT_TRUE(process.startProcess("/bin/sh",
                                     {"-c", "stty raw -echo; i=0; while [ $i -lt 2000 ]; do "
                                            "printf '%09d\\n' $i; i=$((i+1)); done"},
                                     kEnv));
    ASSERT_TRUE(process.running());
    // The exit alone is not enough: output may still be waiting in the terminal until the
    // descriptor is closed.
    ASSERT_TRUE(spinUntil([&] { return !host.exits.empty() && process.childfd() < 0; }));
    QByteArray expected;
    for (int i = 0; i < 2000; ++i)
        expected += QByteArray::number(i).rightJustified(9, '0') + "\n";
    // 2000 lines of nine digits and a newline make 20000 bytes. With the terminal's newline
    // translation left on, a line would take 11 bytes and the total would be 22000.
    EXPECT_EQ(host.data.size(), 20000);
    // Compared inside EXPECT_TRUE so that a failure does not print both 20000-byte arrays.
    EXPECT_TRUE(host.data == expected);
    for (size_t n : host.chunkSizes) {
        EXPECT_GT(n, 0u);
        EXPECT_LE(n, 8192u);
    }
    ASSERT_EQ(host.exits.size(), 1u);
    EXPECT_EQ(host.exits[0], 0);
    EXPECT_FALSE(process.running());
}

TEST(LocalProcess, TheChildSeesWindowSizeChanges)
{
    RecordingHost host;
    host.size = winsize{24, 80, 0, 0};
    LocalProcess process(&host);
    ASSERT_TRUE(process.startProcess("/bin/sh", {"-c", "stty size; read x; stty size"}, kEnv));
    // The first answer must be in before the resize, or the first stty could already report the
    // new size. The shell then blocks in read, which holds back the second stty.
    ASSERT_TRUE(spinUntil([&] { return host.data.contains("24 80"); }));
    ASSERT_TRUE(process.setWindowSize(winsize{30, 100, 0, 0}));
    const uint8_t enter[] = {'\n'};
    // The newline completes the shell's read, so the second stty runs after the resize.
    process.send(enter);
    ASSERT_TRUE(spinUntil([&] { return host.data.contains("30 100"); })) << host.data.toStdString();
    ASSERT_TRUE(spinUntil([&] { return !host.exits.empty(); }));
    EXPECT_EQ(process.total(), 1);
}

// A grid of no rows or columns, or a frame past 16 bits, reaches the child as a size it can
// use: at least 1 x 1 cells, pixels within 0 to 65535.
TEST(LocalProcess, WindowSizesAreClampedToWhatTheChildCanUse)
{
    // The arguments are rows, columns, pixel width and pixel height. Rows go from -5 up to 1,
    // columns from 70000 down to 65535, and the pixel sizes to 0 and 65535.
    const winsize clamped = PseudoTerminalHelpers::windowSize(-5, 70000, -3.5, 1e9);
    EXPECT_EQ(clamped.ws_row, 1);
    EXPECT_EQ(clamped.ws_col, 65535);
    EXPECT_EQ(clamped.ws_xpixel, 0);
    EXPECT_EQ(clamped.ws_ypixel, 65535);
    // Fractions are cut, not rounded, so 640.9 gives 640. NaN compares false with every bound, so
    // it needs its own handling and comes out as 0.
    const winsize cut = PseudoTerminalHelpers::windowSize(24, 80, 640.9, std::nan(""));
    EXPECT_EQ(cut.ws_row, 24);
    EXPECT_EQ(cut.ws_xpixel, 640);
    EXPECT_EQ(cut.ws_ypixel, 0);

    RecordingHost host;
    // The clamp must hold on both ways in: here the size the host reports at startup, below the
    // one passed to setWindowSize.
    host.size = winsize{0, 0, 0, 0};
    LocalProcess process(&host);
    ASSERT_TRUE(process.startProcess("/bin/sh", {"-c", "stty size; read x; stty size"}, kEnv));
    ASSERT_TRUE(spinUntil([&] { return host.data.contains("1 1"); })) << host.data.toStdString();
    // Rows and columns are clamped separately: the 0 becomes 1 while the 7 is kept.
    ASSERT_TRUE(process.setWindowSize(winsize{0, 7, 0, 0}));
    const uint8_t enter[] = {'\n'};
    process.send(enter);
    ASSERT_TRUE(spinUntil([&] { return host.data.contains("1 7"); })) << host.data.toStdString();
    ASSERT_TRUE(spinUntil([&] { return !host.exits.empty(); }));
}

TEST(LocalProcess, ExitCodesSignalsAndMissingPrograms)
{
    // A normal exit gives its own code and death by signal gives 128 plus the signal number, so
    // SIGKILL (9) is expected as 137.
    const struct {
        QString program;
        QStringList args;
        int code;
    } rows[] = {
        {"/bin/sh", {"-c", "exit 3"}, 3},
        {"/bin/sh", {"-c", "kill -9 $$"}, 128 + SIGKILL},
        {"/nonexistent/program", {}, 127},
    };
    for (const auto& row : rows) {
        RecordingHost host;
        LocalProcess process(&host);
        // Starting succeeds even for the missing program; the failure shows up later as exit code
        // 127.
        ASSERT_TRUE(process.startProcess(row.program, row.args, kEnv)) << row.program.toStdString();
        ASSERT_TRUE(spinUntil([&] { return !host.exits.empty() && process.childfd() < 0; }));
        // One more turn of the event loop gives a duplicate report the chance to arrive before the
        // count is checked.
        QCoreApplication::processEvents();
        ASSERT_EQ(host.exits.size(), 1u) << "exit is reported exactly once";
        EXPECT_EQ(host.exits[0], row.code) << row.program.toStdString();
    }
}

TEST(LocalProcess, WithoutAPidfdTheExitIsPolledAndReportedOnceAfterTheOutput)
{
    // The switch is static, so it acts on the class and not on one object; it is set before the
    // first process here is started.
    LocalProcess::forceExitPollingForTests(true);
    const struct {
        const char* name;
        QString program;
        QStringList args;
        int code;
        QByteArray output;
    } rows[] = {
        {"an exit code", "/bin/sh", {"-c", "echo last words; exit 3"}, 3, "last words"},
        {"a signal", "/bin/sh", {"-c", "echo last words; kill -9 $$"}, 128 + SIGKILL, "last words"},
        {"a program that cannot run", "/nonexistent/program", {}, 127, {}},
        // The background job keeps the terminal open: only the poll can tell the shell has gone.
        {"a job holding the terminal",
         "/bin/sh",
         {"-c", "trap '' HUP; sleep 10 & echo last words $!; exit 4"},
         4,
         "last words"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingHost host;
        LocalProcess process(&host);
        ASSERT_TRUE(process.startProcess(row.program, row.args, kEnv));
        // The limit is well under the ten seconds the background sleep lasts, so that row cannot
        // pass by waiting for the terminal to close.
        ASSERT_TRUE(spinUntil([&] { return !host.exits.empty(); }, 2500));
        EXPECT_EQ(host.exits[0], row.code);
        // Looks just at the bytes received before the report, which proves the output came first.
        // For the missing program the expected output is empty, and an empty array is contained in
        // anything.
        EXPECT_TRUE(host.data.left(host.dataAtExit).contains(row.output)) << host.data.toStdString();
        // The trailing space picks out the job row, which prints a process id after the words; the
        // other rows end the line there.
        const bool job = host.data.contains("last words ");
        if (job) {
            EXPECT_GE(process.childfd(), 0) << "the end of input has not come";
        }
        // Several more polling rounds, and the end of input for the quick ones: still one report.
        spinUntil([] { return false; }, 5 * LocalProcess::kExitPollMs);
        EXPECT_EQ(host.exits.size(), 1u);
        EXPECT_FALSE(process.running());
        // The sleep inherited the ignored hangup and would outlive the test, so it is killed by
        // the id it printed. The prefix is 11 bytes long: from "last words 4321" the rest parses
        // as 4321.
        if (job)
            ::kill(pid_t(host.data.mid(host.data.indexOf("last words ") + 11).trimmed().toInt()), SIGKILL);
    }
    LocalProcess::forceExitPollingForTests(false);
}

TEST(LocalProcess, TheTerminalIsTheChildsControllingTerminalAndTheMasterStaysHere)
{
    RecordingHost host;
    LocalProcess process(&host);
    // Opening /dev/tty fails for a process without a controlling terminal, so the text arriving
    // proves there is one. The exec puts sleep in the shell's place, so the watched process itself
    // dies of the signal.
    ASSERT_TRUE(process.startProcess("/bin/sh", {"-c", "echo via-tty > /dev/tty && exec sleep 30"}, kEnv));
    // With close-on-exec set, the master is not passed on to programs this process runs.
    EXPECT_TRUE(fcntl(process.childfd(), F_GETFD) & FD_CLOEXEC);
    ASSERT_TRUE(spinUntil([&] { return host.data.contains("via-tty"); })) << host.data.toStdString();
    // ^C becomes SIGINT only for the foreground group of a session's controlling terminal.
    const uint8_t interrupt[] = {0x03};
    process.send(interrupt);
    ASSERT_TRUE(spinUntil([&] { return !host.exits.empty(); }));
    EXPECT_EQ(host.exits[0], 128 + SIGINT);
}

TEST(LocalProcess, StartsAndSendsOnlyWhenTheyMakeSense)
{
    RecordingHost host;
    LocalProcess process(&host);
    const uint8_t bytes[] = {'x'};
    process.send(bytes);
    EXPECT_EQ(process.sendCount(), 0) << "a send with no child writes nothing";

    ASSERT_TRUE(process.startProcess("/bin/cat", {}, kEnv));
    const pid_t first = process.shellPid();
    EXPECT_FALSE(process.startProcess("/bin/cat", {}, kEnv)) << "a second start while one runs is refused";
    // The refused start must leave the first child untouched, so the process id is unchanged.
    EXPECT_EQ(process.shellPid(), first);
    ::kill(first, SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return !host.exits.empty() && process.childfd() < 0; }));
    ASSERT_TRUE(process.startProcess("/bin/sh", {"-c", "echo again"}, kEnv)) << "a start after the end works";
    // The first exit is still in the list, so the second run brings the count to two.
    ASSERT_TRUE(spinUntil([&] { return host.exits.size() == 2; }));
    EXPECT_TRUE(host.data.contains("again"));
}

TEST(LocalProcess, TheDefaultEnvironmentNamesTheTerminal)
{
    RecordingHost host;
    LocalProcess process(&host);
    ASSERT_TRUE(process.startProcess("/usr/bin/env"));
    ASSERT_TRUE(spinUntil([&] { return !host.exits.empty() && process.childfd() < 0; }));
    const QList<QByteArray> lines = host.data.split('\n');
    ASSERT_GE(lines.size(), 2);
    // env prints its variables in the order it received them, so the position is checked too.
    // trimmed() drops the carriage return the terminal adds before the newline.
    EXPECT_EQ(lines[0].trimmed(), "TERM=xterm-color");
    EXPECT_EQ(lines[1].trimmed(), "LANG=en_US.UTF-8");
}

TEST(LocalProcess, TheHostLogIsOffUntilAFolderIsSetThenOnePrivateFilePerStart)
{
    QTemporaryDir dir;
    RecordingHost host;
    LocalProcess process(&host);
    ASSERT_TRUE(process.startProcess("/bin/echo", {"unlogged"}, kEnv));
    ASSERT_TRUE(spinUntil([&] { return !host.exits.empty() && process.childfd() < 0; }));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    process.setHostLogging(dir.path());
    for (const char* word : {"first", "second"}) {
        // Without clearing, the wait below could be satisfied by the previous run's exit.
        host.exits.clear();
        ASSERT_TRUE(process.startProcess("/bin/echo", {word}, kEnv));
        ASSERT_TRUE(spinUntil([&] { return !host.exits.empty() && process.childfd() < 0; }));
    }
    // Numbering starts at 0 although one start came before: a start without a folder uses up no
    // number.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"log-0", "log-1"}));
    QFile log0(dir.path() + "/log-0");
    ASSERT_TRUE(log0.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log0.readAll().contains("first"));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(log0.fileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LocalProcess, AHostLogStopsAtItsCapWhileTheTerminalGetsEverything)
{
    QTemporaryDir dir;
    RecordingHost host;
    LocalProcess process(&host);
    process.setHostLogging(dir.path());
    // Not a multiple of the read size, so the cap falls inside a chunk.
    constexpr qint64 cap = 100000;
    process.setHostLogCap(cap);
    ASSERT_TRUE(process.startProcess("/bin/sh", {"-c", "stty raw -echo; seq 1 60000"}, kEnv));
    ASSERT_TRUE(spinUntil([&] { return !host.exits.empty() && process.childfd() < 0; }));
    QByteArray expected;
    for (int i = 1; i <= 60000; ++i)
        expected += QByteArray::number(i) + "\n";
    // The numbers and their newlines come to 348894 bytes, more than three times the cap, so
    // reading has to go on long after the log is full.
    EXPECT_TRUE(host.data == expected) << host.data.size() << " of " << expected.size() << " bytes";
    QFile capped(dir.path() + "/log-0");
    ASSERT_TRUE(capped.open(QIODevice::ReadOnly));
    const QByteArray logged = capped.readAll();
    EXPECT_EQ(logged.size(), cap);
    EXPECT_TRUE(logged == expected.left(cap));

    // The next start's file counts afresh.
    host.exits.clear();
    ASSERT_TRUE(process.startProcess("/bin/echo", {"after the cap"}, kEnv));
    ASSERT_TRUE(spinUntil([&] { return !host.exits.empty() && process.childfd() < 0; }));
    QFile next(dir.path() + "/log-1");
    ASSERT_TRUE(next.open(QIODevice::ReadOnly));
    EXPECT_TRUE(next.readAll().contains("after the cap"));
}

TEST(LocalProcess, DestroyingTheOwnerClosesTheTerminalAndReapsTheChild)
{
    pid_t pid = 0;
    {
        RecordingHost host;
        LocalProcess process(&host);
        // The shell ignores the hangup that closing the terminal brings, so the destructor has to
        // end it by other means.
        ASSERT_TRUE(process.startProcess("/bin/sh", {"-c", "trap '' HUP; sleep 30"}, kEnv));
        pid = process.shellPid();
    }
    int status = 0;
    // waitpid returns -1 with ECHILD when the process is no longer a child to wait for; a child
    // still running would give 0.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1) << "the child was reaped already";
    EXPECT_EQ(errno, ECHILD);
}

TEST(LocalProcess, NoDescriptorLeaksAcrossFiftyStarts)
{
    RecordingHost host;
    LocalProcess process(&host);
    auto once = [&] {
        host.exits.clear();
        ASSERT_TRUE(process.startProcess("/bin/true", {}, kEnv));
        ASSERT_TRUE(spinUntil([&] { return !host.exits.empty() && process.childfd() < 0; }));
    };
    // A first run before the baseline keeps descriptors that are opened once and then kept from
    // counting as leaks.
    once();
    const int before = openDescriptors();
    for (int i = 0; i < 50; ++i)
        once();
    EXPECT_EQ(openDescriptors(), before);
}
