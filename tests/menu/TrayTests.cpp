// The program under X11: kolvo's icon in a real tray (trayer, under the Xvfb of
// scripts/test-env --x11), clicked with xdotool to show the popover with two live servers and to
// hide it again; and, on a display without a tray host, the window shown instead. Screenshots
// go to KOLVO_SCREENSHOT_DIR for review.
#include "dashboard/DashboardViewController.h"
#include "model/Remote.h"
#include "platform/DataFolders.h"
#include "platform/KeychainStore.h"
#include "support/AgentStandIn.h"
#include "support/SshServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace kolvo;
using kolvo::test::AgentStandIn;
using kolvo::test::SshServer;
using kolvo::test::WsFrame;

namespace {

const QString kAccessKey = QStringLiteral("5D1B7A58-9E1C-4A77-8F0A-2C6B7E9D1F03");

// Blocks for up to 15 seconds and returns standard output only. A program that cannot be started
// or does not finish in time gives an empty string, and the exit code is not looked at, so callers
// judge by the text or by its effect.
QString run(const QString& program, const QStringList& args, const QString& display)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(15000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The id stays the text that xdotool printed and is handed back to the tools as it is. The
// geometry is in absolute screen coordinates.
struct WindowInfo {
    QString id;
    QRect geometry;
};

// The visible windows of kolvo, with their geometry.
QList<WindowInfo> kolvoWindows(const QString& display)
{
    QList<WindowInfo> windows;
    for (const QString& id : run("xdotool", {"search", "--onlyvisible", "--class", "kolvo"}, display).split('\n')) {
        // Splitting empty output still yields one empty string, so finding no windows would
        // otherwise query a window without an id.
        if (id.isEmpty())
            continue;
        const QString info = run("xwininfo", {"-id", id}, display);
        // Reads the integer after a label of the xwininfo text: "Width: 400" gives 400. A label
        // that is not found gives 0, so a window that closes between the two commands becomes an
        // empty rectangle that matches no expected width.
        const auto number = [&](const char* label) {
            const QRegularExpressionMatch m = QRegularExpression(QString(label) + R"(:\s+(-?\d+))").match(info);
            return m.hasMatch() ? m.captured(1).toInt() : 0;
        };
        windows << WindowInfo{id, QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                                        number("Width"), number("Height"))};
    }
    return windows;
}

// Width is what tells the windows apart here: the popover is 400 wide, the tray icon less than 64.
// The first match is returned.
std::optional<WindowInfo> windowOfWidth(const QString& display, int width)
{
    for (const WindowInfo& w : kolvoWindows(display)) {
        if (w.geometry.width() == width)
            return w;
    }
    return std::nullopt;
}

// The helper run does not report failure, so the result is whether the image file is there
// afterwards.
bool screenshot(const QString& display, const QString& name)
{
    QDir().mkpath(KOLVO_SCREENSHOT_DIR);
    const QString path = QStringLiteral(KOLVO_SCREENSHOT_DIR) + "/" + name;
    run("import", {"-window", "root", path}, display);
    return QFile::exists(path);
}

// The accessKey field holds the name of the keychain account, not the key itself. The test stores
// the key under the same account before the program starts.
void writeServer(const QString& name, const SshServer& server)
{
    QDir().mkpath(DataFolders::servers());
    QFile f(DataFolders::servers() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(QJsonObject{{"remoteName", name},
                                      {"remoteAddress", server.host()},
                                      {"userName", server.userName()},
                                      {"sshPort", server.port()},
                                      {"privateKey", server.keyPath()},
                                      {"accessKey", Remote::accessKeyAccount(name)},
                                      {"connectionProtocol", "privateKey"}})
                .toJson(QJsonDocument::Compact));
}

// kolvo on a display, with the test's home and settings.
class Kolvo {
public:
    // Starts from the test's current environment, so variables set with qputenv earlier in the
    // test reach the program. The xcb platform makes it use the given X display, and merged
    // channels let output() see standard error too. The start is not awaited: callers do that with
    // waitForStarted.
    explicit Kolvo(const QString& display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("KOLVO_APPEARANCE", "light");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(KOLVO_PROGRAM, {});
    }
    // Runs also when an ASSERT leaves the test early, so no program stays behind on the display.
    // It asks with SIGTERM first and kills only if the program is still there after 10 seconds.
    ~Kolvo()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
    }
    QProcess& process() { return m_process; }
    // Reading drains the process's buffer, so the text is collected in m_output and each call
    // returns everything since the start. Repeated polling and counting a message over the whole
    // run depend on that.
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }

private:
    QProcess m_process;
    QString m_output;
};

// Scans /proc for processes named ssh whose parent is pid. The parent is matched as a whole line,
// so pid 12 does not match a child of 123. Zombies are left out: they have ended but keep their
// entry until reaped. Processes that vanish during the scan fail to open and are skipped.
QList<qint64> sshChildrenOf(qint64 pid)
{
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status("/proc/" + entry + "/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(status.readAll());
        if (text.startsWith("Name:\tssh\n") && text.contains(QStringLiteral("\nPPid:\t%1\n").arg(pid)) &&
            !text.contains("State:\tZ"))
            found << entry.toLongLong();
    }
    return found;
}

// Empty outside the X11 test environment, in which case both tests skip themselves.
QString trayDisplay()
{
    return qEnvironmentVariable("KOLVO_TEST_DISPLAY");
}

} // namespace

TEST(Tray, IconClickShowsTwoLiveServersAndASecondClickHidesThem)
{
    const QString display = trayDisplay();
    if (display.isEmpty())
        GTEST_SKIP() << "no X display with a tray: run under scripts/test-env --x11";
    // Must be set before Kolvo is constructed, because the program gets a copy of the environment
    // at its start.
    qputenv("KOLVO_TUNNEL_SCOPE", test::TestHome::path().toUtf8());
    QString why;
    std::unique_ptr<SshServer> server = SshServer::start(&why);
    if (!server)
        GTEST_SKIP() << "no sshd: " << why.toStdString();
    server->installSshWrapper();
    ASSERT_TRUE(KeychainStore::set(Remote::accessKeyAccount("web"), kAccessKey));
    ASSERT_TRUE(KeychainStore::set(Remote::accessKeyAccount("db"), kAccessKey));
    AgentStandIn agent(kAccessKey);
    ASSERT_TRUE(agent.listenOnAgentPorts(&why)) << why.toStdString();
    QList<WsFrame> frames;
    // The byte counters grow by the same step in each frame, 25000 sent and 130000 received, so
    // there is a steady difference to show as a rate. User cycles from 20 to 29, and MemUsed ends
    // at 3000 + 50 * 59 = 5950, below the total of 8000.
    for (int i = 0; i < 60; ++i)
        frames << WsFrame::text(
            QStringLiteral(R"({"cpu":{"User":%1,"System":8,"Idle":60},)"
                           R"("memory":{"MemTotal":8000,"MemUsed":%2,"MemCached":1500},)"
                           R"("disks":[{"Path":"/","Fstype":"ext4","Used":42000000000,"Total":100000000000}],)"
                           R"("interfaces":[{"Name":"eth0","Address":"10.0.0.7","BytesSent":%3,"BytesRecv":%4}]})")
                .arg(20 + i % 10)
                .arg(3000 + 50 * i)
                .arg(100000 + 25000 * i)
                .arg(500000 + 130000 * i)
                .toUtf8(),
            i == 0 ? 0 : 1000);
    agent.setFrames(DashboardViewController::kDashboardEndpoint, frames);
    agent.setFrames(DashboardViewController::kStatusEndpoint,
                    {WsFrame::text(QStringLiteral(R"({"Platform":"debian","PlatformVersion":"12.4","Uptime":%1})")
                                       .arg(QDateTime::currentSecsSinceEpoch() - 5 * 86400)
                                       .toUtf8())});
    // Both entries point at the same SSH server and differ in name and key account only. They are
    // written before the program starts, so its first look at the folder can find them.
    writeServer("web", *server);
    writeServer("db", *server);

    Kolvo kolvo(display);
    ASSERT_TRUE(kolvo.process().waitForStarted());
    // The icon: kolvo's only visible window before the first click.
    std::optional<WindowInfo> icon;
    // Requires exactly one visible window and one narrower than 64, so a popover already on screen
    // would fail the wait instead of being taken for the icon.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<WindowInfo> windows = kolvoWindows(display);
            if (windows.size() == 1 && windows[0].geometry.width() < 64)
                icon = windows[0];
            return icon.has_value();
        },
        15000))
        << kolvo.output().toStdString();
    EXPECT_FALSE(kolvo.output().contains("No system tray")) << kolvo.output().toStdString();

    // With --window the coordinates are relative to the icon, so the click hits its centre
    // wherever the tray puts it: an icon 24 wide is clicked at 12.
    const auto clickIcon = [&] {
        run("xdotool",
            {"mousemove", "--window", icon->id, QString::number(icon->geometry.width() / 2),
             QString::number(icon->geometry.height() / 2), "click", "1"},
            display);
    };
    clickIcon();
    std::optional<WindowInfo> popover;
    // The predicate assigns popover on each try, so after the wait it holds the window that was
    // found.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (popover = windowOfWidth(display, 400)).has_value(); }, 10000))
        << kolvo.output().toStdString();
    // 2 * 100 + 56 = 256.
    EXPECT_EQ(popover->geometry.height(), 256) << "two servers: 100 each plus 56";
    EXPECT_GE(popover->geometry.top(), icon->geometry.bottom()) << "hangs under the icon";

    const qint64 pid = kolvo.process().processId();
    // One ssh process per server, as direct children of the program.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sshChildrenOf(pid).size() == 2; }, 30000)) << kolvo.output().toStdString();
    // Each of the two servers holds one connection to each endpoint, four in all. Waiting for them
    // keeps the screenshot from being taken before data can arrive.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return agent.openConnections(DashboardViewController::kDashboardEndpoint) == 2 &&
                   agent.openConnections(DashboardViewController::kStatusEndpoint) == 2;
        },
        20000));
    QTest::qWait(3500); // a few frames, so the rates show
    EXPECT_TRUE(screenshot(display, "tray-popover-two-servers.png"));

    // A drag on the title bar detaches the popover: an ordinary window, still shown, its
    // tunnels open; the tray click then hides it as it hides the popup.
    const auto overrideRedirect = [&](const QString& id) {
        return run("xwininfo", {"-id", id}, display).contains("Override Redirect State: yes");
    };
    EXPECT_TRUE(overrideRedirect(popover->id)) << "shown as a popup";
    // Presses in the middle of the 400 wide window, 12 below its top edge, and moves twice by 40
    // and 30, 80 and 60 in total. The pauses let the program see press, moves and release as
    // separate steps. The "--" ends the options before the offsets.
    run("xdotool",
        {"mousemove",
         QString::number(popover->geometry.left() + 200),
         QString::number(popover->geometry.top() + 12),
         "mousedown",
         "1",
         "sleep",
         "0.1",
         "mousemove_relative",
         "--",
         "40",
         "30",
         "sleep",
         "0.1",
         "mousemove_relative",
         "--",
         "40",
         "30",
         "sleep",
         "0.1",
         "mouseup",
         "1"},
        display);
    // Looked up afresh by width, since the window may have a new id once it is no popup any more.
    std::optional<WindowInfo> detached;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (detached = windowOfWidth(display, 400)).has_value() && !overrideRedirect(detached->id); }, 10000))
        << kolvo.output().toStdString();
    EXPECT_EQ(sshChildrenOf(pid).size(), 2) << "detaching closes nothing";

    clickIcon();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windowOfWidth(display, 400).has_value(); }, 10000));
    // Polled, because the tunnels end some time after the click, not at once with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sshChildrenOf(pid).isEmpty(); }, 10000))
        << "the tray click hides the popover and closes the tunnels";
    EXPECT_TRUE(QTest::qWaitFor([&] { return agent.openConnections() == 0; }, 10000));
    // Hiding the popover must not end the program.
    EXPECT_EQ(kolvo.process().state(), QProcess::Running);
}

TEST(Tray, WithoutATrayHostTheWindowAppears)
{
    if (trayDisplay().isEmpty())
        GTEST_SKIP() << "needs the X11 test environment (scripts/test-env --x11)";
    // A display of our own, with no tray host on it.
    QString display;
    // Takes the first number from 140 to 179 that has neither a socket nor a lock file, for
    // example ":140", so that a running X server is not disturbed. If none is free the string
    // stays empty and the next ASSERT stops the test.
    for (int n = 140; n < 180 && display.isEmpty(); ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            display = QStringLiteral(":%1").arg(n);
    }
    ASSERT_FALSE(display.isEmpty());
    QProcess xvfb;
    // Without -noreset the server resets as the probe below disconnects, and a client that
    // connects during the reset is refused.
    xvfb.start("Xvfb", {display, "-screen", "0", "1024x700x24", "-nolisten", "tcp", "-noreset"});
    ASSERT_TRUE(xvfb.waitForStarted());
    // A started process does not yet accept clients, so xdpyinfo is run until it connects and
    // exits with 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QProcess::execute("xdpyinfo", {"-display", display}) == 0; }, 10000));

    {
        // The inner scope ends the program before Xvfb is stopped, so it does not lose its display
        // while running.
        Kolvo kolvo(display);
        ASSERT_TRUE(kolvo.process().waitForStarted());
        std::optional<WindowInfo> window;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (window = windowOfWidth(display, 400)).has_value(); }, 15000))
            << kolvo.output().toStdString();
        // Not the 56 that 100 per server plus 56 would give: the empty list has a height of its
        // own.
        EXPECT_EQ(window->geometry.height(), 196) << "no servers";
        EXPECT_EQ(run("xdotool", {"getwindowname", window->id}, display), "Kolvo");
        // The window can be up before the message has been read from the pipe, so the text is
        // awaited first and then counted over all output so far.
        ASSERT_TRUE(QTest::qWaitFor([&] { return kolvo.output().contains("No system tray"); }, 5000));
        EXPECT_EQ(kolvo.output().count("No system tray is available: showing Kolvo in a window instead"), 1);
        EXPECT_TRUE(screenshot(display, "no-tray-window.png"));
    }
    // If an ASSERT returns before this point, the QProcess destructor kills Xvfb instead.
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}
