// Screenshots of the setup sheets on a real X display, for review: the server form, the add
// sheet with an error and with an RSA key chosen, and the installer page with its terminal on
// the loopback sshd.
#include "platform/KeychainStore.h"
#include "platform/UserDefaults.h"
#include "setup/KolvodInstallerViewController.h"
#include "setup/NewServerViewController.h"
#include "setup/NewServerWindowController.h"
#include "setup/ServerFormViewController.h"
#include "setup/ServersStoryboard.h"
#include "setup/SetupFixture.h"
#include "setup/SshTerminalView.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvo;
using namespace kolvo::test;

namespace {

// The suites' environment says offscreen; under the X11 test environment these pictures are
// taken on its display instead. Runs before main makes the application.
const bool kOnDisplay = [] {
    // Qt picks its platform plugin when the application object is constructed, so the variable has
    // to change during static initialisation. Without the flag or a display it is left alone, and
    // SetUp then skips unless the platform is xcb anyway.
    if (qEnvironmentVariable("KOLVO_TEST_ENV_X11") == "1" && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// Saves the widget as it is on screen; false for a blank picture.
bool screenshot(QWidget& widget, const QString& name)
{
    // Runs the event loop for 300 ms so that pending layout and paint events are handled before
    // the grab.
    QTest::qWait(300);
    const QImage image = widget.grab().toImage();
    // Samples one pixel in four each way, which is enough to tell a drawn widget from a flat one:
    // a 400 by 300 image costs 100 × 75 = 7500 lookups instead of 120000.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    // QImage::save does not create folders, so the target has to exist first; mkpath also succeeds
    // when it already does.
    QDir().mkpath(KOLVO_SCREENSHOT_DIR);
    const QString path = QStringLiteral(KOLVO_SCREENSHOT_DIR) + "/" + name;
    std::printf("screenshot: %s\n", qPrintable(path));
    // The save comes first in the condition, so a picture that fails the colour count is still
    // written and can be looked at. Three sampled colours or fewer count as blank.
    return image.save(path) && colours.size() > 3;
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, so the tests can use sheet and form
        // without checking them for null.
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X display (scripts/test-env --x11)";
        window.resize(760, 640);
        window.setWindowTitle("Kolvo Preferences");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        sheet = new NewServerWindowController(&window);
        sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        form = sheet->contentViewController()->serverForm();
    }

    // Writes straight into the widgets, with no key events. The passphrase and password fields are
    // left to the caller.
    void fill(const QString& name, const QString& address, const QString& user, quint16 port, const QString& key)
    {
        form->serverNameField->setText(name);
        form->serverAddressField->setText(address);
        form->usernameField->setText(user);
        form->sshPortField->setText(QString::number(port));
        // setText works on a disabled field too, but the picture would show it greyed, so the
        // field is enabled whatever state the form left it in.
        form->privateKeyField->setEnabled(true);
        form->privateKeyField->setText(key);
    }

    QWidget window;
    NewServerWindowController* sheet = nullptr;
    ServerFormViewController* form = nullptr;
};

TEST_F(ScreenshotTest, ServerForm)
{
    // Next is not clicked in this test, so the host and the key path are just text for the
    // picture.
    fill("Web server", "web.example.org", "deploy", 22, QDir::homePath() + "/.ssh/id_ed25519");
    form->keyPassphraseField->setText("secret");
    EXPECT_TRUE(screenshot(*sheet, "server-form.png"));
}

TEST_F(ScreenshotTest, AddSheetWithAnError)
{
    // Storing an empty password doubles as the check for a usable Secret Service: without one the
    // sheet would not get as far as the connection error wanted here.
    if (!KeychainStore::set(Remote::passwordAccount("Staging"), ""))
        GTEST_SKIP() << "no unlocked Secret Service";
    // The port was bound a moment ago and released again, so connecting to it is refused at once
    // instead of running into a timeout.
    const quint16 port = closedPort();
    fill("Staging", "127.0.0.1", "deploy", port, QDir::homePath() + "/.ssh/id_ed25519");
    sheet->nextButton()->click();
    // The connection attempt ends some time after the click, so the event loop is kept turning for
    // up to 20 seconds until the label shows.
    ASSERT_TRUE(spinUntil([&] { return sheet->contentViewController()->errorLabel->isVisible(); }, 20000));
    // The failure's reason follows the fixed line.
    EXPECT_EQ(sheet->contentViewController()->errorLabel->text(),
              NewServerWindowController::kCheckSettings +
                  QStringLiteral("\nCannot connect to 127.0.0.1:%1: Connection refused").arg(port));
    EXPECT_TRUE(screenshot(*sheet, "add-sheet-error.png"));
    for (const QString& prefix : {Remote::kKeyPhrasePrefix, Remote::kPasswordPrefix, Remote::kAccessKeyPrefix})
        KeychainStore::remove(prefix + "Staging");
}

TEST_F(ScreenshotTest, AddSheetWithAnRsaKey)
{
    // The warning depends on the key file itself, so a real RSA pair is generated; an invented
    // path would raise no warning.
    const QString rsa = SshServer::makeKeyPair(QDir::homePath() + "/.ssh/id_rsa", "rsa", {"-b", "2048"});
    ASSERT_FALSE(rsa.isEmpty()) << "ssh-keygen failed";
    fill("Legacy box", "legacy.example.org", "deploy", 22, rsa);
    ASSERT_TRUE(spinUntil([&] { return form->privateKeyWarning->isVisible(); }, 3000));
    EXPECT_TRUE(screenshot(*sheet, "add-sheet-rsa-key.png"));
    // The pair sits under the usual name in the home's .ssh folder, so both halves are removed for
    // the tests that follow.
    QFile::remove(rsa);
    QFile::remove(rsa + ".pub");
}

TEST_F(ScreenshotTest, InstallerPageWithItsTerminal)
{
    QString why;
    auto server = SshServer::start(&why);
    if (!server)
        GTEST_SKIP() << "no sshd: " << why.toStdString();
    // The test's name serves as the server name, which keeps these keychain items apart from those
    // of suites running at the same time.
    if (!KeychainStore::set(Remote::passwordAccount(testName()), ""))
        GTEST_SKIP() << "no unlocked Secret Service";
    AppSettings::setString("agentDistributionHost", "get.kolvo.example");
    // Stands in for the receiver of a finished connection: once the sheet hands over the record,
    // the installer page is made, put into the sheet and then given that record.
    sheet->connectionInfoProvided = [this](std::shared_ptr<Remote> r) {
        auto* page = qobject_cast<KolvodInstallerViewController*>(
            ServersStoryboard::instantiateController(ServersStoryboard::kKolvodInstallerViewController));
        sheet->contentViewController()->showPage(page);
        page->setRemote(r);
    };
    fill(testName(), server->host(), server->userName(), server->port(), server->keyPath());
    sheet->nextButton()->click();
    KolvodInstallerViewController* page = nullptr;
    // The page turns up in the sheet's object tree after the connection has succeeded and the
    // callback has run, hence the long limit. The lambda's assignment leaves page set for the
    // lines below.
    ASSERT_TRUE(
        spinUntil([&] { return (page = sheet->findChild<KolvodInstallerViewController*>()) != nullptr; }, 30000));
    ASSERT_NE(page->terminalView(), nullptr);
    // terminalText ends each buffer row with a newline, so a command wrapped at the right edge may
    // read "insta\nll.sh". Dropping the newlines joins the halves again.
    ASSERT_TRUE(spinUntil([&] { return terminalText(*page->terminalView()).remove('\n').contains("install.sh"); }));
    EXPECT_TRUE(screenshot(*sheet, "installer-page.png"));
    for (const QString& prefix : {Remote::kKeyPhrasePrefix, Remote::kPasswordPrefix, Remote::kAccessKeyPrefix})
        KeychainStore::remove(prefix + testName());
}

} // namespace
