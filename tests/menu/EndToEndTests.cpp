// The program end to end: saved servers behind the loopback sshd, the agent stand-in on the
// fixed agent ports, real tunnels (ssh) and real sockets. Showing the popover opens one ssh per
// server and live dashboards; hiding it with the tray click, Quit and SIGTERM leave no ssh; an
// outside click keeps the tunnels.
#include "connection/KolvoLocalProcess.h"
#include "dashboard/CPUViewController.h"
#include "dashboard/DashboardViewController.h"
#include "dashboard/MaskView.h"
#include "menu/AppDelegate.h"
#include "menu/DashboardTableCellView.h"
#include "menu/KolvoMenuViewController.h"
#include "menu/MenuTableView.h"
#include "menu/RemoteManager.h"
#include "model/Remote.h"
#include "platform/DataFolders.h"
#include "platform/KeychainStore.h"
#include "support/AgentStandIn.h"
#include "support/SshServer.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace kolvo;
using kolvo::test::AgentStandIn;
using kolvo::test::SshServer;
using kolvo::test::WsFrame;

namespace {

const QString kAccessKey = QStringLiteral("0F6E1C2A-5B0D-4E55-9C61-7A1B2C3D4E5F");

QByteArray dashboardFrame(int n)
{
    // The counters grow by a fixed step, so any two frames in a row give the same rates: frames 0
    // and 1 send 1000 and 1500, a rate of 500, and receive 2000 and 2100, a rate of 100. User
    // differs in each frame.
    return QStringLiteral(R"({"cpu":{"User":%1,"System":2,"Idle":70},)"
                          R"("memory":{"MemTotal":1000,"MemUsed":400,"MemCached":100},)"
                          R"("disks":[{"Path":"/","Fstype":"ext4","Used":10,"Total":20}],)"
                          R"("interfaces":[{"Name":"eth0","Address":"10.0.0.2","BytesSent":%2,"BytesRecv":%3}]})")
        .arg(10 + n)
        .arg(1000 + 500 * n)
        .arg(2000 + 100 * n)
        .toUtf8();
}

// The signals a process holds blocked, from its /proc status ("SigBlk", a hexadecimal mask).
quint64 blockedSignalsOf(qint64 pid)
{
    QFile status("/proc/" + QString::number(pid) + "/status");
    // A process whose status cannot be read gives 0, the same as one that blocks nothing.
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigBlk:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

// The ssh processes that are children of pid.
QList<qint64> sshChildrenOf(qint64 pid)
{
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const qint64 child = entry.toLongLong(&isNumber);
        // /proc also holds entries that are no processes; only names made of digits are process
        // ids.
        if (!isNumber)
            continue;
        QFile status("/proc/" + entry + "/status");
        // A process can end between the listing and this open, so a missing status is passed over
        // and is no error.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(status.readAll());
        // The line breaks around PPid make the whole number match, so parent 12 is not found in
        // 123. The name must be exactly ssh, which leaves out sshd. A zombie has already exited
        // and does not count as an open tunnel.
        if (text.contains(QStringLiteral("\nPPid:\t%1\n").arg(pid)) && text.startsWith("Name:\tssh\n") &&
            !text.contains("State:\tZ"))
            found << child;
    }
    return found;
}

quint16 closedPort()
{
    // The port is free once the probe is gone, so ssh is refused there at once and the test need
    // not wait for a timeout.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when probe goes
}

// The parts of the chain are set up in order: an empty server list, sshd, the keys, the agent,
// then the server files. A missing sshd, keychain or agent port skips the test instead of failing
// it.
class MenuEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable is set in this process, so the programs that later tests start from the
        // system environment inherit it too.
        qputenv("KOLVO_TUNNEL_SCOPE", test::TestHome::path().toUtf8());
        // The server list lives for the whole process: start from an empty folder.
        QDir(DataFolders::servers()).removeRecursively();
        // Asking for the documents after the folder is removed makes the shared manager drop the
        // servers of the test before, which it would otherwise still hold.
        RemoteManager::shared().documents();
        QString why;
        server = SshServer::start(&why);
        if (!server)
            GTEST_SKIP() << "no sshd: " << why.toStdString();
        server->installSshWrapper();
        if (!KeychainStore::set(Remote::accessKeyAccount("alpha"), kAccessKey) ||
            !KeychainStore::set(Remote::accessKeyAccount("bravo"), kAccessKey))
            GTEST_SKIP() << "no Secret Service: run under scripts/test-env";
        agent = std::make_unique<AgentStandIn>(kAccessKey);
        if (!agent->listenOnAgentPorts(&why))
            GTEST_SKIP() << "agent ports taken: " << why.toStdString();
        QList<WsFrame> frames;
        for (int i = 0; i < 30; ++i)
            frames << WsFrame::text(dashboardFrame(i), i == 0 ? 0 : 1000);
        agent->setFrames(DashboardViewController::kDashboardEndpoint, frames);
        // The uptime is a fixed moment while the clock here is the real one, so the words after
        // "Up" change with the day. isLive() therefore compares the title only as far as "Up ".
        agent->setFrames(DashboardViewController::kStatusEndpoint,
                         {WsFrame::text(R"({"Platform":"ubuntu","PlatformVersion":"22.04","Uptime":1700000000})")});
        // The files come after the last point that can skip, so a skipped test leaves no servers
        // behind.
        writeServer("alpha", server->port());
        writeServer("bravo", server->port());
    }

    void writeServer(const QString& name, quint16 port)
    {
        // SetUp removes the folder, so it has to be made again before a file can be written.
        QDir().mkpath(DataFolders::servers());
        QFile f(DataFolders::servers() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file holds the name of the keychain account under accessKey, not the key itself. A
        // key stored under any other account would not be found.
        f.write(QJsonDocument(QJsonObject{{"remoteName", name},
                                          {"remoteAddress", server->host()},
                                          {"userName", server->userName()},
                                          {"sshPort", port},
                                          {"privateKey", server->keyPath()},
                                          {"accessKey", Remote::accessKeyAccount(name)},
                                          {"connectionProtocol", "privateKey"}})
                    .toJson(QJsonDocument::Compact));
    }

    static bool noSshLeft(qint64 parent, int ms = 10000)
    {
        // An ssh takes a moment to end after it is told to, so the list is polled. The wait also
        // keeps the event loop running, which a single look would not.
        return QTest::qWaitFor([&] { return sshChildrenOf(parent).isEmpty(); }, ms);
    }

    std::unique_ptr<SshServer> server;
    std::unique_ptr<AgentStandIn> agent;
};

// Null means that the row has no cell yet, so callers can poll it while the table fills. The
// servers come in the order of their names: alpha is row 0, bravo 1, charlie 2 and delta 3.
DashboardViewController* dashboardOf(KolvoMenuViewController* menu, int row)
{
    DashboardTableCellView* cell = menu->dashboardCell(row);
    return cell ? cell->dashboardVC() : nullptr;
}

bool isLive(DashboardViewController* d)
{
    // Both sockets must have delivered: cpuInfo comes from the dashboard frames and the title from
    // a status message. Either alone would not show that the whole row works.
    return d && d->cpuInfo && d->serverNameLabel->text().contains(QStringLiteral(" \u2022 ubuntu 22.04 \u2022 Up ")) &&
           d->maskView->isHidden();
}

} // namespace

TEST_F(MenuEndToEnd, ShowingOpensOneTunnelPerServerAndLiveDashboards)
{
    writeServer("charlie", closedPort());
    // The delegate runs inside the test, so its tunnels are children of the test process.
    const qint64 self = QCoreApplication::applicationPid();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching(); // no tray here: the window shows at once
    KolvoMenuViewController* menu = delegate.kolvoMenuViewController();
    ASSERT_TRUE(delegate.popover().isShown());

    ASSERT_TRUE(QTest::qWaitFor([&] { return isLive(dashboardOf(menu, 0)) && isLive(dashboardOf(menu, 1)); }, 30000))
        << "title: " << (dashboardOf(menu, 0) ? dashboardOf(menu, 0)->serverNameLabel->text().toStdString() : "-")
        << "\nsshd: " << server->logText().toStdString();
    // Three servers are listed, but charlie's port refuses the connection, so two ssh remain. Its
    // row adds no connection to the agent either.
    EXPECT_EQ(sshChildrenOf(self).size(), 2) << "one ssh per reachable server, however often each was asked";
    EXPECT_EQ(agent->openConnections(DashboardViewController::kDashboardEndpoint), 2);
    EXPECT_EQ(agent->openConnections(DashboardViewController::kStatusEndpoint), 2);
    for (const auto& handshake : agent->handshakes())
        EXPECT_EQ(handshake.header("X-Kolvo-Token"), kAccessKey.toUtf8());

    // The panels follow the frames, and the rates become positive from the second frame on.
    DashboardViewController* alpha = dashboardOf(menu, 0);
    // A rate needs two readings, so the first frame leaves it at 0. After that each frame adds the
    // same amounts, and the exact values hold whichever frame is the latest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alpha->adapterInfo && alpha->adapterInfo->txRate > 0; }, 10000));
    EXPECT_EQ(alpha->adapterInfo->txRate, 500);
    EXPECT_EQ(alpha->adapterInfo->rxRate, 100);
    ASSERT_TRUE(alpha->cpuViewController && alpha->cpuViewController->cpuDataModel);
    // The two copies are compared with each other and not with a number, because which frame came
    // last depends on timing.
    EXPECT_EQ(alpha->cpuViewController->cpuDataModel->user, alpha->cpuInfo->user);
    EXPECT_EQ(alpha->disksInfo.size(), 1u);

    // The server on a closed port is masked with the message.
    DashboardViewController* charlie = dashboardOf(menu, 2);
    ASSERT_NE(charlie, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !charlie->maskViewMessage->isHidden(); }, 20000));
    EXPECT_EQ(charlie->maskViewMessage->text(), "Unable to connect! Please check server settings.");
    EXPECT_FALSE(charlie->maskView->isHidden());

    // An outside click closes the popover and keeps everything open.
    delegate.popover().performClose();
    delegate.popover().setPresentation(Popover::Presentation::popup);
    // The next toggle has to open the popover, so the time in which a click after a close is not
    // taken as a wish to reopen must pass first.
    QTest::qWait(Popover::kReopenGraceMs + 50);
    EXPECT_EQ(sshChildrenOf(self).size(), 2);

    // Hiding with the tray click closes every tunnel and socket.
    delegate.togglePopover();
    QCoreApplication::processEvents();
    ASSERT_TRUE(delegate.popover().isShown());
    QTest::qWait(1500);
    delegate.popover().window()->hide(); // the outside click
    QTest::qWait(Popover::kReopenGraceMs + 50);
    EXPECT_EQ(sshChildrenOf(self).size(), 2) << "an outside click closes no tunnel";
    EXPECT_GE(agent->openConnections(), 2);
    // The outside click has already closed the popover, so this toggle shows it again. Only the
    // second one hides it, and that is the one that has to close the tunnels.
    delegate.togglePopover();
    QCoreApplication::processEvents();
    ASSERT_TRUE(delegate.popover().isShown());
    delegate.togglePopover();
    EXPECT_FALSE(delegate.popover().isShown());
    // The popover is gone at once, but processes and sockets take time to end, so these two checks
    // wait.
    EXPECT_TRUE(noSshLeft(self)) << sshChildrenOf(self).size() << " ssh left";
    EXPECT_TRUE(QTest::qWaitFor([&] { return agent->openConnections() == 0; }, 10000)) << agent->openConnections();
}

// Every failure the user meets shows on its own row, under the server's name, while a working
// row in the same popover stays live.
TEST_F(MenuEndToEnd, FailingRowsAreMaskedUnderTheirNamesWhileAWorkingRowStaysLive)
{
    writeServer("charlie", closedPort()); // the tunnel is refused
    writeServer("delta", server->port()); // the agent refuses the access key
    // The key is stored before the launch because the sockets open soon after it. The tunnel of
    // this row works; only the agent turns it away.
    ASSERT_TRUE(KeychainStore::set(Remote::accessKeyAccount("delta"), "not the agent's key"));
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    KolvoMenuViewController* menu = delegate.kolvoMenuViewController();
    // The mask has to lie wholly below the name. The title only has to start with the name here,
    // so the check also accepts a row that still shows its platform.
    const auto maskedUnderItsName = [&](int row) {
        DashboardViewController* d = dashboardOf(menu, row);
        return d && d->maskView->isVisible() && d->maskViewMessage->isVisible() &&
               d->maskViewMessage->text() == DashboardViewController::kUnableToConnect &&
               d->serverNameLabel->text().startsWith(d->remote->remoteName) &&
               d->maskView->geometry().top() > d->serverNameLabel->geometry().bottom();
    };
    // bravo must be live before its tunnel is killed, or its mask could come from a slow start and
    // not from the loss.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isLive(dashboardOf(menu, 0)) && isLive(dashboardOf(menu, 1)); }, 30000));
    for (int row : {2, 3})
        EXPECT_TRUE(QTest::qWaitFor([&] { return maskedUnderItsName(row); }, 20000))
            << dashboardOf(menu, row)->remote->remoteName.toStdString();

    // bravo's tunnel dies while the popover shows.
    const qint32 bravoTunnel = dashboardOf(menu, 1)->remote->localProcess->tunnelPid();
    // The check guards the kill: 0 or a negative number would signal a whole group of processes,
    // the test itself among them.
    ASSERT_GT(bravoTunnel, 0);
    ::kill(bravoTunnel, SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return maskedUnderItsName(1); }, 20000));

    DashboardViewController* alpha = dashboardOf(menu, 0);
    // The total is read after bravo has failed, so the growth waited for below can only come from
    // frames that arrived since.
    const qint64 before = alpha->adapterInfo ? alpha->adapterInfo->totalTx : 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return alpha->adapterInfo && alpha->adapterInfo->totalTx > before; }, 10000))
        << "the working row goes on following its frames";
    EXPECT_TRUE(alpha->maskView->isHidden());
    // The tunnels still open are children of the test process. Quitting closes them, so the next
    // test does not count them among its own.
    menu->quitApplication();
}

TEST_F(MenuEndToEnd, QuitLeavesNoSsh)
{
    const qint64 self = QCoreApplication::applicationPid();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    KolvoMenuViewController* menu = delegate.kolvoMenuViewController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sshChildrenOf(self).size() == 2; }, 30000));
    // Quit is tried with a live dashboard, so it has sockets to close as well as processes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isLive(dashboardOf(menu, 1)); }, 30000));
    menu->quitApplication();
    EXPECT_TRUE(noSshLeft(self));
    EXPECT_TRUE(QTest::qWaitFor([&] { return agent->openConnections() == 0; }, 10000));
}

TEST_F(MenuEndToEnd, ServerFileRemovedWhileItsTunnelIsOpenIsClosedOnQuit)
{
    const qint64 self = QCoreApplication::applicationPid();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sshChildrenOf(self).size() == 2; }, 30000));
    // Only the file goes, while bravo's ssh keeps running. Quit then has to find a tunnel whose
    // server is in no list any more.
    QFile::remove(DataFolders::servers() + "/bravo");
    EXPECT_EQ(RemoteManager::shared().documents().size(), 1u) << "the removed server is no longer listed";
    delegate.kolvoMenuViewController()->quitApplication();
    EXPECT_TRUE(noSshLeft(self)) << "the removed server's tunnel is closed too";
}

TEST_F(MenuEndToEnd, ASecondStartLeavesTheFirstOnesTunnelsAndShowsItsPopover)
{
    const QString program = QStringLiteral(KOLVO_PROGRAM);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(env);
    // Both output streams are read as one, so it does not matter to which of them the program
    // writes its messages.
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sshChildrenOf(first.processId()).size() == 2; }, 30000))
        << first.readAll().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return agent->openConnections(DashboardViewController::kDashboardEndpoint) == 2; }, 20000));
    // The process ids are kept, so the later comparison fails even if the first program lost its
    // tunnels and opened the same number of new ones.
    const QList<qint64> tunnels = sshChildrenOf(first.processId());

    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(program, {});
    // The second start has to end by itself; it is sent no signal.
    ASSERT_TRUE(second.waitForFinished(15000));
    const QString said = QString::fromUtf8(second.readAll());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("Kolvo is running already: its popover is shown")) << said.toStdString();
    EXPECT_FALSE(said.contains("socket tunnel")) << "the second start opens and stops no tunnel";

    // Give a stray tunnel clean-up time to do its harm: the first keeps its ssh and sockets.
    QTest::qWait(1500);
    EXPECT_EQ(sshChildrenOf(first.processId()), tunnels);
    for (qint64 pid : tunnels)
        EXPECT_TRUE(SshServer::isAlive(pid));
    EXPECT_EQ(agent->openConnections(DashboardViewController::kDashboardEndpoint), 2);
    QByteArray firstSaid;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // readAll() empties the buffer, so the pieces are collected. The sentence may come in
            // two reads and would be missed if each were searched alone.
            firstSaid += first.readAll();
            return firstSaid.contains("Another start of Kolvo asked for the popover");
        },
        5000));

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(MenuEndToEnd, SigtermAndSigintQuitAsQuitDoes)
{
    const QString program = QStringLiteral(KOLVO_PROGRAM);
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
    // Each signal gets a run of its own, from start to clean end, against the same sshd and agent.
    for (int signal : {SIGTERM, SIGINT}) {
        QProcess kolvo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        kolvo.setProcessEnvironment(env);
        kolvo.setProcessChannelMode(QProcess::MergedChannels);
        kolvo.start(program, {});
        ASSERT_TRUE(kolvo.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sshChildrenOf(kolvo.processId()).size() == 2; }, 30000))
            << kolvo.readAll().toStdString();
        // The ids are taken while the program runs. Once it has ended, an ssh left behind gets
        // another parent, and a search for the program's children would miss it.
        const QList<qint64> tunnels = sshChildrenOf(kolvo.processId());
        // How the program watches for the signals must not leave them blocked in its
        // children: a tunnel has to stay stoppable with SIGTERM, by us or by the user.
        for (qint64 pid : tunnels)
            EXPECT_EQ(blockedSignalsOf(pid), 0u) << "ssh " << pid << " holds signals blocked";
        // The signal is sent only when both dashboards are connected, so quitting has open sockets
        // and tunnels to deal with.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return agent->openConnections(DashboardViewController::kDashboardEndpoint) == 2; }, 20000));
        ::kill(pid_t(kolvo.processId()), signal);
        ASSERT_TRUE(kolvo.waitForFinished(15000)) << signal;
        // A process killed by the signal itself would be reported as a crash. A normal exit with
        // code 0 shows that the program caught the signal and went through its own quit.
        EXPECT_EQ(kolvo.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(kolvo.exitCode(), 0) << signal;
        for (qint64 pid : tunnels)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !SshServer::isAlive(pid); }, 10000))
                << "signal " << signal << ": ssh " << pid << " left";
        // The next round waits for exactly two connections, so those of this one must be gone
        // before it starts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return agent->openConnections() == 0; }, 10000)) << signal;
    }
}
