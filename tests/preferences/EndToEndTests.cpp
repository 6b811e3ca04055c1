// From an empty program to a live dashboard, in process: the program starts with no servers,
// "Preferences..." opens the window from the popover's menu, the add sheet logs in to the
// loopback sshd and probes it, the installer page types the agent's line into the server's
// shell (stand-in curl and sudo there), and once the sheet is finished the popover lists the
// server and shows its live dashboard from the agent stand-in on the fixed agent ports. Built a
// second time for the x11 run, which saves what the user sees along the way.
#include "dashboard/DashboardViewController.h"
#include "dashboard/MaskView.h"
#include "menu/AppDelegate.h"
#include "menu/DashboardTableCellView.h"
#include "menu/KolvoMenuViewController.h"
#include "model/Remote.h"
#include "platform/KeychainStore.h"
#include "preferences/AboutPreferencesViewController.h"
#include "preferences/OptionsPreferencesViewController.h"
#include "preferences/PreferencesFixture.h"
#include "preferences/PreferencesWindowController.h"
#include "preferences/ServerPreferencesViewController.h"
#include "setup/KolvodInstallerViewController.h"
#include "setup/NewServerViewController.h"
#include "setup/NewServerWindowController.h"
#include "setup/ServerFormViewController.h"
#include "setup/SetupFixture.h"
#include "setup/SshTerminalView.h"
#include "support/AgentStandIn.h"
#include "support/Spin.h"
#include "support/SshServer.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <pwd.h>

using namespace kolvo;
using namespace kolvo::test;

namespace {

#ifdef KOLVO_SCREENSHOT_DIR
// The x11 run draws on the test display; the environment's offscreen platform is for the rest.
const bool kOnTheTestDisplay = [] {
    const QByteArray display = qgetenv("KOLVO_TEST_DISPLAY");
    if (!display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display);
    }
    return !display.isEmpty();
}();

// The widget's window as it stands on the screen, sheets above it included.
void screenshot(QWidget* widget, const QString& name)
{
    QApplication::processEvents();
    QTest::qWait(300);
    QDir().mkpath(KOLVO_SCREENSHOT_DIR);
    QWidget* window = widget->window();
    const QRect frame = window->frameGeometry();
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    EXPECT_TRUE(shot.save(QStringLiteral(KOLVO_SCREENSHOT_DIR "/%1.png").arg(name))) << name.toStdString();
}
#else
void screenshot(QWidget*, const QString&) {}
#endif

QByteArray dashboardFrame(int n)
{
    return QStringLiteral(
               R"({"cpu":{"User":%1,"System":4,"Idle":70},)"
               R"("memory":{"MemTotal":4000,"MemUsed":1500,"MemCached":500,"SwapTotal":1000,"SwapUsed":100},)"
               R"("disks":[{"Path":"/","Fstype":"ext4","Used":30,"Total":80}],)"
               R"("interfaces":[{"Name":"eth0","Address":"10.0.0.2","BytesSent":%2,"BytesRecv":%3}]})")
        .arg(15 + n % 10)
        .arg(100000 + 25000 * n)
        .arg(200000 + 60000 * n)
        .toUtf8();
}

// The two builds' tests need names of their own: CTest keys their labels and locks by name.
#ifdef KOLVO_SCREENSHOT_DIR
#define END_TO_END PreferencesOnTheTestDisplay
#else
#define END_TO_END PreferencesEndToEnd
#endif

class END_TO_END : public PreferencesTestBase {
protected:
    void SetUp() override
    {
        PreferencesTestBase::SetUp();
#ifdef KOLVO_SCREENSHOT_DIR
        if (!kOnTheTestDisplay)
            GTEST_SKIP() << "no test display: run under scripts/test-env --x11";
#endif
        QString why;
        server = SshServer::start(&why);
        if (!server)
            GTEST_SKIP() << "no sshd: " << why.toStdString();
        // The stand-ins go on the throwaway user's PATH through its profile; the user running the
        // tests must not get them in their own.
        if (!server->hasPassword())
            GTEST_SKIP() << "needs the throwaway user of a root run";
        server->installSshWrapper();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under scripts/test-env";
        installStandIns();
        AppSettings::setString("agentDistributionHost", "get.kolvo.example");
    }
    void TearDown() override
    {
        RemoteManager::shared().closeAllTunnels();
        PreferencesTestBase::TearDown();
    }

    QString home() const
    {
        return server->folder() + "/home";
    }

    void installStandIns()
    {
        const QString bin = home() + "/bin";
        QDir().mkpath(bin);
        for (const char* name : {"curl", "sudo"}) {
            QFile script(bin + "/" + name);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            // curl's input is the terminal: only sudo reads what the pipe brings.
            script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1/%2.args'\n%3")
                             .arg(home(), name, QString(name) == "sudo" ? "cat > /dev/null\n" : "")
                             .toUtf8());
            script.close();
            script.setPermissions(QFileDevice::Permissions(0x7555));
        }
        QFile profile(home() + "/.profile");
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write(("PATH=" + bin + ":$PATH; export PATH\n").toUtf8());
    }

    QStringList args(const char* name) const
    {
        QFile file(home() + "/" + name + ".args");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    std::unique_ptr<SshServer> server;
    std::unique_ptr<AgentStandIn> agent;
};

DashboardViewController* dashboardOf(KolvoMenuViewController* menu, int row)
{
    DashboardTableCellView* cell = menu->dashboardCell(row);
    return cell ? cell->dashboardVC() : nullptr;
}

bool isLive(DashboardViewController* d)
{
    return d && d->cpuInfo &&
           d->serverNameLabel->text().startsWith(QStringLiteral("web-1 \u2022 ubuntu 22.04 \u2022 Up ")) &&
           d->maskView->isHidden();
}

QAction* preferencesAction(KolvoMenuViewController* menu)
{
    for (QAction* action : menu->settingsMenu->actions())
        if (action->objectName() == "preferencesAction")
            return action;
    return nullptr;
}

} // namespace

TEST_F(END_TO_END, FromAnEmptyProgramToALiveDashboard)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    if (!delegate.popover().isShown())
        delegate.togglePopover(); // with a tray host, as the user's click does
    KolvoMenuViewController* menu = delegate.kolvoMenuViewController();
    ASSERT_TRUE(spinUntil([&] { return delegate.popover().isShown(); }));
    EXPECT_EQ(menu->titleLabel->text(), "KOLVO \u2022 0 SERVERS");
    screenshot(menu, "01-popover-no-servers");

    // "Preferences..." from the popover's settings menu.
    QAction* preferences = preferencesAction(menu);
    ASSERT_TRUE(preferences && preferences->isEnabled());
    preferences->trigger();
    ASSERT_TRUE(menu->preferencesWindowController);
    PreferencesWindowController* window = menu->preferencesWindowController.get();
    ServerPreferencesViewController* pane = window->serverPrefsVC;
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(pane->model()->rowCount(), 0);
    screenshot(window, "02-servers-pane-empty");

    // The add sheet: the server's address, login and key, then Next logs in and probes.
    pane->addButton->click();
    NewServerWindowController* sheet = pane->newServerWindowController;
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    QApplication::processEvents();
    ServerFormViewController* form = sheet->contentViewController()->serverForm();
    ASSERT_NE(form, nullptr);
    form->serverNameField->setText("web-1");
    form->serverAddressField->setText(server->host());
    form->usernameField->setText(server->userName());
    form->sshPortField->setText(QString::number(server->port()));
    form->privateKeyField->setText(server->keyPath());
    form->connectViaPrivateKeyRadio->setChecked(true);
    screenshot(sheet, "03-add-server-form");
    sheet->nextButton()->click();

    // The probe succeeded: the installer page with its terminal on the server.
    ASSERT_TRUE(spinUntil(
        [&] { return pane->kolvodInstallerViewController && pane->kolvodInstallerViewController->terminalView(); },
        30000))
        << "sheet says: " << sheet->contentViewController()->errorLabel->text().toStdString()
        << "\nsshd: " << server->logText().toStdString();
    SshTerminalView* installerTerminal = pane->kolvodInstallerViewController->terminalView();
    const std::optional<QString> accessKey = KeychainStore::get(Remote::accessKeyAccount("web-1"));
    ASSERT_TRUE(accessKey);
    EXPECT_EQ(accessKey->size(), 36);

    // The agent this key belongs to, behind the server's loopback ports.
    agent = std::make_unique<AgentStandIn>(*accessKey);
    QString why;
    ASSERT_TRUE(agent->listenOnAgentPorts(&why)) << why.toStdString();
    QList<WsFrame> frames;
    for (int i = 0; i < 60; ++i)
        frames << WsFrame::text(dashboardFrame(i), i == 0 ? 0 : 1000);
    agent->setFrames(DashboardViewController::kDashboardEndpoint, frames);
    agent->setFrames(DashboardViewController::kStatusEndpoint,
                     {WsFrame::text(R"({"Platform":"ubuntu","PlatformVersion":"22.04","Uptime":1700000000})")});
    agent->rest().setAnswer("GET", "/getVersion", HttpAnswer::reply(200, R"({"version":"3"})"));

    // The line is typed without its line end; the user reads it and presses Return.
    ASSERT_TRUE(waitForText(*installerTerminal, "get.kolvo.example/kolvod/install.sh"))
        << terminalText(*installerTerminal).toStdString();
    installerTerminal->sendString("\r");
    ASSERT_TRUE(spinUntil([&] { return args("sudo").size() == 6 && !args("curl").isEmpty(); }, 20000))
        << terminalText(*installerTerminal).toStdString();
    EXPECT_EQ(args("curl"), (QStringList{"-fsSL", "https://get.kolvo.example/kolvod/install.sh"}));
    EXPECT_EQ(args("sudo").mid(0, 3), (QStringList{"bash", "-s", *accessKey}));
    EXPECT_EQ(args("sudo").last(), server->userName());
    screenshot(sheet, "04-installer-page");

    // Next finishes the sheet: the server is saved and the popover follows.
    sheet->nextButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !pane->newServerWindowController; }));
    EXPECT_TRUE(QFile::exists(serverPath("web-1")));
    EXPECT_EQ(RemoteManager::getServerOrder(), QStringList{serverPath("web-1")});
    EXPECT_EQ(pane->model()->rowCount(), 1);
    EXPECT_EQ(menu->titleLabel->text(), "KOLVO \u2022 1 SERVER");
    ASSERT_TRUE(spinUntil([&] { return isLive(dashboardOf(menu, 0)); }, 30000))
        << "title: " << (dashboardOf(menu, 0) ? dashboardOf(menu, 0)->serverNameLabel->text().toStdString() : "-");
    DashboardViewController* dashboard = dashboardOf(menu, 0);
    EXPECT_TRUE(spinUntil([&] { return dashboard->adapterInfo && dashboard->adapterInfo->txRate > 0; }, 10000));
#ifdef KOLVO_SCREENSHOT_DIR
    // On the test display the popup went when the window took the focus: the user clicks the
    // tray icon again.
    if (!delegate.popover().isShown()) {
        QTest::qWait(Popover::kReopenGraceMs + 50);
        delegate.togglePopover();
        ASSERT_TRUE(spinUntil([&] { return isLive(dashboardOf(menu, 0)); }, 30000));
        dashboard = dashboardOf(menu, 0);
        EXPECT_TRUE(spinUntil([&] { return dashboard->adapterInfo && dashboard->adapterInfo->txRate > 0; }, 10000));
    }
#endif
    screenshot(menu, "05-popover-live-dashboard");
#ifdef KOLVO_SCREENSHOT_DIR
    // A click elsewhere puts the popover away; the tunnels stay.
    delegate.popover().performClose();
#endif

    // The Servers pane shows the agent's version through the same tunnel, and a terminal.
    pane->tableView->selectRow(0);
    EXPECT_TRUE(spinUntil([&] { return pane->kolvodVersionLabel->text() == "3"; }, 10000));
    EXPECT_EQ(pane->kolvodUninstallButton->text(), "Uninstall");
    ASSERT_TRUE(pane->terminalView);
    pane->terminalView->sendString("echo ready-$((40+2))\n");
    EXPECT_TRUE(waitForText(*pane->terminalView, "ready-42"));
    screenshot(window, "06-servers-pane-detail");
    window->optionsPrefsAction->trigger();
    screenshot(window, "07-options-pane");
    window->aboutPrefsAction->trigger();
    screenshot(window, "08-about-pane");

    // Closing the window while the popover shows keeps the dashboard; the program is the
    // tray's again. (On the test display the popup has gone when the window took the focus.)
    const bool popoverShown = delegate.popover().isShown();
    window->close();
    EXPECT_EQ(Application::activationPolicy(), Application::ActivationPolicy::accessory);
    QTest::qWait(500);
    EXPECT_EQ(SshServer::childProcesses("ssh").size(), popoverShown ? 1 : 0);
    if (popoverShown)
        EXPECT_TRUE(isLive(dashboardOf(menu, 0)));
}

TEST_F(END_TO_END, ClosingTheWindowWithThePopoverHiddenClosesTunnelsAndSockets)
{
    writeServerFile("web-1", "web-1",
                    {{"remoteAddress", server->host()},
                     {"userName", server->userName()},
                     {"sshPort", server->port()},
                     {"privateKey", server->keyPath()},
                     {"accessKey", Remote::accessKeyAccount("web-1")}});
    const QString key = Remote::makeAccessKey();
    ASSERT_TRUE(KeychainStore::set(Remote::accessKeyAccount("web-1"), key));
    agent = std::make_unique<AgentStandIn>(key);
    QString why;
    ASSERT_TRUE(agent->listenOnAgentPorts(&why)) << why.toStdString();
    agent->setFrames(DashboardViewController::kStatusEndpoint,
                     {WsFrame::text(R"({"Platform":"ubuntu","PlatformVersion":"22.04","Uptime":1700000000})")});
    agent->setFrames(DashboardViewController::kDashboardEndpoint, {WsFrame::text(dashboardFrame(0))});

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    if (!delegate.popover().isShown())
        delegate.togglePopover();
    KolvoMenuViewController* menu = delegate.kolvoMenuViewController();
    ASSERT_TRUE(spinUntil([&] { return isLive(dashboardOf(menu, 0)); }, 30000));
    preferencesAction(menu)->trigger();
    PreferencesWindowController* window = menu->preferencesWindowController.get();
    ASSERT_TRUE(window);

    // The popover goes (an outside click); the window keeps the tunnel for its pane.
    delegate.popover().performClose();
    QTest::qWait(300);
    ASSERT_FALSE(delegate.popover().isShown());
    EXPECT_EQ(SshServer::childProcesses("ssh").size(), 1);

    window->close();
    EXPECT_TRUE(spinUntil([] { return SshServer::childProcesses("ssh").isEmpty(); }, 10000));
    DashboardViewController* dashboard = dashboardOf(menu, 0);
    ASSERT_TRUE(dashboard);
    EXPECT_EQ(dashboard->socket, nullptr);
    EXPECT_EQ(dashboard->statusSocket, nullptr);
    EXPECT_EQ(Application::activationPolicy(), Application::ActivationPolicy::accessory);
}
