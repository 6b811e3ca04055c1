// Adding a server from the Servers pane while the agent's install script still runs: the add
// sheet logs in to the loopback sshd and probes it, the installer page types the line into the
// server's shell, where stand-in curl hands a slow install script to a stand-in sudo that runs
// it, and the user presses Next before the script is done.
#include "model/Remote.h"
#include "platform/KeychainStore.h"
#include "preferences/PreferencesFixture.h"
#include "preferences/PreferencesWindowController.h"
#include "preferences/ServerPreferencesViewController.h"
#include "setup/KolvodInstallerViewController.h"
#include "setup/NewServerViewController.h"
#include "setup/NewServerWindowController.h"
#include "setup/ServerFormViewController.h"
#include "setup/SetupFixture.h"
#include "setup/SshTerminalView.h"
#include "support/Spin.h"
#include "support/SshServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace kolvo;
using namespace kolvo::test;

namespace {

const QString kName = QStringLiteral("slow-install");

class Installation : public PreferencesTestBase {
protected:
    void SetUp() override
    {
        PreferencesTestBase::SetUp();
        QString why;
        server = SshServer::start(&why);
        if (!server)
            GTEST_SKIP() << "no sshd: " << why.toStdString();
        // The stand-ins go on the throwaway user's PATH through its profile.
        if (!server->ownsUser())
            GTEST_SKIP() << "needs the throwaway user of a root run";
        if (!keychainAvailable())
            GTEST_SKIP() << "no unlocked Secret Service (run under scripts/test-env)";
        AppSettings::setString("sshTimeout", "20");
        AppSettings::setString("agentDistributionHost", "get.kolvo.example");
        ASSERT_TRUE(installStandIns());
        window = std::make_unique<PreferencesWindowController>();
        window->show();
        QApplication::processEvents();
        pane = window->serverPrefsVC;
    }
    void TearDown() override
    {
        window.reset();
        for (const QString& account :
             {Remote::passwordAccount(kName), Remote::keyPhraseAccount(kName), Remote::accessKeyAccount(kName)})
            KeychainStore::remove(account);
        PreferencesTestBase::TearDown();
    }

    QString marker(const char* name) const { return server->home() + "/install." + name; }

    // curl prints the install script; sudo runs what it is given ("bash -s <key> ..."), which
    // reads the script from the pipe. The script says it started, then waits for the test's go.
    bool installStandIns()
    {
        const QString bin = server->home() + "/bin";
        QDir().mkpath(bin);
        const QString files[][2] = {
            {"install.sh", "touch \"$HOME/install.started\"\ni=0\n"
                           "while [ ! -e \"$HOME/install.go\" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n"
                           "[ -e \"$HOME/install.go\" ] && touch \"$HOME/install.done\"\n"},
            {"curl", "#!/bin/sh\ncat \"$HOME/bin/install.sh\"\n"},
            {"sudo", "#!/bin/sh\nexec \"$@\"\n"},
        };
        for (const auto& [name, text] : files) {
            QFile file(bin + "/" + name);
            if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
                return false;
            file.close();
            file.setPermissions(QFileDevice::Permissions(0x7555));
        }
        return server->writeProfile("PATH=\"$HOME/bin:$PATH\"\nexport PATH\n");
    }

    // The form filled for the loopback sshd, and Next: the probe runs, then the installer page.
    KolvodInstallerViewController* probeThroughTheSheet(NewServerWindowController* sheet)
    {
        ServerFormViewController* form = sheet->contentViewController()->serverForm();
        EXPECT_NE(form, nullptr);
        if (!form)
            return nullptr;
        form->serverNameField->setText(kName);
        form->serverAddressField->setText(server->host());
        form->usernameField->setText(server->userName());
        form->sshPortField->setText(QString::number(server->port()));
        form->privateKeyField->setText(server->keyPath());
        form->connectViaPrivateKeyRadio->setChecked(true);
        sheet->nextButton()->click();
        const bool shown = spinUntil(
            [&] { return pane->kolvodInstallerViewController && pane->kolvodInstallerViewController->terminalView(); },
            30000);
        EXPECT_TRUE(shown) << "sheet says: " << sheet->contentViewController()->errorLabel->text().toStdString()
                           << "\nsshd: " << server->logText().toStdString();
        return shown ? pane->kolvodInstallerViewController.data() : nullptr;
    }

    std::unique_ptr<SshServer> server;
    std::unique_ptr<PreferencesWindowController> window;
    ServerPreferencesViewController* pane = nullptr;
};

} // namespace

TEST_F(Installation, NextWhileTheScriptRunsLetsItFinishAndThePaneKeepsThePageUntilTheNextAddition)
{
    pane->addNewServer();
    QPointer<NewServerWindowController> sheet = pane->newServerWindowController;
    ASSERT_TRUE(sheet);
    QPointer<KolvodInstallerViewController> page = probeThroughTheSheet(sheet);
    ASSERT_TRUE(page);
    QPointer<SshTerminalView> terminal = page->terminalView();
    ASSERT_TRUE(waitForText(*terminal, "get.kolvo.example/kolvod/install.sh")) << terminalText(*terminal).toStdString();
    terminal->sendString("\r");
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(marker("started")); }, 20000))
        << terminalText(*terminal).toStdString();

    // Next while the script waits: the server is saved and the sheet goes.
    sheet->nextButton()->click();
    EXPECT_EQ(pane->newServerWindowController, nullptr);
    EXPECT_TRUE(QFile::exists(serverPath(kName)));
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull()) << "the sheet is released";

    // The page, its terminal and its shell stay with the pane, out of sight.
    ASSERT_TRUE(page);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(pane->kolvodInstallerViewController, page.data());
    EXPECT_EQ(page->parentWidget(), pane);
    EXPECT_FALSE(page->isVisible());
    {
        QFile go(marker("go"));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(spinUntil([&] { return QFile::exists(marker("done")); }, 30000))
        << "the install script was cut off:\n"
        << terminalText(*terminal).toStdString();

    // The next addition's page replaces it; that one stays too when its sheet is cancelled.
    pane->addNewServer();
    QPointer<NewServerWindowController> next = pane->newServerWindowController;
    ASSERT_TRUE(next);
    // A probed record whose access key is not in the keychain: a page without a terminal.
    next->connectionInfoProvided(
        std::make_shared<Remote>("other", server->host(), server->userName(), server->port(), server->keyPath(),
                                 std::nullopt, std::nullopt, ConnectionProtocol::privateKey, QString("Debian 12"),
                                 Remote::accessKeyAccount("other"), QString("amd64"), QString("Linux")));
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull()) << "the last page goes when the next one comes";
    EXPECT_TRUE(terminal.isNull());
    QPointer<KolvodInstallerViewController> nextPage = pane->kolvodInstallerViewController;
    ASSERT_TRUE(nextPage);
    EXPECT_EQ(nextPage->parentWidget(), next->contentViewController()->containerView);
    next->reject();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(next.isNull());
    ASSERT_TRUE(nextPage) << "kept whatever the sheet's return code";
    EXPECT_EQ(nextPage->parentWidget(), pane);
}
