// The dashboard controller on the offscreen platform, fed agent frames as its sockets hand them
// over: the title line, the four panel models, the busiest interface and its rates, the mask.
#include "connection/KolvoLocalProcess.h"
#include "dashboard/CPUViewController.h"
#include "dashboard/DashboardViewController.h"
#include "dashboard/DisksViewController.h"
#include "dashboard/MaskView.h"
#include "dashboard/MemoryViewController.h"
#include "dashboard/NetworkingViewController.h"
#include "model/Remote.h"
#include "platform/KeychainStore.h"
#include "platform/Log.h"
#include "support/AgentStandIn.h"

#include <QApplication>
#include <QLabel>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kolvo;
using Kind = SocketEvent::Kind;

namespace {

// The remote has no keychain account and no tunnel behind it, so tests built on it either call the
// handlers by hand or see what a start without a local port does.
std::shared_ptr<Remote> makeRemote(const QString& name)
{
    return std::make_shared<Remote>(name, "10.0.0.1", "admin", 22, "/k/id", std::nullopt, std::nullopt,
                                    ConnectionProtocol::privateKey, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt);
}

SocketEvent text(const QString& frame)
{
    return SocketEvent{SocketEvent::Text{frame}};
}

// An event of the kind with an empty payload.
SocketEvent event(Kind kind)
{
    // The numeric value of the kind is the index, so this list must keep the order of the
    // enumerators of Kind. A swapped pair would hand a test the wrong event, and a new enumerator
    // needs its entry here, or the lookup reads past the end.
    static const SocketEvent::Payload empties[] = {SocketEvent::Connected{},
                                                   SocketEvent::Disconnected{},
                                                   SocketEvent::Text{},
                                                   SocketEvent::Binary{},
                                                   SocketEvent::Pong{},
                                                   SocketEvent::Ping{},
                                                   SocketEvent::Failure{},
                                                   SocketEvent::ViabilityChanged{},
                                                   SocketEvent::ReconnectSuggested{},
                                                   SocketEvent::Cancelled{}};
    return SocketEvent{empties[int(kind)]};
}

// The list is pasted in as it is: the caller joins the objects with commas, and may pass objects
// that lack members or hold the wrong type.
QString interfaces(const QString& list)
{
    return QStringLiteral(R"({"interfaces":[%1]})").arg(list);
}

QString iface(const QString& name, qint64 sent, qint64 received)
{
    return QStringLiteral(R"({"Name":"%1","Address":"10.1.1.%2","BytesSent":%3,"BytesRecv":%4})")
        .arg(name)
        .arg(name.size())
        .arg(sent)
        .arg(received);
}

// Each test gets a fresh controller with a fixed clock and a list of the lines it logs. No socket
// is opened here: feed() and status() call the two handlers directly, so a frame is fully handled
// when they return.
class DashboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dashboard = std::make_unique<DashboardViewController>();
        // The remote goes in before the view loads, because the name is expected on the label
        // before any socket has said anything.
        dashboard->remote = makeRemote("web");
        dashboard->loadViewIfNeeded();
        // With the clock held at noon UTC on 21 December 2026, titles such as "Up 3 days ago" stay
        // the same on whatever day the tests run.
        dashboard->now = [] { return QDateTime(QDate(2026, 12, 21), QTime(12, 0), Qt::UTC); };
        // The sink goes in last, so a line logged while the view loads does not count against
        // tests that compare the whole list.
        m_previousSink = setLogSink([this](const QString& line) { log << line; });
    }
    // The sink writes into this fixture's list. It has to be replaced before the fixture is
    // destroyed, or a later log line would reach a list that is gone. The dashboard itself is
    // destroyed after this, so its last lines go to the previous sink.
    void TearDown() override { setLogSink(m_previousSink); }

    void feed(const QString& frame) { dashboard->handleDashboardEvent(text(frame)); }
    void status(const QString& frame) { dashboard->handleStatusEvent(text(frame)); }

    // Held by pointer so that a test can delete the dashboard halfway and look at what happens
    // afterwards.
    std::unique_ptr<DashboardViewController> dashboard;
    QStringList log;
    LogSink m_previousSink;
};

} // namespace

TEST_F(DashboardTest, TitleLineFromStatusMessages)
{
    // Uptime in a frame is a moment in seconds since 1970, not a length of time. This value is 18
    // December at noon, which the fixed clock turns into "3 days ago"; two days more (86400 * 2)
    // gives 20 December and "1 day ago".
    const qint64 threeDaysBefore = QDateTime(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    const struct {
        const char* what;
        QString frame;
        QString expected; // empty: the title stays as it was
    } rows[] = {
        {"platform, version and uptime",
         QStringLiteral(R"({"Platform":"Ubuntu","PlatformVersion":"20.04","Uptime":%1})").arg(threeDaysBefore),
         QStringLiteral("web \u2022 Ubuntu 20.04 \u2022 Up 3 days ago")},
        {"a numeric version in its decimal form",
         QStringLiteral(R"({"Platform":"Debian","PlatformVersion":12,"Uptime":%1})").arg(threeDaysBefore + 86400 * 2),
         QStringLiteral("web \u2022 Debian 12 \u2022 Up 1 day ago")},
        {"20.04 as a number",
         QStringLiteral(R"({"Platform":"Ubuntu","PlatformVersion":20.04,"Uptime":%1})").arg(threeDaysBefore),
         QStringLiteral("web \u2022 Ubuntu 20.04 \u2022 Up 3 days ago")},
        {"no version: two spaces before the bullet",
         QStringLiteral(R"({"Platform":"Alpine","Uptime":%1})").arg(threeDaysBefore),
         QStringLiteral("web \u2022 Alpine  \u2022 Up 3 days ago")},
        {"no uptime: the start of 1970", QStringLiteral(R"({"Platform":"Arch","PlatformVersion":"rolling"})"),
         QStringLiteral("web \u2022 Arch rolling \u2022 Up 57 years ago")},
        {"no Platform", QStringLiteral(R"({"PlatformVersion":"20.04","Uptime":1})"), {}},
        {"Platform not a string", QStringLiteral(R"({"Platform":7})"), {}},
        {"not JSON", QStringLiteral("Platform: Ubuntu"), {}},
        {"a JSON array", QStringLiteral(R"([{"Platform":"Ubuntu"}])"), {}},
        {"an empty frame", QString(), {}},
    };
    for (const auto& row : rows) {
        // The label is set to a known text before each frame. Without that, an ignored frame would
        // leave the title of the row before it, and that could pass for a new one.
        dashboard->serverNameLabel->setText("before");
        status(row.frame);
        EXPECT_EQ(dashboard->serverNameLabel->text(), row.expected.isEmpty() ? QString("before") : row.expected)
            << row.what;
    }
}

TEST_F(DashboardTest, TextFromTheAgentIsShownAsPlainText)
{
    // The remote is replaced after the view has loaded, so this also shows that the title takes
    // the name from the remote at the moment a status message arrives.
    dashboard->remote = makeRemote("<b>web</b>");
    status(R"({"Platform":"<img src=x>","PlatformVersion":"<i>1</i>","Uptime":0})");
    // A QLabel left on its automatic format would render such strings as rich text. The format is
    // checked as well as the text, because text() returns the tags unchanged in either case.
    EXPECT_EQ(dashboard->serverNameLabel->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dashboard->serverNameLabel->text().startsWith("<b>web</b> \u2022 <img src=x> <i>1</i>"));
    EXPECT_EQ(dashboard->maskViewMessage->textFormat(), Qt::PlainText);
}

TEST_F(DashboardTest, StatusSocketEventsOtherThanText)
{
    // A full title is set first, so that falling back to the bare name is a visible change.
    status(R"({"Platform":"Ubuntu","PlatformVersion":"22.04","Uptime":0})");
    // The event takes the platform and uptime off the title even when it carries true.
    dashboard->handleStatusEvent(SocketEvent{SocketEvent::ViabilityChanged{true}});
    EXPECT_EQ(dashboard->serverNameLabel->text(), "web");

    dashboard->handleStatusEvent(SocketEvent{SocketEvent::Failure{Error{"test", 1, "Connection refused"}}});
    // This failure has an empty payload, so the log has to say "no reason given" where the one
    // before it quotes its error.
    dashboard->handleStatusEvent(event(Kind::error));
    EXPECT_EQ(log, (QStringList{"Status error connecting: Connection refused (web)",
                                "Status error connecting: no reason given (web)"}));
    EXPECT_EQ(dashboard->socket, nullptr);
    EXPECT_EQ(dashboard->serverNameLabel->text(), "web");
    EXPECT_FALSE(dashboard->maskViewMessage->isHidden()) << "a failed status socket masks the row";
}

TEST_F(DashboardTest, DashboardSocketEventsMoveTheMask)
{
    // The mask is shown by hand so that the connected event has something to hide.
    dashboard->maskView->show();
    dashboard->handleDashboardEvent(event(Kind::connected));
    EXPECT_TRUE(dashboard->maskView->isHidden());
    // Losing viability brings back the mask but not the message, unlike a disconnect or an error
    // further down, which show both.
    dashboard->handleDashboardEvent(event(Kind::viabilityChanged));
    EXPECT_FALSE(dashboard->maskView->isHidden());
    EXPECT_TRUE(dashboard->maskViewMessage->isHidden()) << "the message stays as the menu left it";

    // None of these kinds may write to the log. That is checked before the disconnect, whose line
    // can then be compared as the whole list.
    for (Kind ignored : {Kind::binary, Kind::pong, Kind::ping, Kind::reconnectSuggested, Kind::cancelled})
        dashboard->handleDashboardEvent(event(ignored));
    EXPECT_TRUE(log.isEmpty());
    // A socket that closes or fails is a server that cannot be reached: the message shows.
    dashboard->handleDashboardEvent(SocketEvent{SocketEvent::Disconnected{"going away", 1001}});
    EXPECT_EQ(log, QStringList{"Message: going away (code 1001) (web)"});
    EXPECT_FALSE(dashboard->maskView->isHidden());
    EXPECT_EQ(dashboard->maskViewMessage->text(), DashboardViewController::kUnableToConnect);
    EXPECT_FALSE(dashboard->maskViewMessage->isHidden());
    // Connecting again takes away the mask and the message together. The error that follows
    // therefore has to bring the message back by itself, not find it still showing from the
    // disconnect.
    dashboard->handleDashboardEvent(event(Kind::connected));
    EXPECT_TRUE(dashboard->maskView->isHidden());
    EXPECT_TRUE(dashboard->maskViewMessage->isHidden());
    dashboard->handleDashboardEvent(event(Kind::error));
    EXPECT_FALSE(dashboard->maskViewMessage->isHidden());
}

TEST_F(DashboardTest, BusiestInterfaceIsTheOneWithMostBytesReceived)
{
    // The counters that are no integers are larger than the valid one on purpose: "9999" as a
    // string and 1500.5 would both beat eth0's 3 if they were converted, yet eth0 must win.
    const struct {
        const char* what;
        QString list;
        QString expected;
    } rows[] = {
        {"most received wins", iface("eth0", 1, 10) + "," + iface("wlan0", 1, 5000), "wlan0"},
        {"equals: the first listed", iface("eth0", 1, 700) + "," + iface("eth1", 1, 700), "eth0"},
        {"a missing counter never wins", R"({"Name":"lo"},)" + iface("eth0", 1, 3), "eth0"},
        {"a counter that is no integer never wins",
         R"({"Name":"tun0","BytesRecv":"9999"},)" + iface("eth0", 1, 3) + R"(,{"Name":"x","BytesRecv":1500.5})",
         "eth0"},
        {"no counters at all: the first", R"({"Name":"a"},{"Name":"b"})", "a"},
    };
    for (const auto& row : rows) {
        // Each row is treated as a first frame, so the assertion after the feed fails if the frame
        // stored nothing, instead of finding the adapter of the row before.
        dashboard->adapterInfo.reset();
        feed(interfaces(row.list));
        ASSERT_TRUE(dashboard->adapterInfo) << row.what;
        EXPECT_EQ(dashboard->adapterInfo->name, row.expected) << row.what;
    }
}

TEST_F(DashboardTest, RatesAreDifferencesOfOneInterfacesCounters)
{
    // In the last step only BytesSent is missing. It reads as 0, which is below the 25 before it,
    // and one counter going back restarts both rates: rxRate is 0 although the received bytes rose
    // by 200 - 130 = 70.
    const struct {
        QString frame;
        QString name;
        qint64 txRate, rxRate, totalTx, totalRx;
    } steps[] = {
        {interfaces(iface("eth0", 10000, 2000)), "eth0", 0, 0, 10000, 2000}, // first reading: 0
        {interfaces(iface("eth0", 11500, 2300)), "eth0", 1500, 300, 11500, 2300},
        {interfaces(iface("eth0", 11500, 2300)), "eth0", 0, 0, 11500, 2300}, // no traffic
        // Another interface is now the busiest: its rates start from 0, not from eth0's totals.
        {interfaces(iface("eth0", 11600, 2400) + "," + iface("wg0", 50, 900000)), "wg0", 0, 0, 50, 900000},
        {interfaces(iface("wg0", 150, 900400)), "wg0", 100, 400, 150, 900400},
        // Counters that went back (the agent restarted): a fresh start, never a negative rate.
        {interfaces(iface("wg0", 20, 30)), "wg0", 0, 0, 20, 30},
        {interfaces(iface("wg0", 25, 130)), "wg0", 5, 100, 25, 130},
        // Missing counters read as 0.
        {interfaces(R"({"Name":"wg0","BytesRecv":200})"), "wg0", 0, 0, 0, 200},
    };
    int i = 0;
    // The steps share one dashboard and depend on their order, since each rate is measured from
    // the step before: the second gives 11500 - 10000 = 1500 sent and 2300 - 2000 = 300 received.
    // A step put in or taken out changes what the next one expects.
    for (const auto& step : steps) {
        feed(step.frame);
        ASSERT_TRUE(dashboard->adapterInfo);
        const AdapterViewModel& a = *dashboard->adapterInfo;
        EXPECT_EQ(a.name, step.name) << "step " << i;
        EXPECT_EQ(a.txRate, step.txRate) << "step " << i;
        EXPECT_EQ(a.rxRate, step.rxRate) << "step " << i;
        EXPECT_EQ(a.totalTx, step.totalTx) << "step " << i;
        EXPECT_EQ(a.totalRx, step.totalRx) << "step " << i;
        ++i;
    }
}

TEST_F(DashboardTest, FramesBecomeThePanelModels)
{
    // The interfaces list must hold an entry here. With an empty one the readings are stored, but
    // the panels are not told, and the checks on their models would fail.
    feed(R"({"cpu":{"User":12.5,"System":3,"Idle":84.5},
             "memory":{"MemSwapUsed":1,"MemSwapAvailable":2,"MemTotal":16,"MemUsed":8,"MemFree":4,"MemCached":3,"MemAvailable":7},
             "disks":[{"Path":"/","Fstype":"ext4","Used":500,"Total":1000},{"Path":"/home","Fstype":"xfs","Used":1,"Total":2}],
             "interfaces":[{"Name":"eth0","Address":"10.0.0.5","BytesSent":5,"BytesRecv":6}]})");
    ASSERT_TRUE(dashboard->cpuViewController && dashboard->memoryViewController && dashboard->disksViewController &&
                dashboard->networkingViewController);
    ASSERT_TRUE(dashboard->cpuViewController->cpuDataModel);
    EXPECT_EQ(dashboard->cpuViewController->cpuDataModel->user, 12.5);
    EXPECT_EQ(dashboard->cpuViewController->cpuDataModel->system, 3);
    EXPECT_EQ(dashboard->cpuViewController->cpuDataModel->idle, 84.5);
    ASSERT_TRUE(dashboard->memoryViewController->memoryInfo);
    EXPECT_EQ(dashboard->memoryViewController->memoryInfo->totalMemory, 16);
    EXPECT_EQ(dashboard->memoryViewController->memoryInfo->cachedMemory, 3);
    EXPECT_EQ(dashboard->memoryViewController->memoryInfo->availableMemory, 7);
    ASSERT_TRUE(dashboard->disksViewController->diskViews);
    // The whole list is compared, so the order of the disks in the frame counts as well as their
    // values.
    const std::vector<DiskViewDataModel> disks{{"/", "ext4", 500, 1000}, {"/home", "xfs", 1, 2}};
    EXPECT_EQ(*dashboard->disksViewController->diskViews, disks);
    EXPECT_EQ(dashboard->disksViewController->rows().size(), 2);
    EXPECT_EQ(dashboard->adapterInfo->ipAddress, "10.0.0.5");
}

TEST_F(DashboardTest, MembersMissingOrOfAnotherTypeKeepTheirModels)
{
    // This frame fills all the models, so that a later one which is ignored has something to leave
    // unchanged.
    feed(R"({"cpu":{"User":10,"System":5,"Idle":85},"disks":[{"Path":"/","Used":1,"Total":2}],
             "memory":{"MemTotal":4},"interfaces":[{"Name":"eth0","BytesSent":1,"BytesRecv":1}]})");
    // The rows run in order on one dashboard, and the expected numbers carry over: cpuUser is 10
    // until the second row sends 30, and the disk count stays 1 until an empty array makes it 0.
    // One bad element rejects the whole disks array, so "/a" never appears.
    const struct {
        const char* what;
        QString frame;
        double cpuUser;
        size_t disks;
        bool panelsTold;
    } rows[] = {
        {"cpu as an array", R"({"cpu":[1,2,3]})", 10, 1, true},
        {"cpu with only User", R"({"cpu":{"User":30}})", 30, 1, true},
        {"disks not an array", R"({"disks":{"Path":"/"}})", 30, 1, true},
        {"disks with an element that is no object", R"({"disks":[{"Path":"/a"},3]})", 30, 1, true},
        {"an empty disks array empties the list", R"({"disks":[]})", 30, 0, true},
        {"interfaces that are no array count as missing", R"({"cpu":{"User":40},"interfaces":"eth0"})", 40, 0, true},
        // An empty list stores the other readings but leaves the panels as they were.
        {"an empty interfaces array", R"({"cpu":{"User":50},"interfaces":[]})", 50, 0, false},
        {"not an object", R"([{"cpu":{"User":99}}])", 50, 0, false},
        {"null", "null", 50, 0, false},
        {"not JSON", "cpu=99", 50, 0, false},
    };
    for (const auto& row : rows) {
        // Emptying the panel's copy shows whether the frame reached the panels: it is filled again
        // only when they are told. The controller's own cpuInfo is left alone, as its old value is
        // what some rows expect.
        dashboard->cpuViewController->cpuDataModel.reset();
        feed(row.frame);
        ASSERT_TRUE(dashboard->cpuInfo) << row.what;
        EXPECT_EQ(dashboard->cpuInfo->user, row.cpuUser) << row.what;
        EXPECT_EQ(dashboard->disksInfo.size(), row.disks) << row.what;
        EXPECT_EQ(bool(dashboard->cpuViewController->cpuDataModel), row.panelsTold) << row.what;
    }
    // The first frame set System to 5, but a later cpu object with only User replaces the whole
    // model. What it leaves out becomes 0 and is not kept from before.
    EXPECT_EQ(dashboard->cpuInfo->system, 0) << "members missing inside read as 0";
    ASSERT_TRUE(dashboard->memoryInfo);
    // No row carries a memory object, so the 4 from the first frame must still be there.
    EXPECT_EQ(dashboard->memoryInfo->totalMemory, 4);
}

TEST_F(DashboardTest, SocketsWithoutATunnelPortOpenNothing)
{
    EXPECT_EQ(dashboard->serverNameLabel->text(), "web") << "the name shows before any socket";
    dashboard->startDashboardSocket();
    dashboard->startStatusSocket();
    // Both starts take effect after a delay, so the test waits past kSocketDelayMs, with 200 ms to
    // spare, before it looks at the result.
    QTest::qWait(DashboardViewController::kSocketDelayMs + 200);
    EXPECT_EQ(dashboard->serverNameLabel->text(), "web");
    // Two sockets were started but only one line is expected, so a missing port is not reported
    // twice for one server.
    EXPECT_EQ(log, QStringList{"FAILED TO CONNECT TO SOCKET: the tunnel has no local port (web)"});
    EXPECT_EQ(dashboard->socket, nullptr);
    EXPECT_EQ(dashboard->statusSocket, nullptr);
    EXPECT_FALSE(dashboard->maskViewMessage->isHidden());
}

TEST_F(DashboardTest, ADashboardDeletedBeforeItsSocketsStartIsLeftAlone)
{
    dashboard->startDashboardSocket();
    dashboard->startStatusSocket();
    // The dashboard goes while both delayed starts are still pending. They must notice that and do
    // nothing.
    dashboard.reset();
    QTest::qWait(DashboardViewController::kSocketDelayMs + 200);
    // The remote has no tunnel port, so a start that still ran would have logged that. An empty
    // log shows that neither did.
    EXPECT_TRUE(log.isEmpty());
}

TEST(DashboardRelativeTime, UnitsSpeltOut)
{
    const QDateTime now(QDate(2026, 12, 21), QTime(12, 0), Qt::UTC);
    // The largest unit that fits is used, without a remainder: 15 days read as 2 weeks and 400
    // days as 1 year. A negative value lies in the future, so -7200 becomes now plus two hours and
    // reads "in 2 hours".
    const struct {
        qint64 secondsBefore;
        const char* expected;
    } rows[] = {
        {0, "now"},
        {1, "1 second ago"},
        {59, "59 seconds ago"},
        {60, "1 minute ago"},
        {3 * 3600, "3 hours ago"},
        {86400, "1 day ago"},
        {15 * 86400, "2 weeks ago"},
        {400 * 86400, "1 year ago"},
        {-7200, "in 2 hours"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DashboardViewController::relativeTime(now.addSecs(-row.secondsBefore), now), row.expected)
            << row.secondsBefore;
}

TEST_F(DashboardTest, DashboardDeletedWhileItsSocketDeliversAnEvent)
{
    // This test needs a real socket, because the deletion has to happen inside a callback that the
    // socket itself is running.
    test::AgentStandIn agent("key");
    ASSERT_TRUE(agent.listen());
    const QByteArray frame = R"({"cpu":{"User":1,"System":2,"Idle":97},"interfaces":[]})";
    // Two frames are sent so that another one may be on its way when the first deletes the
    // dashboard.
    agent.setFrames(DashboardViewController::kDashboardEndpoint,
                    {test::WsFrame::text(frame), test::WsFrame::text(frame)});

    // The QPointer turns null when the controller is really destroyed, which the wait below relies
    // on.
    QPointer<DashboardViewController> watched(dashboard.get());
    int texts = 0;
    dashboard->socket = std::make_unique<KolvoSocket>(
        agent.socketPort(), "key", DashboardViewController::kDashboardEndpoint, [&](const SocketEvent& e) {
            // The unique_ptr is already null while the dashboard is being destroyed, so an event
            // that arrives during or after the deletion stops here and does not reach a dead
            // controller.
            if (!dashboard)
                return;
            dashboard->handleDashboardEvent(e);
            if (e.kind() == Kind::text) {
                ++texts;
                // A reload replaces the row: the dashboard and its socket go from inside the
                // socket's own event.
                dashboard.reset();
            }
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watched; }, 10000));
    // Gives events that were already queued for the deleted socket time to run before the count is
    // checked.
    QTest::qWait(300);
    EXPECT_EQ(texts, 1);
}

namespace {

quint16 closedLocalPort()
{
    // Listening without a port number makes the system pick a free one. The probe closes when the
    // function returns, so a connection to that port is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A dashboard as the popover shows it, its tunnel's local end on port, its access key (if any)
// in the keychain under an account of its own.
std::unique_ptr<DashboardViewController> dashboardOn(const QString& name, quint16 port,
                                                     const std::optional<QString>& storedKey)
{
    // The random part keeps rows and earlier runs apart. The row without a key depends on it: a
    // key left under a repeated account would let it connect.
    const QString account = Remote::accessKeyAccount(name + QUuid::createUuid().toString(QUuid::WithoutBraces));
    auto remote =
        std::make_shared<Remote>(name, "10.0.0.1", "admin", 22, "/k/id", std::nullopt, std::nullopt,
                                 ConnectionProtocol::privateKey, std::nullopt, account, std::nullopt, std::nullopt);
    // The port is set by hand and no ssh is started, so the sockets go straight to whatever
    // listens there.
    remote->localProcess->socketPort = port;
    // Null tells the caller that the keychain cannot be written. Without a key to store the
    // keychain is not written, so such a row never returns null.
    if (storedKey && !KeychainStore::set(account, *storedKey))
        return nullptr;
    auto dashboard = std::make_unique<DashboardViewController>();
    dashboard->remote = remote;
    // The dashboard gets a size and is shown because the masking check uses isVisible() and
    // geometry(). Qt reports a widget as visible only when its parents are shown too.
    dashboard->resize(400, 100);
    dashboard->loadViewIfNeeded();
    dashboard->show();
    // As the menu does once the tunnel is up.
    dashboard->hideMask();
    dashboard->startDashboardSocket();
    dashboard->startStatusSocket();
    return dashboard;
}

// The title must equal the bare name, so a platform or uptime left over from a status message
// fails the check. The mask must begin no higher than the bottom edge of the name, or it would
// cover the one thing that tells the rows apart.
bool maskedUnderItsName(DashboardViewController* d, const QString& name)
{
    return d->maskView->isVisible() && d->maskViewMessage->isVisible() &&
           d->maskViewMessage->text() == DashboardViewController::kUnableToConnect &&
           d->serverNameLabel->text() == name && d->serverNameLabel->isVisible() &&
           d->maskView->geometry().top() >= d->serverNameLabel->geometry().bottom();
}

} // namespace

TEST(DashboardFailures, EverySocketFailureMasksTheRowUnderItsNameWhileAWorkingRowStaysLive)
{
    const QString key = QStringLiteral("8C0D6A3E-0000-4000-8000-00000000A11C");
    test::AgentStandIn agent(key);
    ASSERT_TRUE(agent.listen());
    // The interfaces list is empty, so these frames fill cpuInfo but do not update the panels.
    // That is why the live row is judged by cpuInfo below.
    const QByteArray frame = R"({"cpu":{"User":5,"System":2,"Idle":93},"interfaces":[]})";
    QList<test::WsFrame> frames;
    for (int i = 0; i < 40; ++i)
        frames << test::WsFrame::text(frame, i ? 250 : 0);
    agent.setFrames(DashboardViewController::kDashboardEndpoint, frames);
    test::AgentStandIn closing(key);
    ASSERT_TRUE(closing.listen());
    for (const QString& endpoint : test::AgentStandIn::kEndpoints)
        closing.setFrames(endpoint, {test::WsFrame::close(1008, "Policy Violation")});

    QStringList log;
    // The sink refers to the local list, so each way out of the test after this point has to put
    // the previous one back.
    const LogSink previous = setLogSink([&](const QString& line) { log << line; });
    auto live = dashboardOn("live", agent.socketPort(), key);
    if (!live) {
        // GTEST_SKIP returns from the test at once, so the sink must be restored before it.
        setLogSink(previous);
        GTEST_SKIP() << "no Secret Service: run under scripts/test-env";
    }
    const struct {
        const char* name;
        quint16 port;
        std::optional<QString> storedKey;
    } rows[] = {
        {"wrong-key", agent.socketPort(), QStringLiteral("not the agent's key")},
        {"no-key", agent.socketPort(), std::nullopt},
        {"not-listening", closedLocalPort(), key},
        {"closed-1008", closing.socketPort(), key},
    };
    // All the failing rows are open together and stay alive to the end, beside the live one, so a
    // failure that spread from one row to another would show.
    std::vector<std::unique_ptr<DashboardViewController>> failing;
    for (const auto& row : rows)
        failing.push_back(dashboardOn(row.name, row.port, row.storedKey));
    for (size_t i = 0; i < failing.size(); ++i) {
        DashboardViewController* d = failing[i].get();
        // The event loop has not run since the rows were started, so no socket result can have
        // arrived yet.
        EXPECT_EQ(d->serverNameLabel->text(), rows[i].name) << "the name shows before anything is known";
        EXPECT_TRUE(QTest::qWaitFor([&] { return maskedUnderItsName(d, rows[i].name); }, 10000)) << rows[i].name;
        // The brackets are part of the search, so the name has to appear as the log writes it at
        // the end of a line and not just somewhere in a message.
        EXPECT_FALSE(log.filter("(" + QString(rows[i].name) + ")").isEmpty())
            << rows[i].name << ": the log names the server\n"
            << log.join('\n').toStdString();
    }
    // Masked for good: nothing unmasks a row whose sockets failed.
    QTest::qWait(600);
    for (size_t i = 0; i < failing.size(); ++i)
        EXPECT_TRUE(maskedUnderItsName(failing[i].get(), rows[i].name)) << rows[i].name;
    EXPECT_TRUE(QTest::qWaitFor([&] { return live->cpuInfo.has_value(); }, 10000));
    EXPECT_TRUE(live->maskView->isHidden()) << "the working row stays live";
    EXPECT_TRUE(live->statusSocket && live->socket);
    // The lines of all the rows are searched, including those of rows that held the right key and
    // still failed.
    for (const QString& line : log)
        EXPECT_FALSE(line.contains(key)) << "no access key in the log: " << line.toStdString();
    setLogSink(previous);
}
