// The SSH terminal against the loopback sshd: logins reaching a prompt, failures shown in the
// terminal, the host-key rule, the remote pty following the view's size, writes queued before
// the open arriving in order, and views dropped while their shell is still opening.
#include "connection/SshShellChannel.h"
#include "model/Remote.h"
#include "platform/KeychainStore.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "setup/SetupFixture.h"
#include "setup/SshTerminalView.h"
#include "terminal-view/LineFeedCases.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace kolvo;
using namespace kolvo::test;

namespace {

class SshTerminalViewTest : public SshSetupTest {
protected:
    void SetUp() override
    {
        startServer(false);
        if (IsSkipped())
            return;
    }

    std::unique_ptr<SshTerminalView> open(std::shared_ptr<Remote> remote, QSize size = {800, 480})
    {
        auto view = std::make_unique<SshTerminalView>(std::move(remote), QRect(QPoint(0, 0), size));
        view->show();
        return view;
    }

    // Runs a command and waits for its output; the quotes keep the echoed command line (typed
    // ahead of the prompt, so it may share the prompt's line) from matching.
    static bool reachesPrompt(SshTerminalView& view)
    {
        view.sendString("echo RE''ADY\n");
        return waitForText(view, "READY");
    }
};

TEST_F(SshTerminalViewTest, KeyAndPasswordLoginsReachAPrompt)
{
    struct Case {
        const char* name;
        ConnectionProtocol protocol;
        QString key;
        std::optional<QString> secret;
        bool needsPassword;
    };
    const std::vector<Case> cases = {
        {"key without a pass-phrase, no keychain item", ConnectionProtocol::privateKey, server->keyPath(), std::nullopt,
         false},
        {"key with its pass-phrase", ConnectionProtocol::privateKey, server->protectedKeyPath(),
         server->keyPassphrase(), false},
        {"password", ConnectionProtocol::password, server->keyPath(), server->password(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPassword && !server->hasPassword()) {
            std::printf("skipping \"%s\": password logins need root\n", c.name);
            continue;
        }
        auto remote = fixtureRecord(*server, testName(), c.protocol, c.key);
        const QString account = c.protocol == ConnectionProtocol::password ? *remote->password : *remote->keyPassphrase;
        KeychainStore::remove(account);
        if (c.secret && !storeSecret(account, *c.secret))
            continue;
        auto view = open(remote);
        ASSERT_NE(view->shell(), nullptr);
        EXPECT_TRUE(reachesPrompt(*view)) << terminalText(*view).toStdString();
        EXPECT_FALSE(terminalText(*view).contains("[ERROR]"));
        KeychainStore::remove(account);
    }
}

TEST_F(SshTerminalViewTest, FailuresEndWithAVisibleMessage)
{
    struct Case {
        const char* name;
        ConnectionProtocol protocol;
        qint64 port;
        QString expected;
        bool needsPassword;
        bool hasShell;
    };
    const std::vector<Case> cases = {
        {"wrong password", ConnectionProtocol::password, -1, "[ERROR] ", true, true},
        {"closed port", ConnectionProtocol::privateKey, closedPort(), "[ERROR] ", false, true},
        {"port out of range", ConnectionProtocol::privateKey, 70000, "[ERROR] The SSH port 70000 is outside 0...65535",
         false, false},
        {"negative port", ConnectionProtocol::privateKey, -5, "[ERROR] The SSH port -5 is outside", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPassword && !server->hasPassword())
            continue;
        auto remote = fixtureRecord(*server, testName(), c.protocol, server->keyPath(), -1);
        remote->sshPort = c.port == -1 ? server->port() : c.port;
        if (c.protocol == ConnectionProtocol::password && !storeSecret(*remote->password, server->password() + "x"))
            continue;
        auto view = open(remote);
        EXPECT_EQ(view->shell() != nullptr, c.hasShell);
        ASSERT_TRUE(waitForText(*view, c.expected)) << terminalText(*view).toStdString();
        // Exactly one line says so, and the shell takes nothing afterwards.
        EXPECT_EQ(terminalText(*view).count("[ERROR]"), 1);
        view->sendString("echo hi\n");
        QTest::qWait(200);
        EXPECT_EQ(terminalText(*view).count("[ERROR]"), 1);
        if (view->shell())
            EXPECT_FALSE(view->shell()->isOpen());
        KeychainStore::remove(*remote->password);
    }
}

TEST_F(SshTerminalViewTest, AChangedHostKeyIsRefusedBeforeThePasswordIsSent)
{
    if (!server->hasPassword())
        GTEST_SKIP() << "password logins need root";
    auto remote = fixtureRecord(*server, testName(), ConnectionProtocol::password, server->keyPath());
    if (!storeSecret(*remote->password, server->password()))
        return;
    {
        // The first login records the key (accept-new).
        auto view = open(remote);
        ASSERT_TRUE(reachesPrompt(*view)) << terminalText(*view).toStdString();
    }
    ASSERT_TRUE(server->changeHostKey());
    const qsizetype passwordsBefore = server->logText().count("password for");
    auto view = open(remote);
    ASSERT_TRUE(waitForText(*view, "[ERROR] Host key verification failed")) << terminalText(*view).toStdString();
    QTest::qWait(200);
    EXPECT_EQ(server->logText().count("password for"), passwordsBefore);
    KeychainStore::remove(*remote->password);
}

TEST_F(SshTerminalViewTest, TheRemotePtyFollowsTheViewsSize)
{
    auto view = open(fixtureRecord(*server, testName(), ConnectionProtocol::privateKey, server->keyPath()), {640, 400});
    ASSERT_TRUE(reachesPrompt(*view)) << terminalText(*view).toStdString();
    auto sttySize = [&](int round) -> QString {
        const QString marker = QStringLiteral("SZ%1:").arg(round);
        view->sendString(QStringLiteral("echo SZ%1'':$(stty size)\n").arg(round));
        static const QRegularExpression size(QStringLiteral("SZ\\d+:(\\d+ \\d+)\\$"));
        QString found;
        spinUntil([&] {
            // A grid a few cells wide wraps the answer over many lines.
            const QString text = terminalText(*view).remove('\n');
            const qsizetype at = text.indexOf(marker);
            if (at < 0)
                return false;
            const QRegularExpressionMatch m = size.match(text, at);
            found = m.hasMatch() ? m.captured(1) : QString();
            return !found.isEmpty();
        });
        return found;
    };
    const term::Terminal& terminal = view->getTerminal();
    EXPECT_EQ(sttySize(1), QStringLiteral("%1 %2").arg(terminal.rows).arg(terminal.cols));
    const int rowsBefore = terminal.rows;
    view->resize(900, 300);
    ASSERT_NE(terminal.rows, rowsBefore);
    EXPECT_EQ(sttySize(2), QStringLiteral("%1 %2").arg(terminal.rows).arg(terminal.cols));
    // A view smaller than one cell still sends a size the server can take.
    view->resize(1, 1);
    EXPECT_EQ(sttySize(3), QStringLiteral("%1 %2").arg(terminal.rows).arg(terminal.cols));
    // A host that asks for no size at all still gets one cell, never a wrapped-around number.
    view->sizeChanged(*view, 0, -5);
    EXPECT_EQ(sttySize(4), "1 1");
}

TEST_F(SshTerminalViewTest, ALineFeedOnlyMovesDownUnlessTheRemotePtyOrTheProgramAddsTheReturn)
{
    auto view = open(fixtureRecord(*server, testName(), ConnectionProtocol::privateKey, server->keyPath()));
    ASSERT_TRUE(reachesPrompt(*view)) << terminalText(*view).toStdString();
    const std::vector<LineFeedCase> cases = lineFeedCases();
    for (int n = 0; n < int(cases.size()); ++n) {
        SCOPED_TRACE(cases[size_t(n)].name);
        view->sendString(cases[size_t(n)].command);
        ASSERT_TRUE(spinUntil([&] { return lineFeedCaseDone(terminalText(*view), n); }, 20000))
            << terminalText(*view).toStdString();
        EXPECT_EQ(secondLineColumn(terminalText(*view), n), cases[size_t(n)].column)
            << terminalText(*view).toStdString();
    }
}

TEST_F(SshTerminalViewTest, TextSentBeforeTheShellOpensArrivesAfterItInOrder)
{
    auto view = open(fixtureRecord(*server, testName(), ConnectionProtocol::privateKey, server->keyPath()));
    ASSERT_NE(view->shell(), nullptr);
    ASSERT_FALSE(view->shell()->isOpen());
    for (int i = 1; i <= 5; ++i)
        view->sendString(QStringLiteral("echo ORD''%1\n").arg(i));
    ASSERT_TRUE(waitForText(*view, "ORD5")) << terminalText(*view).toStdString();
    const QString text = terminalText(*view);
    // Held until the shell's prompt: typed earlier, the server's terminal could take the text
    // before the shell was there to echo it.
    EXPECT_TRUE(text.contains(QStringLiteral("$ echo ORD''1"))) << text.toStdString();
    qsizetype last = -1;
    for (int i = 1; i <= 5; ++i) {
        const qsizetype at = text.indexOf(QStringLiteral("ORD%1\n").arg(i));
        EXPECT_GT(at, last) << i;
        last = at;
    }
}

// A shell that reads late: the line typed at once runs once, whatever the login does first.
TEST_F(SshTerminalViewTest, ALineTypedBeforeALateShellReadsRunsOnce)
{
    if (!server->ownsUser())
        GTEST_SKIP() << "the login profile is the throwaway user's only (root runs)";
    struct Case {
        const char* name;
        const char* profile;
    };
    const std::vector<Case> cases = {
        {"prints, then sleeps past the wait for output", "echo EARLY\nsleep 3\n"},
        {"silent past the wait for output", "sleep 3\n"},
        {"changes the terminal's modes", "echo EARLY\nstty raw -echo\nsleep 2\nstty sane\n"},
        {"starts a line-editing shell late", "echo EARLY\nsleep 2\nexec bash --norc -i\n"},
    };
    // The output ends its line, after a prompt or not; the echoed command line ends in "LA''TE".
    static const QRegularExpression ran(QStringLiteral("LATE$"), QRegularExpression::MultilineOption);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server->writeProfile(c.profile));
        auto view = open(fixtureRecord(*server, testName(), ConnectionProtocol::privateKey, server->keyPath()));
        view->sendString("echo LA''TE\n");
        ASSERT_TRUE(waitForText(*view, "LATE\n")) << terminalText(*view).toStdString();
        // Then a second line: had the first been typed twice, its second run would show first.
        view->sendString("echo AF''TER\n");
        ASSERT_TRUE(waitForText(*view, "AFTER\n")) << terminalText(*view).toStdString();
        EXPECT_EQ(terminalText(*view).count(ran), 1) << terminalText(*view).toStdString();
    }
}

// After a failed open nothing is kept for a shell that will never come: every write, held
// before the failure or made after it, fails on its own and says so.
TEST_F(SshTerminalViewTest, AfterAFailedOpenEveryWriteFailsWithItsOwnLine)
{
    std::mutex mutex;
    QStringList lines;
    // Write completions log on the shell's thread.
    const LogSink previous = setLogSink([&](const QString& line) {
        std::lock_guard lock(mutex);
        lines << line;
    });
    auto failures = [&] {
        std::lock_guard lock(mutex);
        QStringList found;
        for (const QString& line : lines)
            if (line.startsWith("Error sending "))
                found << line;
        return found;
    };
    auto remote = fixtureRecord(*server, testName(), ConnectionProtocol::privateKey, server->keyPath(), closedPort());
    auto view = open(remote);
    ASSERT_NE(view->shell(), nullptr);
    view->sendString("echo one\n");
    view->sendString("echo two\n");
    ASSERT_TRUE(waitForText(*view, "[ERROR] ")) << terminalText(*view).toStdString();
    for (int i = 0; i < 3; ++i)
        view->sendString("echo again\n");
    EXPECT_TRUE(spinUntil([&] { return failures().size() >= 5; })) << lines.join('\n').toStdString();
    EXPECT_EQ(failures().size(), 5) << lines.join('\n').toStdString();
    // The channel completes writes in order: a line still owed would come before this one's.
    view->send(*view, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("x"), 1));
    EXPECT_TRUE(spinUntil([&] { return failures().size() >= 6; }));
    EXPECT_EQ(failures().size(), 6);
    for (const QString& line : failures())
        EXPECT_TRUE(line.contains("not open")) << line.toStdString();
    EXPECT_EQ(terminalText(*view).count("[ERROR]"), 1);
    setLogSink(previous);
}

// A main thread too busy to parse: the shell stops reading at its bound instead of queueing the
// flood, and goes on once the terminal has taken what was read.
TEST_F(SshTerminalViewTest, AFloodWaitsForTheTerminalToTakeIt)
{
    auto view = open(fixtureRecord(*server, testName(), ConnectionProtocol::privateKey, server->keyPath()));
    ASSERT_TRUE(reachesPrompt(*view)) << terminalText(*view).toStdString();
    SshShellChannel& shell = *view->shell();
    constexpr qsizetype kBound = 256 * 1024;
    shell.setOutputBound(kBound);
    view->sendString("head -c 16000000 /dev/zero | tr '\\0' x; echo; echo FL''OOD-END\n");

    // No events run here, so nothing is fed to the terminal.
    QDeadlineTimer deadline(60000);
    while (shell.outputInFlight() < kBound && !deadline.hasExpired())
        QThread::msleep(1);
    EXPECT_GE(shell.outputInFlight(), kBound);
    EXPECT_LE(shell.outputInFlight(), kBound + SshShellChannel::kReadChunk);

    EXPECT_TRUE(waitForText(*view, "FLOOD-END", 60000)) << terminalText(*view).right(2000).toStdString();
    EXPECT_TRUE(spinUntil([&] { return shell.outputInFlight() == 0; }));
}

TEST_F(SshTerminalViewTest, ViewsDroppedWhileTheirShellOpensOrTalksAreSafe)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listening);
    for (int round = 0; round < 4; ++round) {
        auto remote = fixtureRecord(*server, testName(), ConnectionProtocol::privateKey, server->keyPath());
        if (round % 2)
            remote->sshPort = silent.port();
        auto view = open(remote);
        view->sendString("yes | head -n 20000\n");
        QTest::qWait(round * 40);
        view.reset();
        // Output and completions still on their way find no view.
        QTest::qWait(50);
    }
    SUCCEED();
}

TEST_F(SshTerminalViewTest, AServerThatNeverAnswersEndsWithinTheDeadline)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listening);
    AppSettings::setString("sshTimeout", "1");
    auto remote = fixtureRecord(*server, testName(), ConnectionProtocol::privateKey, server->keyPath(), silent.port());
    auto view = open(remote);
    EXPECT_TRUE(waitForText(*view, "[ERROR] ", 15000)) << terminalText(*view).toStdString();
}

} // namespace
