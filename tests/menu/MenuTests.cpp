// The popover's content and the program's delegate on the offscreen platform: start-up, sizes,
// rows in display order, the news row, the toggle, and which tunnel outcomes reach which row.
#include "UnreachableServer.h"
#include "dashboard/DashboardViewController.h"
#include "dashboard/MaskView.h"
#include "dashboard/ToolbarButton.h"
#include "dashboard/ToolbarView.h"
#include "menu/AppDelegate.h"
#include "menu/DashboardTableCellView.h"
#include "menu/KolvoMenuViewController.h"
#include "menu/MenuTableView.h"
#include "menu/NewsTableViewCell.h"
#include "menu/Notifications.h"
#include "menu/RemoteManager.h"
#include "menu/SingleInstance.h"
#include "model/Remote.h"
#include "platform/Application.h"
#include "platform/DataFolders.h"
#include "platform/Document.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusItem.h"
#include "platform/Updater.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "support/HttpStandIn.h"
#include "support/TestHome.h"
#include "support/WatchedFifo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalSocket>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <linux/capability.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kolvo;

namespace {

// The full path is also how a server is named in the saved order and in log lines, so tests
// compare against this rather than the bare file name.
QString pathOf(const QString& file)
{
    return DataFolders::servers() + "/" + file;
}

// The file name and the server's name are separate: file decides the path, while name is what
// comes back as remoteName. writeServer("b", "bravo") gives a path ending in /b and a row for
// bravo.
void writeServer(const QString& file, const QString& name)
{
    test::writeUnreachableServer(file, name);
}

// Mode 000 keeps root out only without the capabilities that pass over file permissions. While
// this lives, the calling thread (the one that reads the servers folder) goes without them; the
// permitted set keeps them, so they come back afterwards.
class FilePermissionsHonoured {
public:
    // Both early returns leave m_dropped false, so the destructor then has nothing to put back.
    // The object does not report whether the drop worked; its user finds out by trying to open a
    // file of mode 000.
    FilePermissionsHonoured()
    {
        if (::geteuid() != 0)
            return;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Work on a copy, because m_saved must keep the sets as they were for the destructor.
        __user_cap_data_struct dropped[2];
        std::memcpy(dropped, m_saved, sizeof dropped);
        // Both capabilities have numbers below 32 (1 and 2), so their bits sit in the first of the
        // two elements: the mask is binary 110 and the rest of the effective set stays as it was.
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, dropped) == 0;
    }
    // Restores only after a successful drop. Raising the effective set again is permitted because
    // the constructor left the permitted set alone.
    ~FilePermissionsHonoured()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    // A copy would restore the capabilities when it is destroyed, while the other object still
    // counts on their absence.
    FilePermissionsHonoured(const FilePermissionsHonoured&) = delete;
    FilePermissionsHonoured& operator=(const FilePermissionsHonoured&) = delete;

private:
    // Process id 0 means the calling thread, so the object has to be created and destroyed on the
    // same thread. Version 3 of the interface spreads each 64-bit set over two structs, hence the
    // arrays of two.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

NewsDataModel news(qint64 id, const QString& info)
{
    NewsDataModel item;
    item.id = id;
    item.info = info;
    item.url = QUrl("https://example.invalid/news/" + QString::number(id));
    return item;
}

class MenuTest : public ::testing::Test {
protected:
    // The manager, the stored defaults and the activation policy are shared by the tests in this
    // process. They are put back here so that a count such as openedTunnelCount, or a seen flag,
    // does not carry over from the test before.
    void SetUp() override
    {
        // Start-up stops leftover tunnels: only this test's own (their key paths hold its home).
        qputenv("KOLVO_TUNNEL_SCOPE", test::TestHome::path().toUtf8());
        QDir(DataFolders::servers()).removeRecursively();
        UserDefaults::store()->clear();
        RemoteManager::shared().documents();
        RemoteManager::shared().closeAllTunnels();
        Application::setActivationPolicy(Application::ActivationPolicy::accessory);
        // The sink and the opener capture this, so TearDown has to put the previous ones back
        // before the fixture goes away. The opener answers true, so a link counts as opened while
        // no browser starts.
        m_previousSink = setLogSink([this](const QString& line) { log << line; });
        m_previousOpener = UrlOpener::replace([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        setLogSink(m_previousSink);
        UrlOpener::replace(m_previousOpener);
        // Processing events does not deliver deferred deletions outside a running event loop, so
        // they are sent explicitly. Widgets given to deleteLater are gone before the next test
        // begins.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A controller alone (no delegate), its view loaded and shown.
    std::unique_ptr<KolvoMenuViewController> shownMenu()
    {
        auto menu = std::make_unique<KolvoMenuViewController>();
        menu->resize(400, 400);
        menu->show();
        // Delivers the events that showing has queued, so that callers find the rows in place.
        QApplication::processEvents();
        return menu;
    }

    // A row without a view yields "-", so the list is as long as rowCount and a missing view turns
    // up as a mismatch in the comparison instead of a null pointer.
    static QStringList rowKinds(const KolvoMenuViewController& menu)
    {
        QStringList kinds;
        for (int row = 0; row < menu.menuTableView->rowCount(); ++row) {
            QWidget* view = menu.menuTableView->view(row);
            kinds << (view ? view->objectName() : QString("-"));
        }
        return kinds;
    }

    // Lines that start with line (they go on with the reason and the server).
    static int countOf(const QStringList& lines, const QString& line)
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(line); }));
    }

    QStringList log;
    QList<QUrl> opened;
    // What was installed before SetUp, kept so TearDown can hand it back.
    LogSink m_previousSink;
    UrlOpener::Opener m_previousOpener;
};

} // namespace

TEST_F(MenuTest, TitleCountsTheServers)
{
    // Zero takes the plural just as three does; only one server takes the singular.
    EXPECT_EQ(KolvoMenuViewController::titleFor(0), "KOLVO \u2022 0 SERVERS");
    EXPECT_EQ(KolvoMenuViewController::titleFor(1), "KOLVO \u2022 1 SERVER");
    EXPECT_EQ(KolvoMenuViewController::titleFor(3), "KOLVO \u2022 3 SERVERS");
}

TEST_F(MenuTest, RowsFollowTheDisplayOrder)
{
    writeServer("a", "alpha");
    writeServer("b", "bravo");
    // The saved order is the reverse of the order a first launch stores for the same files, so
    // rows of bravo then alpha can only come from the saved order.
    RemoteManager::saveServerOrder(QStringList{pathOf("b"), pathOf("a")});
    auto menu = shownMenu();
    ASSERT_EQ(rowKinds(*menu), (QStringList{"DashboardTableCellView", "DashboardTableCellView"}));
    EXPECT_EQ(menu->dashboardCell(0)->remote()->remoteName, "bravo");
    EXPECT_EQ(menu->dashboardCell(1)->remote()->remoteName, "alpha");
    // Compares pointers: the cell and its dashboard must work on the same Remote object, not on
    // two equal ones.
    EXPECT_EQ(menu->dashboardCell(0)->dashboardVC()->remote, menu->dashboardCell(0)->remote());
    EXPECT_EQ(menu->menuTableView->rowHeight(0), 100);
    EXPECT_EQ(menu->titleLabel->text(), "KOLVO \u2022 2 SERVERS");
}

TEST_F(MenuTest, NoServerShowsTheEmptyRow)
{
    auto menu = shownMenu();
    EXPECT_EQ(rowKinds(*menu), QStringList{"EmptyTableCellView"});
    // The empty row is taller than a server row (140 against 100), which is why the popover for no
    // server is higher than the one for a single server.
    EXPECT_EQ(menu->menuTableView->rowHeight(0), 140);
    EXPECT_EQ(menu->titleLabel->text(), "KOLVO \u2022 0 SERVERS");
}

TEST_F(MenuTest, DidChangeServersReloadsOnlyOnceTheViewHasLoaded)
{
    writeServer("a", "alpha");
    // Built but not shown: the controller exists while its view has not loaded, and a notification
    // in that state must leave the table untouched.
    KolvoMenuViewController menu;
    NotificationCenter::defaultCenter().post(kDidChangeServers, {{kDeleteServerKey, QString()}});
    EXPECT_EQ(menu.menuTableView->reloadCount(), 0);
    EXPECT_EQ(menu.menuTableView->rowCount(), 0);

    menu.show();
    QApplication::processEvents();
    // Showing may reload more than once, so the later checks count from this number instead of
    // expecting a fixed total.
    const int afterShow = menu.menuTableView->reloadCount();
    EXPECT_GE(afterShow, 1) << "coming on screen reloads";
    writeServer("b", "bravo");
    NotificationCenter::defaultCenter().post(kDidChangeServers, {{kNewServerKey, QString()}});
    EXPECT_EQ(menu.menuTableView->reloadCount(), afterShow + 1);
    EXPECT_EQ(menu.menuTableView->rowCount(), 2);
    NotificationCenter::defaultCenter().post(kDidChangeServers);
    EXPECT_EQ(menu.menuTableView->reloadCount(), afterShow + 2) << "with or without user info";
}

TEST_F(MenuTest, FailedTunnelMasksTheRowWithTheMessage)
{
    writeServer("a", "alpha");
    auto menu = shownMenu();
    // Drives the row directly, without a ticket, so this test covers only what the row does with
    // an outcome and not whether the outcome is accepted.
    menu->updateDashboard(false, 0);
    DashboardViewController* dashboard = menu->dashboardCell(0)->dashboardVC();
    EXPECT_FALSE(dashboard->maskView->isHidden());
    EXPECT_FALSE(dashboard->maskViewMessage->isHidden());
    EXPECT_EQ(dashboard->maskViewMessage->text(), "Unable to connect! Please check server settings.");

    // A success has to undo both parts of the failure, the mask and its message.
    menu->updateDashboard(true, 0);
    EXPECT_TRUE(dashboard->maskView->isHidden());
    EXPECT_TRUE(dashboard->maskViewMessage->isHidden());
    menu->updateDashboard(false, 7); // no such row: nothing
}

// A ticket ties an outcome to a row, a server and one showing of the table. The test spoils one of
// these at a time and checks that the outcome is then ignored, with accepted outcomes in between
// to show that a valid ticket does work.
TEST_F(MenuTest, TunnelOutcomesReachOnlyTheRowAndTableTheyWereAskedFor)
{
    writeServer("a", "alpha");
    writeServer("b", "bravo");
    auto menu = shownMenu();
    const auto remoteOf = [&](int row) { return menu->dashboardCell(row)->remote(); };
    const auto masked = [&](int row) { return !menu->dashboardCell(row)->dashboardVC()->maskView->isHidden(); };
    // Sockets start only after a delay, so the count is read once that delay has passed with 150
    // ms to spare. No server answers here, so each start shows up as one failure line. The log is
    // not cleared between calls: the counts are totals for the test.
    const auto socketStarts = [&] {
        QTest::qWait(DashboardViewController::kSocketDelayMs + 150);
        return countOf(log, "FAILED TO CONNECT TO SOCKET");
    };

    // A failure from before a reload never masks the row of the new table.
    const auto stale = menu->ticketForRow(0, remoteOf(0));
    // Row 0 shows the same server after the reload, so the age of the ticket is the only thing
    // that can turn the failure away.
    menu->reloadMenus();
    menu->tunnelOutcome(stale, false);
    EXPECT_FALSE(masked(0));

    // A success for a row that now shows another server does not connect it.
    menu->tunnelOutcome(menu->ticketForRow(1, remoteOf(0)), true);
    // The ticket was fresh but named alpha for row 1, where bravo is shown.
    EXPECT_EQ(socketStarts(), 0);

    // The same tunnel reporting success twice starts the row's sockets once.
    const auto current = menu->ticketForRow(0, remoteOf(0));
    menu->tunnelOutcome(current, true);
    menu->tunnelOutcome(current, true);
    EXPECT_EQ(socketStarts(), 1);

    // Closing everything ends the showing: its late outcomes are dropped.
    menu->tunnelOutcome(current, false);
    // The ticket that has just been used for success still carries a failure, so the drop checked
    // below is due to the closing and not to a used-up ticket.
    EXPECT_TRUE(masked(0));
    // Taken for row 1, which is not masked yet. Row 0 already is, so it could not tell a dropped
    // failure from one that was applied.
    const auto beforeClose = menu->ticketForRow(1, remoteOf(1));
    menu->closeAllConnections();
    menu->tunnelOutcome(beforeClose, false);
    EXPECT_FALSE(masked(1));
}

TEST_F(MenuTest, NewsRowShowsTheFirstUnseenItem)
{
    writeServer("a", "alpha");
    writeServer("b", "bravo");
    // Item 2 is seen from the start, so the row must go from 1 to 3 and then to 4 as items are
    // acted on.
    news(2, "").markSeen();
    auto menu = shownMenu();
    menu->showNews({news(1, "first"), news(2, "seen before"), news(3, "third"), news(4, "fourth")});
    // Two servers and one news row: the news comes last, at row 2, however many unseen items there
    // are.
    ASSERT_EQ(rowKinds(*menu).size(), 3);
    auto* cell = qobject_cast<NewsTableViewCell*>(menu->menuTableView->view(2));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->infoLabel->text(), "first");
    // The text comes from the feed, so any markup in it is shown as written and not rendered.
    EXPECT_EQ(cell->infoLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(menu->menuTableView->rowHeight(2), menu->newsRowHeight());
    EXPECT_GT(menu->newsRowHeight(), 0);

    // The flag is written before the owner reloads, so the reload offers the next item; the
    // cell whose button was clicked is deleted only once the click's handler has returned.
    QPointer<NewsTableViewCell> clicked(cell);
    bool seenWhenReloading = false;
    // The menu's own handler is wrapped, not replaced: it still has to run for the table to
    // reload, and the wrapper reads the seen flag just before that.
    const auto reload = cell->didActOnNews;
    cell->didActOnNews = [&] {
        seenWhenReloading = news(1, "").hasBeenSeen();
        reload();
    };
    QTest::mouseClick(cell->dismissButton, Qt::LeftButton);
    EXPECT_TRUE(seenWhenReloading);
    // The click handler is a method of this very cell. Deleting the cell during the reload would
    // pull it away under its own running code, so the deletion is deferred.
    EXPECT_FALSE(clicked.isNull()) << "released only after the handler returned";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clicked.isNull());
    // The reload put a new cell in the row, so it is fetched again after each action; the old
    // pointer must not be used any further.
    auto* next = qobject_cast<NewsTableViewCell*>(menu->menuTableView->view(2));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->infoLabel->text(), "third");

    // Opening marks seen and opens the page.
    next->goToDestination();
    // Dismissing and opening both mark the item seen, but only opening adds an address: the list
    // below holds item 3 alone, although item 1 was acted on too.
    EXPECT_TRUE(news(3, "").hasBeenSeen());
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.invalid/news/3")});
    auto* last = qobject_cast<NewsTableViewCell*>(menu->menuTableView->view(2));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->infoLabel->text(), "fourth");
}

TEST_F(MenuTest, NewsArrivingKeepsTheDashboards)
{
    writeServer("a", "alpha");
    auto menu = shownMenu();
    // The guarded pointer turns null if the dashboard is deleted. Together with the flushed
    // deletions below, a rebuilt dashboard fails the comparison even if it were to land at the
    // same address.
    QPointer<DashboardViewController> dashboard(menu->dashboardCell(0)->dashboardVC());
    menu->showNews({news(10, "hello")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rowKinds(*menu), (QStringList{"DashboardTableCellView", "NewsTableViewCell"}));
    EXPECT_EQ(menu->dashboardCell(0)->dashboardVC(), dashboard.data());
}

TEST_F(MenuTest, NewsLinksOpenOnlyWebPages)
{
    // The upper-case scheme must open as well, since QUrl lowers the scheme when it parses. The
    // last address has no scheme at all and must not open.
    const struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.invalid/a", true}, {"HTTP://example.invalid/b", true}, {"file:///etc/passwd", false},
        {"ssh://example.invalid", false},    {"javascript:alert(1)", false},     {"relative/page", false},
    };
    qint64 id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        // Each case gets an id of its own, from 101 to 106. With a shared id the flag set by the
        // first case would make the seen check pass for the others.
        NewsDataModel item = news(++id, "link");
        item.url = QUrl(QString::fromLatin1(c.url));
        NewsTableViewCell cell;
        cell.configure(item);
        cell.goToDestination();
        EXPECT_TRUE(item.hasBeenSeen()) << "acting on an item marks it seen either way";
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
    }
}

TEST_F(MenuTest, NewsFetchedWhenTheViewLoads)
{
    // Item 31 stays seen for the whole table of cases, so the good answer has to skip it and show
    // 32.
    news(31, "").markSeen();
    const QByteArray items = R"([{"id":31,"info":"seen","url":"https://example.invalid/31"},)"
                             R"({"id":32,"info":"unseen","url":"https://example.invalid/32"}])";
    const struct {
        const char* what;
        test::HttpAnswer answer;
        QString expectedNews; // empty: no news row
    } rows[] = {
        {"the first unseen item", test::HttpAnswer::reply(200, items), "unseen"},
        {"a server error with a page", test::HttpAnswer::reply(500, "<html>oops</html>"), {}},
        {"an empty list", test::HttpAnswer::reply(200, "[]"), {}},
        {"no answer at all", test::HttpAnswer::close(), {}},
    };
    for (const auto& row : rows) {
        // Each case has its own server and port. The setting holds only the base address, and the
        // path /news.json is added by the code under test.
        test::HttpStandIn site;
        ASSERT_TRUE(site.listen());
        site.setAnswer("GET", "/news.json", row.answer);
        // Has to be stored before the menu is shown, because loading the view is what sends the
        // request.
        AppSettings::setString("newsFeedAddress", QStringLiteral("http://127.0.0.1:%1").arg(site.port()));
        auto menu = shownMenu();
        // The request having arrived does not mean that the answer has been handled. Three of the
        // four cases end with nothing to see, so there is no change to wait for and a fixed pause
        // follows.
        ASSERT_TRUE(site.waitForRequests(1)) << row.what;
        QTest::qWait(200);
        // No server file is written in this test, so the empty row comes first and the news row,
        // if there is one, is row 1.
        const QStringList expected = row.expectedNews.isEmpty()
                                         ? QStringList{"EmptyTableCellView"}
                                         : QStringList{"EmptyTableCellView", "NewsTableViewCell"};
        EXPECT_EQ(rowKinds(*menu), expected) << row.what;
        if (!row.expectedNews.isEmpty()) {
            auto* cell = qobject_cast<NewsTableViewCell*>(menu->menuTableView->view(1));
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->infoLabel->text(), row.expectedNews) << row.what;
        }
    }
}

TEST_F(MenuTest, NoNewsOrAllSeenShowsNoNewsRow)
{
    auto menu = shownMenu();
    menu->showNews({});
    EXPECT_EQ(rowKinds(*menu), QStringList{"EmptyTableCellView"});
    // An empty list and a list of seen items must look the same: no row, and no height set aside
    // for one.
    news(5, "").markSeen();
    menu->showNews({news(5, "old")});
    EXPECT_EQ(rowKinds(*menu), QStringList{"EmptyTableCellView"});
    EXPECT_EQ(menu->newsRowHeight(), 0);
}

TEST_F(MenuTest, AnUnconfiguredNewsCellDoesNothing)
{
    NewsTableViewCell cell;
    bool acted = false;
    // Before configure there is no item to act on, so neither button may mark, open or report
    // anything.
    cell.didActOnNews = [&] { acted = true; };
    cell.dismiss();
    cell.goToDestination();
    EXPECT_FALSE(acted);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MenuTest, SettingsMenuOffersPreferencesAndQuit)
{
    auto menu = shownMenu();
    ASSERT_NE(menu->settingsMenu, nullptr);
    const QList<QAction*> actions = menu->settingsMenu->actions();
    // The separator counts as an action, hence three entries for two choices.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Preferences...");
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Quit");
    EXPECT_TRUE(menu->addServerButton->isEnabled());
}

// The delegate's start-up and toggle.

class DelegateTest : public MenuTest {
protected:
    // Started as without a tray (the window shows), then hidden with everything closed and
    // turned into the popup the tray would show.
    static void startHiddenAsAPopup(AppDelegate& delegate)
    {
        // The order matters: launching shows the window and requests tunnels, closing ends that
        // showing, and closeAllConnections makes sure that the tunnel counts of the tests begin at
        // zero. The presentation changes only while nothing is shown.
        delegate.applicationDidFinishLaunching();
        delegate.popover().performClose();
        delegate.kolvoMenuViewController()->closeAllConnections();
        delegate.popover().setPresentation(Popover::Presentation::popup);
    }
};

TEST_F(DelegateTest, PopoverSizeFollowsTheServerCount)
{
    // The heights are the rows plus 56 for the rest of the content: 56 + 140 for the empty row, 56
    // + 100 for one server and 56 + 300 for three.
    const struct {
        int servers;
        int height;
    } rows[] = {{0, 196}, {1, 156}, {3, 356}};
    for (const auto& row : rows) {
        QDir(DataFolders::servers()).removeRecursively();
        for (int i = 0; i < row.servers; ++i)
            writeServer(QString("s%1").arg(i), QString("server %1").arg(i));
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(delegate.popover().contentSize(), QSize(400, row.height)) << row.servers;
        EXPECT_EQ(delegate.popover().behavior(), Popover::Behavior::transient);
        // The argument is extra height on top of the rows, not a total: with no server, 196
        // becomes 276.
        delegate.setPopoverSize(80);
        EXPECT_EQ(delegate.popover().contentSize(), QSize(400, row.height + 80)) << row.servers;
        delegate.kolvoMenuViewController()->closeAllConnections();
    }
}

TEST_F(DelegateTest, ManyServersStopAtTheScreensHeight)
{
    const int screenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
    // The division drops less than 100, so two more rows of 100 always exceed the screen. At a
    // height of 600 this gives 8 servers, whose rows alone need 800.
    const int servers = screenHeight / 100 + 2;
    for (int i = 0; i < servers; ++i)
        writeServer(QString("s%1").arg(i), QString("server %1").arg(i));
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(delegate.popover().contentSize(), QSize(400, screenHeight));
    EXPECT_EQ(delegate.kolvoMenuViewController()->menuTableView->rowCount(), servers) << "every row, scrolled";
    delegate.kolvoMenuViewController()->closeAllConnections();
}

TEST_F(DelegateTest, NewsRowAlwaysHasRoomInThePopover)
{
    writeServer("a", "alpha");
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QApplication::processEvents();
    KolvoMenuViewController* menu = delegate.kolvoMenuViewController();
    menu->showNews({news(20, "a long piece of news that wraps over more than one line of the popover's row")});
    const int newsHeight = menu->newsRowHeight();
    ASSERT_GT(newsHeight, 0);
    // 156 is the height for one server, 56 + 100; the news row is added to it in full.
    EXPECT_EQ(delegate.popover().contentSize().height(), 156 + newsHeight);
    // A reload sizes without extra height, and the row keeps its room.
    NotificationCenter::defaultCenter().post(kDidChangeServers);
    EXPECT_EQ(delegate.popover().contentSize().height(), 156 + newsHeight);
}

TEST_F(DelegateTest, StatisticsSwitchIsTurnedOnOnlyWithoutTheBlockingKey)
{
    const struct {
        const char* what;
        QVariant stored;
        // Only the absence of the key turns the switch on. Any stored value blocks it, even false
        // or a string, so the test is on presence and not on truth.
        bool expected;
    } rows[] = {
        {"absent", QVariant(), true},
        {"false", QVariant(false), false},
        {"true", QVariant(true), false},
        {"a string", QVariant(QString("no")), false},
    };
    for (const auto& row : rows) {
        UserDefaults::store()->clear();
        // An invalid QVariant stands for an absent key, so nothing is stored in that case. Reading
        // the key back must give the same invalid value, which shows that start-up does not write
        // it.
        if (row.stored.isValid())
            UserDefaults::setValue(AppDelegate::kUserBlockedAnonStatsKey, row.stored);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(Updater::shared()->sendsSystemProfile(), row.expected) << row.what;
        EXPECT_EQ(UserDefaults::value(AppDelegate::kUserBlockedAnonStatsKey), row.stored) << row.what;
        delegate.kolvoMenuViewController()->closeAllConnections();
    }
}

TEST_F(DelegateTest, FirstLaunchSavesTheOrderOnce)
{
    writeServer("a", "alpha");
    writeServer("b", "bravo");
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        // With nothing stored, the first launch saves the order of the files, and saving writes
        // one log line per path. That line is how the test tells a save from a mere read.
        EXPECT_EQ(RemoteManager::getServerOrder(), (QStringList{pathOf("a"), pathOf("b")}));
        EXPECT_EQ(countOf(log, pathOf("a")), 1);
        EXPECT_EQ(Application::activationPolicy(), Application::ActivationPolicy::accessory);
        delegate.kolvoMenuViewController()->closeAllConnections();
    }
    // Cleared so that the count below covers the second start alone.
    log.clear();
    AppDelegate again;
    again.applicationDidFinishLaunching();
    EXPECT_EQ(countOf(log, pathOf("a")), 0) << "an order stored already is not written";
    again.kolvoMenuViewController()->closeAllConnections();
}

TEST_F(DelegateTest, WithoutATrayTheContentIsAWindowThatCountsAsThePopover)
{
    writeServer("a", "alpha");
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QApplication::processEvents();
    // The rest of the test only makes sense without a tray, so it stops here if the platform has
    // one.
    ASSERT_FALSE(StatusItem::isAvailable()) << "the offscreen platform has no tray";
    EXPECT_EQ(countOf(log, "No system tray is available: showing Kolvo in a window instead"), 1);
    EXPECT_EQ(delegate.popover().presentation(), Popover::Presentation::window);
    EXPECT_TRUE(delegate.popover().isShown());
    EXPECT_EQ(RemoteManager::shared().openedTunnelCount(), 1u) << "shown: the tunnels are requested";

    // Closes the window itself, as its close button would, rather than calling performClose: the
    // tunnels must close on this way out too.
    delegate.popover().window()->close();
    QApplication::processEvents();
    EXPECT_FALSE(delegate.popover().isShown());
    EXPECT_EQ(RemoteManager::shared().openedTunnelCount(), 0u) << "closing the window closes the tunnels";
}

TEST_F(DelegateTest, ALaterStartAsksTheRunningProgramToShowItsPopover)
{
    writeServer("a", "alpha");
    SingleInstance first;
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(QFileInfo(SingleInstance::socketPath()).absolutePath().startsWith(test::TestHome::path()))
        << "in the user's runtime folder";
    AppDelegate delegate;
    // The claim only reports that a start was asked for; showing the popover depends on this
    // connection.
    QObject::connect(&first, &SingleInstance::showRequested, &delegate, &AppDelegate::showPopover);
    delegate.applicationDidFinishLaunching();
    delegate.popover().window()->close();
    QApplication::processEvents();
    ASSERT_FALSE(delegate.popover().isShown());

    // The later start runs elsewhere; the running one answers from its event loop.
    const auto later = [] {
        // The claim must fail because the first instance holds it, and only then is the request
        // sent.
        SingleInstance second;
        return !second.claim() && second.askRunningInstanceToShow();
    };
    std::future<bool> asked = std::async(std::launch::async, later);
    // Waiting this way keeps the event loop turning while the future is polled without blocking. A
    // plain get() here would stop the very loop that has to answer the request, and both sides
    // would wait for each other.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    EXPECT_TRUE(asked.get());
    EXPECT_TRUE(delegate.popover().isShown());
    EXPECT_EQ(countOf(log, "Another start of Kolvo asked for the popover"), 1);
    EXPECT_EQ(RemoteManager::shared().openedTunnelCount(), 1u) << "showing requests the tunnels";

    // Shown already: asked again, it stays shown.
    asked = std::async(std::launch::async, later);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    EXPECT_TRUE(asked.get());
    EXPECT_TRUE(delegate.popover().isShown());

    // Anything but the one request is dropped.
    QLocalSocket stranger;
    stranger.connectToServer(SingleInstance::socketPath());
    ASSERT_TRUE(stranger.waitForConnected(2000));
    stranger.write("quit\n");
    stranger.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 5000));
    // Two lines for the two real requests; the stranger's bytes have added none.
    EXPECT_EQ(countOf(log, "Another start of Kolvo asked for the popover"), 2);
}

TEST_F(DelegateTest, DraggingTheTitleBarDetachesThePopoverIntoAWindowThatClosesAsHidingDoes)
{
    writeServer("a", "alpha");
    AppDelegate delegate;
    startHiddenAsAPopup(delegate);
    const auto tunnels = [] { return RemoteManager::shared().openedTunnelCount(); };
    QWidget* title = delegate.kolvoMenuViewController()->titlebarView;
    // Sends press, move and release straight to the title bar. In a move event no button has
    // changed, so the button is NoButton, while the held buttons still include the left one.
    // Positions on the screen are worked out anew for each event, so they follow the window if it
    // has moved in between.
    const auto drag = [&](QPoint by) {
        const QPoint start(40, 10);
        QMouseEvent press(QEvent::MouseButtonPress, start, title->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(title, &press);
        QMouseEvent move(QEvent::MouseMove, start + by, title->mapToGlobal(start + by), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(title, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, start + by, title->mapToGlobal(start + by), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(title, &release);
        QApplication::processEvents();
    };

    // A detached popover can go away in two ways, and both have to end in the same state: not
    // shown, and no tunnel open.
    for (const char* ending : {"tray click", "window closed"}) {
        delegate.togglePopover();
        QApplication::processEvents();
        ASSERT_TRUE(delegate.popover().isShown()) << ending;
        EXPECT_EQ(delegate.popover().window()->windowType(), Qt::Popup) << ending;
        drag(QPoint(1, 1)); // within the drag distance: nothing
        EXPECT_FALSE(delegate.popover().isDetached()) << ending;
        // Read just before the real drag, so the check below measures the movement of this drag
        // alone.
        const QPoint before = delegate.popover().window()->geometry().topLeft();
        drag(QPoint(60, 40));
        ASSERT_TRUE(delegate.popover().isDetached()) << ending;
        QWidget* window = delegate.popover().window();
        EXPECT_EQ(window->windowType(), Qt::Window) << ending;
        EXPECT_TRUE(window->isVisible()) << ending;
        EXPECT_EQ(window->geometry().topLeft(), before + QPoint(60, 40)) << ending << ": it moves off with the drag";
        EXPECT_TRUE(delegate.popover().isShown()) << ending << ": a detached popover counts as shown";
        EXPECT_TRUE(window->isAncestorOf(delegate.kolvoMenuViewController())) << ending;
        EXPECT_EQ(tunnels(), 1u) << ending << ": detaching closes nothing";

        if (QByteArray(ending) == "tray click")
            delegate.togglePopover();
        else
            window->close();
        QApplication::processEvents();
        EXPECT_FALSE(delegate.popover().isShown()) << ending;
        EXPECT_EQ(tunnels(), 0u) << ending << ": every tunnel and socket closes as hiding does";
        // A toggle soon after a close counts as a click on the popover that was shown and would
        // not open it. The next round therefore waits until that time is over.
        QTest::qWait(Popover::kReopenGraceMs + 50);
    }
    // The next showing hangs from the icon again.
    delegate.togglePopover();
    QApplication::processEvents();
    EXPECT_EQ(delegate.popover().window()->windowType(), Qt::Popup);
    EXPECT_FALSE(delegate.popover().isDetached());
}

TEST_F(DelegateTest, ToggleOutsideClickAndThePreferencesWindow)
{
    writeServer("a", "alpha");
    AppDelegate delegate;
    startHiddenAsAPopup(delegate);
    const auto tunnels = [] { return RemoteManager::shared().openedTunnelCount(); };

    delegate.togglePopover();
    QApplication::processEvents();
    EXPECT_TRUE(delegate.popover().isShown());
    EXPECT_EQ(tunnels(), 1u);
    delegate.togglePopover();
    EXPECT_FALSE(delegate.popover().isShown());
    EXPECT_EQ(tunnels(), 0u) << "hidden by the tray click: every tunnel closed";

    // A click outside closes the popover and keeps the tunnels; a tray click right after it
    // counts as a click on the shown popover.
    delegate.togglePopover();
    QApplication::processEvents();
    // Hiding the window directly has the effect of a click outside: the popover goes, but unlike
    // with a tray click nothing closes the tunnels yet.
    delegate.popover().window()->hide();
    EXPECT_FALSE(delegate.popover().isShown());
    EXPECT_EQ(tunnels(), 1u);
    // Comes without a pause, so it falls within the grace time: it finishes the close, tunnels
    // included, and does not show the popover again.
    delegate.togglePopover();
    EXPECT_FALSE(delegate.popover().isShown());
    EXPECT_EQ(tunnels(), 0u);

    // While the preferences window is open, hiding keeps the tunnels for it.
    QTest::qWait(Popover::kReopenGraceMs + 50);
    delegate.togglePopover();
    QApplication::processEvents();
    // The regular policy is how the delegate knows that a preferences window is open; no window is
    // needed for the test.
    Application::setActivationPolicy(Application::ActivationPolicy::regular);
    delegate.togglePopover();
    EXPECT_FALSE(delegate.popover().isShown());
    EXPECT_EQ(tunnels(), 1u);
    Application::setActivationPolicy(Application::ActivationPolicy::accessory);
    // Termination closes the tunnels that hiding had kept.
    delegate.applicationWillTerminate();
    EXPECT_EQ(tunnels(), 0u);
}

TEST_F(DelegateTest, ClosingThePreferencesWindowClosesWhatThePopoverNoLongerShows)
{
    writeServer("a", "alpha");
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching(); // shown: tunnels requested
    Application::setActivationPolicy(Application::ActivationPolicy::regular);
    // Closing the preferences window puts the policy back to accessory, and closes the tunnels
    // only if the popover is not showing them.
    delegate.preferencesWindowWillClose();
    EXPECT_EQ(RemoteManager::shared().openedTunnelCount(), 1u) << "the popover still shows them";
    EXPECT_EQ(Application::activationPolicy(), Application::ActivationPolicy::accessory);

    Application::setActivationPolicy(Application::ActivationPolicy::regular);
    delegate.togglePopover(); // hidden while the window is open: the tunnels stay
    EXPECT_EQ(RemoteManager::shared().openedTunnelCount(), 1u);
    // This time nothing shows the tunnels any more, so this call is the one that has to close
    // them.
    delegate.preferencesWindowWillClose();
    EXPECT_EQ(RemoteManager::shared().openedTunnelCount(), 0u);
}

TEST_F(DelegateTest, TerminatingBeforeTheFirstShowingClosesEverything)
{
    writeServer("a", "alpha");
    AppDelegate delegate;
    // Launch has not run, so no rows were loaded. Termination must cope with that and must not
    // load them just to close them.
    delegate.applicationWillTerminate();
    EXPECT_EQ(delegate.kolvoMenuViewController()->menuTableView->rowCount(), 0);
    EXPECT_EQ(RemoteManager::shared().openedTunnelCount(), 0u);
}

TEST_F(DelegateTest, EntriesThatAreNoServerFilesAreLeftOutWithALineAndNeverHoldTheProgram)
{
    // Lies beside the servers folder, so link targets are not themselves taken for entries and
    // emptying the servers folder does not touch them.
    const QString outside = test::TestHome::path() + "/outside";
    QDir().mkpath(outside);
    const QByteArray goodRecord = QJsonDocument(QJsonObject{{"remoteName", "delta"},
                                                            {"remoteAddress", "127.0.0.1"},
                                                            {"userName", "admin"},
                                                            {"sshPort", 1},
                                                            {"privateKey", outside + "/no-such-key"},
                                                            {"connectionProtocol", "privateKey"}})
                                      .toJson(QJsonDocument::Compact);
    // The ASSERT macros need a function that returns void. On failure they leave only this lambda:
    // the failure is recorded and the test goes on.
    const auto writeBytes = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    const auto link = [](const QString& target, const QString& entry) {
        ASSERT_TRUE(QFile::link(target, pathOf(entry))) << entry.toStdString();
    };
    // JSON allows spaces after the value, so a padded record is still a valid server and its size
    // is all that sets it apart. The size must not be below that of the record.
    const auto padded = [&](qint64 size) { return goodRecord + QByteArray(size - goodRecord.size(), ' '); };

    struct Row {
        const char* what;
        QString entry;     // what the servers folder holds besides the two good servers
        QString reason;    // in its log line; empty: the entry is a good server and listed
        bool whileRunning; // made after the program has started
        std::function<void()> make;
    };
    // Declared outside the loop because the lambdas in the table refer to it, and because it must
    // live until the check at the end of each round.
    std::unique_ptr<test::WatchedFifo> fifo;
    const auto makeFifoLink = [&] {
        fifo = std::make_unique<test::WatchedFifo>(outside + "/fifo");
        ASSERT_TRUE(fifo->made());
        link(outside + "/fifo", "fifo");
    };
    const Row rows[] = {
        {"a link to /dev/zero", "zero", "not a regular file", false, [&] { link("/dev/zero", "zero"); }},
        {"a link to a FIFO at start", "fifo", "not a regular file", false, makeFifoLink},
        {"a link to a FIFO added while running", "fifo", "not a regular file", true, makeFifoLink},
        {"a FIFO itself", "fifo", "not a regular file", true,
         [&] {
             fifo = std::make_unique<test::WatchedFifo>(pathOf("fifo"));
             ASSERT_TRUE(fifo->made());
         }},
        {"a server record padded to one byte over the limit (one at the limit is listed)", "oversized",
         "larger than 1048576 bytes", false,
         [&] {
             // One byte over the limit, 1048577, is refused, while exactly 1048576 is accepted.
             // "gamma" is as long as "delta", so changing the name keeps the second file at the
             // limit.
             writeBytes(pathOf("oversized"), padded(Document::kMaxFileBytes + 1));
             writeBytes(pathOf("at-limit"), padded(Document::kMaxFileBytes).replace("delta", "gamma"));
         }},
        {"a folder with a server file's name", "charlie", "not a regular file", false,
         [&] { ASSERT_TRUE(QDir().mkpath(pathOf("charlie"))); }},
        {"a dangling link", "gone", "No such file or directory", false, [&] { link(outside + "/missing", "gone"); }},
        {"a link to a good server file elsewhere", "elsewhere", "", false,
         [&] {
             writeBytes(outside + "/server", goodRecord);
             link(outside + "/server", "elsewhere");
         }},
        {"a file without read permission", "locked", "Permission denied", false,
         [&] {
             writeBytes(pathOf("locked"), goodRecord);
             // An empty set of permissions is mode 000.
             ASSERT_TRUE(QFile::setPermissions(pathOf("locked"), QFileDevice::Permissions()));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Removes links without following them, so /dev/zero and the targets outside the folder
        // are left alone.
        QDir(DataFolders::servers()).removeRecursively();
        QFile::remove(outside + "/server");
        // Released before the row makes its own, since two rows use the same path.
        fifo.reset();
        log.clear();
        writeServer("a", "alpha");
        writeServer("b", "bravo");
        // Set only for the row that needs it, and ended with each round, also on continue. It is
        // declared before the delegate and so destroyed after it, which keeps the reduced rights
        // in force for as long as the delegate lives.
        std::optional<FilePermissionsHonoured> permissions;
        if (row.entry == "locked")
            permissions.emplace();
        if (!row.whileRunning)
            row.make();
        // Tries the open for real instead of trusting the drop, which can fail without notice. If
        // the file can still be read, the row would prove nothing and is passed over before a
        // delegate exists.
        if (row.entry == "locked" && QFile(pathOf("locked")).open(QIODevice::ReadOnly)) {
            std::cout << "[ SKIPPED  ] " << row.what << ": this process reads files of mode 000\n";
            continue;
        }

        AppDelegate delegate;
        startHiddenAsAPopup(delegate);
        // The entry appears after start-up has finished, so the showing that follows has to cope
        // with it.
        if (row.whileRunning)
            row.make();
        delegate.togglePopover();
        QApplication::processEvents();
        EXPECT_TRUE(delegate.popover().isShown()) << "the popover shows";
        delegate.togglePopover();
        QApplication::processEvents();
        EXPECT_FALSE(delegate.popover().isShown()) << "and hides again";

        QStringList listed;
        for (const auto& document : RemoteManager::shared().documents())
            listed << (document->remote ? document->remote->remoteName : QString("<none>"));
        listed.sort();
        // Both lists are sorted because only membership counts here. The oversized row expects
        // alpha, bravo and gamma, a good link expects alpha, bravo and delta, and the other rows
        // just the first two.
        QStringList expected = {"alpha", "bravo"};
        if (row.reason.isEmpty())
            expected << "delta";
        if (row.entry == "oversized")
            expected << "gamma";
        expected.sort();
        EXPECT_EQ(listed, expected);

        const QString linePrefix = "The server file " + pathOf(row.entry) + " is not listed: ";
        const QStringList lines = log.filter(linePrefix);
        if (row.reason.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << log.join('\n').toStdString();
        } else {
            EXPECT_EQ(lines.size(), 1) << "one line, however often the folder was read\n"
                                       << log.join('\n').toStdString();
            if (!lines.isEmpty())
                EXPECT_TRUE(lines[0].contains(row.reason)) << lines[0].toStdString();
        }
        // The number of all such lines must equal those for this entry, so a complaint about
        // alpha, bravo or the file at the limit fails the check.
        EXPECT_EQ(log.filter(" is not listed: ").size(), lines.size()) << "no line about the good servers\n"
                                                                       << log.join('\n').toStdString();
        // Opening a FIFO for reading normally blocks until something opens it for writing, which
        // would hang the program, so the kind of file has to be known before any open.
        if (fifo)
            EXPECT_FALSE(fifo->wasOpened()) << "nothing opens a FIFO in the servers folder";
        delegate.applicationWillTerminate();
    }
}
