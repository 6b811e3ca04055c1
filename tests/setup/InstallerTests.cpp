// The agent installer page against the loopback sshd: the typed line runs, after the user's
// Return, through stand-in curl and sudo that record their arguments (first on PATH through the
// throwaway user's own ~/.profile); a hostile access key reaches them as one plain argument.
// Also the page's other paths and its place in the add-server sheet.
#include "model/Remote.h"
#include "platform/DataFolders.h"
#include "platform/KeychainStore.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "setup/AgentCommand.h"
#include "setup/KolvodInstallerViewController.h"
#include "setup/NewServerViewController.h"
#include "setup/NewServerWindowController.h"
#include "setup/ServerFormViewController.h"
#include "setup/ServersStoryboard.h"
#include "setup/SetupFixture.h"
#include "setup/SshTerminalView.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvo;
using namespace kolvo::test;

namespace {

class InstallerTest : public SshSetupTest {
protected:
    void SetUp() override
    {
        startServer(true);
        // A skip inside startServer returns from that helper only, so SetUp has to check for it
        // before going on.
        if (IsSkipped())
            return;
        AppSettings::setString("agentDistributionHost", "get.kolvo.example");
        window.resize(800, 600);
        window.show();
    }

    void TearDown() override
    {
        // The record is null in tests that never call page() and after a skipped SetUp, for which
        // TearDown still runs.
        if (remote && remote->accessKey)
            KeychainStore::remove(*remote->accessKey);
    }

    // Stand-in curl and sudo in the throwaway user's ~/bin, first on its PATH; more lines for
    // the user's profile after that.
    bool installStandIns(const QString& moreProfile = {})
    {
        if (!server->ownsUser())
            return false;
        const QString bin = server->home() + "/bin";
        QDir().mkpath(bin);
        for (const char* name : {"curl", "sudo"}) {
            QFile script(bin + "/" + name);
            if (!script.open(QIODevice::WriteOnly))
                return false;
            script.write(
                QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$HOME/%1.part\"\n"
                               "mv \"$HOME/%1.part\" \"$HOME/%1.args\"\n%2")
                    .arg(name, QString::fromLatin1(name) == "sudo" ? "cat > /dev/null\n" : "")
                    .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        }
        return server->writeProfile("PATH=\"$HOME/bin:$PATH\"\nexport PATH\n" + moreProfile);
    }

    QStringList recorded(const char* name) const
    {
        QFile file(server->home() + "/" + name + ".args");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList out = QString::fromUtf8(file.readAll()).split(QChar(0));
        // The final NUL leaves one empty piece after the split: two arguments give three pieces.
        // Only that last one goes, so arguments that are empty themselves are kept.
        out.removeLast();
        return out;
    }

    // Builds a page for the given key, system and architecture. An empty accessKey means the
    // keychain holds none for this record.
    KolvodInstallerViewController* page(const std::optional<QString>& accessKey, std::optional<QString> os,
                                        std::optional<QString> arch)
    {
        remote = fixtureRecord(*server, testName(), ConnectionProtocol::privateKey, server->keyPath());
        remote->linuxRelease = "Debian GNU/Linux 12 (bookworm)";
        remote->operatingSystem = std::move(os);
        remote->architecture = std::move(arch);
        // A key left by an earlier run under the same test name would spoil the case without a
        // key, so it is removed first.
        KeychainStore::remove(*remote->accessKey);
        if (accessKey)
            EXPECT_TRUE(KeychainStore::set(*remote->accessKey, *accessKey));
        auto* installer = qobject_cast<KolvodInstallerViewController*>(
            ServersStoryboard::instantiateController(ServersStoryboard::kKolvodInstallerViewController, &window));
        EXPECT_NE(installer, nullptr);
        installer->resize(760, 500);
        installer->show();
        // Comes last: the record and its key must be complete by now, and the tests read
        // terminalView() right after this call.
        installer->setRemote(remote);
        return installer;
    }

    // The terminal's text with its line breaks taken out: a typed line wraps at the grid's edge.
    static QString joined(SshTerminalView& view) { return terminalText(view).remove('\n'); }

    // Parent of the pages, which are deleted with it. Members of this class are destroyed before
    // those of the base, so the terminals go before the server does.
    QWidget window;
    std::shared_ptr<Remote> remote;
};

TEST_F(InstallerTest, TheTypedLineWaitsForReturnAndAHostileKeyReachesSudoAsOneArgument)
{
    if (!installStandIns())
        GTEST_SKIP() << "stand-ins go into the throwaway user's profile only (root runs)";
    const QString hostileKey = "K'; touch pwned1; '$(touch pwned2)\"`touch pwned3`\" ; echo x";
    KolvodInstallerViewController* installer = page(hostileKey, "Linux", "amd64");
    SshTerminalView* terminal = installer->terminalView();
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->parentWidget(), installer->terminalContainerView);
    ASSERT_TRUE(spinUntil([&] { return joined(*terminal).contains("kolvod/install.sh"); }, 20000))
        << terminalText(*terminal).toStdString();
    EXPECT_EQ(installer->introLabel->text(), KolvodInstallerViewController::kPressReturn);
    // No line end was typed: nothing has run yet.
    QTest::qWait(300);
    EXPECT_TRUE(recorded("curl").isEmpty());

    // The user presses Return in the terminal.
    QTest::keyClick(terminal, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !recorded("sudo").isEmpty() && !recorded("curl").isEmpty(); }, 20000))
        << terminalText(*terminal).toStdString();
    EXPECT_EQ(recorded("curl"), QStringList({"-fsSL", "https://get.kolvo.example/kolvod/install.sh"}));
    EXPECT_EQ(recorded("sudo"), QStringList({"bash", "-s", hostileKey, "linux", "amd64", server->userName()}));
    for (const char* stray : {"pwned1", "pwned2", "pwned3"})
        EXPECT_FALSE(QFile::exists(server->home() + "/" + stray)) << stray;
}

TEST_F(InstallerTest, WithoutADistributionHostNothingIsTypedAndTheTerminalSaysWhy)
{
    // Replaces the host that SetUp stored, and has to do so before page() hands over the record.
    AppSettings::setString("agentDistributionHost", "");
    KolvodInstallerViewController* installer = page("KEY", "Linux", "amd64");
    SshTerminalView* terminal = installer->terminalView();
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(spinUntil([&] { return joined(*terminal).contains(AgentCommand::noSourceMessage()); }));
    // The typed line echoes as DO''NE while the shell prints DONE, so finding DONE proves that the
    // command ran. It also makes the check below meaningful, as the session has answered by then.
    terminal->sendString("echo DO''NE\n");
    ASSERT_TRUE(waitForText(*terminal, "DONE"));
    EXPECT_FALSE(terminalText(*terminal).contains("curl"));
}

TEST_F(InstallerTest, WithoutAnArchitectureTheShellOpensAndNothingIsTyped)
{
    // The system is known and only the architecture is missing, which alone must keep the install
    // line from being typed.
    KolvodInstallerViewController* installer = page("KEY", "Linux", std::nullopt);
    SshTerminalView* terminal = installer->terminalView();
    ASSERT_NE(terminal, nullptr);
    terminal->sendString("echo DO''NE\n");
    ASSERT_TRUE(waitForText(*terminal, "DONE")) << terminalText(*terminal).toStdString();
    EXPECT_FALSE(terminalText(*terminal).contains("curl"));
    EXPECT_FALSE(terminalText(*terminal).contains("[ERROR]"));
}

TEST_F(InstallerTest, WhenNothingIsTypedTheLabelSaysWhatTheTerminalSays)
{
    struct Case {
        const char* host;
        std::optional<QString> os, arch;
        QString reason;
    };
    const Case cases[] = {
        {"", "Linux", "amd64", AgentCommand::noSourceMessage()},
        {"get.kolvo.example", "Linux", std::nullopt,
         "Cannot type the agent command: the server's architecture is not known."},
        {"get.kolvo.example", std::nullopt, "amd64",
         "Cannot type the agent command: the server's operating system is not known."},
        {"get.kolvo.example", "Linux", "amd64; reboot",
         "Cannot type the agent command: the server's architecture is not recognised."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        AppSettings::setString("agentDistributionHost", c.host);
        KolvodInstallerViewController* installer = page("KEY", c.os, c.arch);
        SshTerminalView* terminal = installer->terminalView();
        ASSERT_NE(terminal, nullptr);
        ASSERT_TRUE(spinUntil([&] { return joined(*terminal).contains(c.reason); }))
            << terminalText(*terminal).toStdString();
        EXPECT_EQ(installer->introLabel->text(), "Nothing was typed: " + c.reason);
        // The shell is there, and nothing was typed into it.
        terminal->sendString("echo DO''NE\n");
        ASSERT_TRUE(waitForText(*terminal, "DONE")) << terminalText(*terminal).toStdString();
        EXPECT_FALSE(terminalText(*terminal).contains("curl"));
        delete installer;
    }
}

TEST_F(InstallerTest, WithoutAnAccessKeyNoTerminalOpens)
{
    KolvodInstallerViewController* installer = page(std::nullopt, "Linux", "amd64");
    EXPECT_EQ(installer->terminalView(), nullptr);
    // Searches the child widgets too, so a terminal that was created but not returned by the
    // accessor would be noticed.
    EXPECT_EQ(installer->findChild<SshTerminalView*>(), nullptr);
}

TEST_F(InstallerTest, TheDetailsButtonOpensTheAgentsPage)
{
    QList<QUrl> opened;
    UrlOpener::replace([&](const QUrl& url) {
        opened << url;
        return true;
    });
    KolvodInstallerViewController installer;
    AppSettings::setString("webSiteAddress", "");
    installer.detailsButton->click();
    AppSettings::setString("webSiteAddress", "https://kolvo.example");
    installer.detailsButton->click();
    // Put back before the assertions, since the handler refers to a local list that an early
    // return would destroy.
    UrlOpener::replace({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(), "https://kolvo.example/kolvod.html");
}

TEST_F(InstallerTest, TheAddSheetHandsOverToThePageAndBackWithTheSameRecord)
{
    auto* sheet = qobject_cast<NewServerWindowController*>(
        ServersStoryboard::instantiateController(ServersStoryboard::kNewServerWindowController, &window));
    ASSERT_NE(sheet, nullptr);
    std::shared_ptr<Remote> probed;
    std::shared_ptr<Remote> completed;
    // A QPointer turns null if the page is deleted, so the later check fails cleanly instead of
    // using a dead pointer.
    QPointer<KolvodInstallerViewController> installer;
    // What the Servers pane does with the two callbacks.
    sheet->connectionInfoProvided = [&](std::shared_ptr<Remote> r) {
        probed = r;
        installer = qobject_cast<KolvodInstallerViewController*>(
            ServersStoryboard::instantiateController(ServersStoryboard::kKolvodInstallerViewController));
        // The page is created without a parent and placed in the sheet before it receives the
        // record.
        sheet->contentViewController()->showPage(installer);
        installer->setRemote(r);
    };
    sheet->kolvoInstallationCompleted = [&](std::shared_ptr<Remote> r) {
        completed = r;
        sheet->done(NewServerWindowController::kSaved);
    };
    std::optional<int> ended;
    QObject::connect(sheet, &QDialog::finished, [&](int code) { ended = code; });
    sheet->open();
    ServerFormViewController* form = sheet->contentViewController()->serverForm();
    form->serverNameField->setText(testName());
    form->serverAddressField->setText(server->host());
    form->usernameField->setText(server->userName());
    form->sshPortField->setText(QString::number(server->port()));
    // The form disables this field when HOME has no key pair, so it is enabled here whatever the
    // test's HOME contains.
    form->privateKeyField->setEnabled(true);
    form->privateKeyField->setText(server->keyPath());
    sheet->nextButton()->click();
    ASSERT_TRUE(spinUntil([&] { return probed != nullptr; }, 30000))
        << sheet->contentViewController()->errorLabel->text().toStdString();
    ASSERT_TRUE(installer);
    // The form is no longer reachable once the page has replaced it, so the local form pointer
    // must not be used from here on.
    EXPECT_EQ(sheet->contentViewController()->serverForm(), nullptr);
    EXPECT_EQ(sheet->contentViewController()->childViewControllers().first(), installer.data());
    ASSERT_NE(installer->terminalView(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return joined(*installer->terminalView()).contains("kolvod/install.sh"); }));

    sheet->nextButton()->click();
    // Compares shared pointers, so an equal copy of the record would fail: the object handed to
    // the page must be the one that comes back.
    EXPECT_EQ(completed, probed);
    EXPECT_EQ(ended, NewServerWindowController::kSaved);
    // The fixture's own record was never set, so TearDown removes nothing here and the three
    // accounts are cleared by name.
    for (const char* suffix : {"password.", "keyPhrase.", "accessKey."})
        KeychainStore::remove(QStringLiteral("com.vestrel.kolvo.") + suffix + testName());
}

TEST_F(InstallerTest, NextOnThePageBeforeAProbeAsksToCancel)
{
    NewServerWindowController sheet(&window);
    sheet.open();
    sheet.contentViewController()->showPage(new KolvodInstallerViewController());
    sheet.nextButton()->click();
    // isVisibleTo asks whether the label would show whenever the sheet does, so the check does not
    // depend on the sheet being on screen.
    EXPECT_TRUE(sheet.contentViewController()->errorLabel->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.contentViewController()->errorLabel->text(), "Server error. Cancel and try again?");
}

TEST_F(InstallerTest, TheAgentLinesStayOutOfABashHistoryThatKeepsOtherLines)
{
    // What Debian's default .bashrc does with ignoreboth, of which ignorespace is the half that
    // matters here.
    if (!installStandIns("HISTFILE=\"$HOME/.bash_history\"\nHISTCONTROL=ignorespace\nHISTSIZE=1000\n") ||
        !server->setLoginShell("/bin/bash"))
        GTEST_SKIP() << "needs the throwaway user of a root run";
    const QString key = "HISTORY-KEY-51C3";
    KolvodInstallerViewController* installer = page(key, "Linux", "amd64");
    SshTerminalView* terminal = installer->terminalView();
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(spinUntil([&] { return joined(*terminal).contains("kolvod/install.sh"); }, 20000))
        << terminalText(*terminal).toStdString();
    QTest::keyClick(terminal, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return recorded("sudo").contains("linux"); }, 20000))
        << terminalText(*terminal).toStdString();

    // The Servers pane's uninstall line, into the same shell.
    const Result<QString> uninstall = AgentCommand::paneLine(AgentCommand::Script::uninstall, key);
    ASSERT_TRUE(uninstall);
    terminal->sendString(*uninstall);
    ASSERT_TRUE(spinUntil([&] { return recorded("curl").join(' ').contains("uninstall.sh"); }, 20000))
        << terminalText(*terminal).toStdString();

    // A line without the blank, then the end of the shell, which writes the history.
    terminal->sendString("echo control-$((6*7))\n");
    ASSERT_TRUE(waitForText(*terminal, "control-42"));
    terminal->sendString("exit\n");
    QFile history(server->home() + "/.bash_history");
    ASSERT_TRUE(spinUntil([&] { return history.exists() && history.size() > 0; }, 20000))
        << terminalText(*terminal).toStdString();
    // bash writes the file once, at its end; a short read means it was still writing.
    QString text;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (!history.open(QIODevice::ReadOnly))
                return false;
            text = QString::fromUtf8(history.readAll());
            history.close();
            return text.contains("exit");
        },
        20000))
        << text.toStdString();
    EXPECT_TRUE(text.contains("echo control-$((6*7))")) << text.toStdString();
    EXPECT_FALSE(text.contains("kolvod")) << text.toStdString();
    EXPECT_FALSE(text.contains(key)) << text.toStdString();
}

} // namespace
