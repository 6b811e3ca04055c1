// The Servers pane's detail against real parts: the loopback sshd, a real tunnel to the agent
// stand-in on the fixed agent ports, the version polled through it, the agent's command typed
// into the server's own shell (with stand-in curl and sudo), and removal closing the tunnel.
#include "connection/KolvoLocalProcess.h"
#include "menu/AppDelegate.h"
#include "model/Remote.h"
#include "model/ServerDocument.h"
#include "platform/KeychainStore.h"
#include "preferences/PreferencesFixture.h"
#include "preferences/ServerPreferencesViewController.h"
#include "setup/AgentCommand.h"
#include "setup/SetupFixture.h"
#include "setup/SshTerminalView.h"
#include "support/AgentStandIn.h"
#include "support/Spin.h"
#include "support/SshServer.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kolvo;
using namespace kolvo::test;

namespace {

const QString kKey = QStringLiteral("4C2B9E1A-7D3F-4E8B-A6C5-1F0E9D8C7B6A");

class ServerDetail : public PreferencesTestBase {
protected:
    void SetUp() override
    {
        PreferencesTestBase::SetUp();
        QString why;
        server = SshServer::start(&why);
        if (!server)
            GTEST_SKIP() << "no sshd: " << why.toStdString();
        server->installSshWrapper();
        agent = std::make_unique<AgentStandIn>(kKey);
        if (!agent->listenOnAgentPorts(&why))
            GTEST_SKIP() << "agent ports taken: " << why.toStdString();
        // The standing answer for tests that set no other: version 3, which shows as an installed
        // agent.
        agent->rest().setAnswer("GET", "/getVersion", HttpAnswer::reply(200, R"({"version":"3"})"));
    }
    void TearDown() override
    {
        // The pane goes before the tunnels it uses, and the tunnels close while the sshd and the
        // agent still run, since those are members that outlive TearDown.
        pane.reset();
        RemoteManager::shared().closeAllTunnels();
        PreferencesTestBase::TearDown();
    }

    void writeServer(const QString& file, const QString& name)
    {
        // The extra keys replace the fixture's defaults, such as port 1 and the key file that
        // doesn't exist. The record names the access key's keychain account; the key itself goes
        // into the keychain below.
        writeServerFile(file, name,
                        {{"remoteAddress", server->host()},
                         {"userName", server->userName()},
                         {"sshPort", server->port()},
                         {"privateKey", server->keyPath()},
                         {"accessKey", Remote::accessKeyAccount(name)}});
        ASSERT_TRUE(KeychainStore::set(Remote::accessKeyAccount(name), kKey)) << "run under scripts/test-env";
        // Appended once, so writing the same file again keeps its place. Tests write a before b
        // and then select them as rows 0 and 1.
        QStringList order = RemoteManager::getServerOrder().value_or(QStringList{});
        if (!order.contains(serverPath(file)))
            order << serverPath(file);
        RemoteManager::saveServerOrder(order);
    }

    // As the status menu does when it shows.
    void openTunnel(const QString& file)
    {
        const auto document = RemoteManager::shared().documentForPath(serverPath(file));
        ASSERT_TRUE(document && document->remote);
        // Stays empty until the callback runs, which tells a tunnel still opening from one that
        // failed.
        std::optional<bool> outcome;
        RemoteManager::shared().openTunnel(document->remote, [&](bool ok) { outcome = ok; });
        ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, 30000));
        ASSERT_TRUE(*outcome) << server->logText().toStdString();
        ASSERT_TRUE(document->remote->localProcess->restPort);
    }

    void showPane()
    {
        pane = std::make_unique<ServerPreferencesViewController>();
        pane->resize(800, 560);
        pane->show();
        QApplication::processEvents();
    }

    qsizetype versionRequests() const
    {
        qsizetype n = 0;
        for (const HttpRequestRecord& r : agent->rest().requests())
            n += r.path() == "/getVersion";
        return n;
    }

    // Waits for label and button in the same condition, so a label that is already new beside a
    // button that is still old does not count.
    bool shows(const QString& label, const QString& button, int ms = 30000)
    {
        return spinUntil(
            [&] { return pane->kolvodVersionLabel->text() == label && pane->kolvodUninstallButton->text() == button; },
            ms);
    }

    std::unique_ptr<SshServer> server;
    std::unique_ptr<AgentStandIn> agent;
    std::unique_ptr<ServerPreferencesViewController> pane;
};

} // namespace

TEST_F(ServerDetail, TheAgentsAnswerThroughTheTunnelSetsTheLabelAndTheButton)
{
    writeServer("a", "alpha");
    openTunnel("a");
    showPane();
    pane->tableView->selectRow(0);
    ASSERT_TRUE(shows("3", "Uninstall"));
    EXPECT_TRUE(pane->kolvodUninstallButton->isVisible());
    const HttpRequestRecord& first = agent->rest().requests().first();
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.header("X-Kolvo-Token"), kKey.toUtf8());

    // A number above zero means an agent is there, and its button offers removal. Version 0, text
    // that is no number, a missing version, an error status and a dropped connection all end as
    // Unavailable with Install.
    struct Case {
        HttpAnswer answer;
        const char* label;
        const char* button;
    } cases[] = {
        {HttpAnswer::reply(200, R"({"version":"0"})"), "Unavailable", "Install"},
        {HttpAnswer::reply(200, R"({"version":"12"})"), "12", "Uninstall"},
        {HttpAnswer::reply(200, R"({"version":"abc"})"), "Unavailable", "Install"},
        {HttpAnswer::reply(200, R"({"version":"3"})"), "3", "Uninstall"},
        {HttpAnswer::reply(200, R"({})"), "Unavailable", "Install"},
        {HttpAnswer::reply(500, "agent trouble"), "Unavailable", "Install"},
        {HttpAnswer::close(), "Unavailable", "Install"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        agent->rest().setAnswer("GET", "/getVersion", c.answer);
        // Counted first because the last three cases expect the same label and button: without
        // waiting for a new request, the state left by the case before would pass at once.
        const qsizetype before = versionRequests();
        pane->fetchVersion(pane->selectedDocument);
        ASSERT_TRUE(spinUntil([&] { return versionRequests() > before; }));
        EXPECT_TRUE(shows(c.label, c.button)) << pane->kolvodVersionLabel->text().toStdString();
    }

    // The poll asks again within five seconds, by itself.
    agent->rest().setAnswer("GET", "/getVersion", HttpAnswer::reply(200, R"({"version":"7"})"));
    EXPECT_TRUE(shows("7", "Uninstall", 15000));

    // Hidden (the user went to another pane, or closed the window): no more questions.
    pane->hide();
    // Lets a question already on its way arrive before the count is taken.
    QTest::qWait(300);
    const qsizetype whenHidden = versionRequests();
    // One poll interval and a second more, so a timer still running would have asked at least
    // once.
    QTest::qWait(ServerPreferencesViewController::kVersionPollMs + 1000);
    EXPECT_EQ(versionRequests(), whenHidden);
    EXPECT_TRUE(pane->terminalView) << "the terminal stays";
}

TEST_F(ServerDetail, NoAccessKeyOrNoTunnelAsksNothingWhileTheTerminalStillConnects)
{
    writeServer("a", "alpha");
    writeServer("b", "bravo");
    openTunnel("a");
    ASSERT_TRUE(KeychainStore::remove(Remote::accessKeyAccount("alpha")));
    showPane();

    pane->tableView->selectRow(0); // tunnel, no key
    QTest::qWait(1000);
    EXPECT_EQ(versionRequests(), 0);
    // Empty and not Unavailable, since that text stands for a question that was asked and got no
    // usable version.
    EXPECT_EQ(pane->kolvodVersionLabel->text(), "");

    pane->tableView->selectRow(1); // key, but the menu never opened its tunnel
    ASSERT_TRUE(pane->terminalView);
    // The typed line itself holds the unexpanded sum, so the text kolvo-42 can come only from the
    // shell having run it.
    pane->terminalView->sendString("echo kolvo-$((6*7))\n");
    EXPECT_TRUE(waitForText(*pane->terminalView, "kolvo-42")) << terminalText(*pane->terminalView).toStdString();
    EXPECT_EQ(versionRequests(), 0);
    EXPECT_EQ(pane->kolvodVersionLabel->text(), "");
}

TEST_F(ServerDetail, ATunnelThePopoverClosedAsksNothingAndTheLabelAndButtonKeepWhatTheyShowed)
{
    writeServer("a", "alpha");
    const auto document = RemoteManager::shared().documentForPath(serverPath("a"));
    ASSERT_TRUE(document && document->remote);
    const auto tunnelIs = [&](KolvoLocalProcess::State state) {
        return document->remote->localProcess && document->remote->localProcess->state() == state;
    };
    // The preferences window is closed: the program is the tray's, and hiding the popover
    // closes its tunnels.
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    if (!delegate.popover().isShown())
        delegate.togglePopover();
    ASSERT_TRUE(spinUntil([&] { return tunnelIs(KolvoLocalProcess::State::open); }, 30000))
        << server->logText().toStdString();

    // While the tunnel is open the pane shows the running agent.
    showPane();
    pane->tableView->selectRow(0);
    ASSERT_TRUE(shows("3", "Uninstall"));

    delegate.togglePopover();
    ASSERT_FALSE(delegate.popover().isShown());
    ASSERT_TRUE(tunnelIs(KolvoLocalProcess::State::idle));
    ASSERT_TRUE(document->remote->localProcess->restPort) << "the closed tunnel still records its port";
    const qsizetype asked = versionRequests();
    // The poll goes on: it asks nothing, and the running agent is not shown as gone.
    pane->fetchVersion(pane->selectedDocument);
    EXPECT_FALSE(spinUntil([&] { return pane->kolvodVersionLabel->text() != "3"; }, 2000));
    EXPECT_EQ(pane->kolvodUninstallButton->text(), "Uninstall");

    // Selected again: what the selection left stays.
    pane->tableView->clearSelection();
    pane->tableView->selectRow(0);
    ASSERT_EQ(pane->selectedDocument, document);
    const QString button = pane->kolvodUninstallButton->text();
    EXPECT_FALSE(spinUntil([&] { return !pane->kolvodVersionLabel->text().isEmpty(); }, 2000))
        << pane->kolvodVersionLabel->text().toStdString();
    EXPECT_EQ(pane->kolvodUninstallButton->text(), button);
    EXPECT_EQ(versionRequests(), asked) << "no request reached the agent";
}

TEST_F(ServerDetail, AnAnswerForAServerNoLongerSelectedIsDropped)
{
    AppSettings::setString("httpTimeout", "2");
    writeServer("a", "alpha");
    writeServer("b", "bravo");
    openTunnel("a");
    openTunnel("b");
    showPane();

    // alpha's question hangs; by the time its time-out answers 0, bravo is selected.
    agent->rest().setAnswer("GET", "/getVersion", HttpAnswer::silent());
    pane->tableView->selectRow(0);
    // alpha's question must have reached the agent before the answer is changed, or it would get
    // version 3 and not hang.
    ASSERT_TRUE(spinUntil([&] { return versionRequests() == 1; }));
    agent->rest().setAnswer("GET", "/getVersion", HttpAnswer::reply(200, R"({"version":"3"})"));
    pane->tableView->selectRow(1);
    ASSERT_TRUE(shows("3", "Uninstall"));
    // alpha's late "0" lands well before bravo's next poll.
    QTest::qWait(2500);
    // The time-out is 2 seconds and the wait was 2.5, so alpha's failed answer has come in by now
    // and would show as Unavailable had it been used.
    EXPECT_EQ(pane->kolvodVersionLabel->text(), "3");
    EXPECT_EQ(pane->kolvodUninstallButton->text(), "Uninstall") << "the button offers bravo's command";
    // alpha's question and bravo's first make two; the limit leaves room for one more.
    EXPECT_LT(versionRequests(), 4);
}

namespace {

// Stand-in curl and sudo the server's user can run, each recording its arguments.
struct StandIns {
    StandIns()
    {
        // A temporary directory is open to its owner alone, so other accounts are let in to run
        // the scripts and write the argument files.
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
        for (const char* name : {"curl", "sudo"}) {
            QFile script(dir.path() + "/" + name);
            EXPECT_TRUE(script.open(QIODevice::WriteOnly));
            // curl's input is the terminal: only sudo reads what the pipe brings.
            script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1/%2.args'\n%3")
                             .arg(dir.path(), name, QString(name) == "sudo" ? "cat > /dev/null\n" : "")
                             .toUtf8());
            script.close();
            // Readable and executable for everyone, writable for the owner.
            script.setPermissions(QFileDevice::Permissions(0x7555));
        }
    }
    QStringList args(const char* name) const
    {
        QFile file(dir.path() + "/" + name + ".args");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void clear() const
    {
        QFile::remove(dir.path() + "/curl.args");
        QFile::remove(dir.path() + "/sudo.args");
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ServerDetail, TheButtonTypesTheCommandItsTitleNamesIntoTheServersShell)
{
    AppSettings::setString("agentDistributionHost", "get.kolvo.example");
    StandIns standIns;
    writeServer("a", "alpha");
    openTunnel("a");
    showPane();
    pane->tableView->selectRow(0);
    ASSERT_TRUE(shows("3", "Uninstall"));
    ASSERT_TRUE(pane->terminalView);
    pane->terminalView->sendString("export PATH=" + standIns.dir.path() + ":$PATH\n");

    pane->kolvodUninstallButton->click();
    // Both files are awaited because the two ends of a pipe start independently and may record in
    // either order.
    ASSERT_TRUE(spinUntil([&] { return !standIns.args("sudo").isEmpty() && !standIns.args("curl").isEmpty(); }, 20000))
        << terminalText(*pane->terminalView).toStdString();
    EXPECT_EQ(standIns.args("curl"), (QStringList{"-fsSL", "https://get.kolvo.example/kolvod/uninstall.sh"}));
    // bash -s reads the script from the pipe and takes the access key as the script's first
    // argument.
    EXPECT_EQ(standIns.args("sudo"), (QStringList{"bash", "-s", kKey}));

    // Without this the next wait would be met by the files of the uninstall command.
    standIns.clear();
    agent->rest().setAnswer("GET", "/getVersion", HttpAnswer::reply(200, R"({"version":"0"})"));
    pane->fetchVersion(pane->selectedDocument);
    ASSERT_TRUE(shows("Unavailable", "Install"));
    pane->kolvodUninstallButton->click();
    ASSERT_TRUE(spinUntil([&] { return !standIns.args("sudo").isEmpty() && !standIns.args("curl").isEmpty(); }, 20000));
    EXPECT_EQ(standIns.args("curl"), (QStringList{"-fsSL", "https://get.kolvo.example/kolvod/install.sh"}));
    EXPECT_EQ(standIns.args("sudo"), (QStringList{"bash", "-s", kKey}));

    // No agent source: nothing is typed, and the terminal says what to set.
    standIns.clear();
    AppSettings::setString("agentDistributionHost", "");
    pane->kolvodUninstallButton->click();
    // The line may wrap at the terminal's width.
    const auto squeezed = [](QString text) { return text.remove(QRegularExpression("\\s")); };
    EXPECT_TRUE(spinUntil(
        [&] { return squeezed(terminalText(*pane->terminalView)).contains(squeezed(AgentCommand::noSourceMessage())); },
        5000))
        << terminalText(*pane->terminalView).toStdString();
    // Gives a command typed by mistake time to run and leave its arguments before they are looked
    // for.
    QTest::qWait(500);
    EXPECT_TRUE(standIns.args("curl").isEmpty());
}

TEST_F(ServerDetail, RemovalClosesTheServersTunnelFirst)
{
    writeServer("a", "alpha");
    openTunnel("a");
    // Counted before the pane is shown, when the tunnel's ssh is the one child and no terminal has
    // been started.
    ASSERT_EQ(SshServer::childProcesses("ssh").size(), 1);
    showPane();
    pane->tableView->selectRow(0);
    ASSERT_TRUE(shows("3", "Uninstall"));

    pane->removeServer();
    QMessageBox* alert = alertOn(pane->window());
    ASSERT_NE(alert, nullptr);
    answerAlert(alert, "OK");
    // Removal goes on after the alert is answered, so the processes are given up to ten seconds to
    // end. The list has to be empty, with no ssh child left over from the terminal either.
    EXPECT_TRUE(spinUntil([] { return SshServer::childProcesses("ssh").isEmpty(); }, 10000))
        << "the tunnel's ssh is gone";
    EXPECT_FALSE(QFile::exists(serverPath("a")));
    EXPECT_FALSE(KeychainStore::get(Remote::accessKeyAccount("alpha")));
    EXPECT_EQ(pane->selectedDocument, nullptr);
    EXPECT_FALSE(pane->terminalView) << "the terminal and its shell went with the detail";
}
