// The add-server sheet end to end, driven through its widgets against the loopback sshd: the
// probe, the new-key flow with its key installation, the one-use password, the host-key rule and
// a failed login's reason in the error line, and a probe that never ends while the sheet stays
// responsive and can cancel.
#include "catalog/CommandMatrix.h"
#include "connection/Interface.h"
#include "connection/KolvoLocalProcess.h"
#include "model/Remote.h"
#include "platform/DataFolders.h"
#include "platform/KeychainStore.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "setup/NewServerViewController.h"
#include "setup/NewServerWindowController.h"
#include "setup/ServerFormViewController.h"
#include "setup/SetupFixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSysInfo>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kolvo;
using namespace kolvo::test;

namespace {

// The release line GetLinuxVersion prints on this machine.
QString localRelease()
{
    // A missing or unreadable file gives an empty string, and so does a file without a PRETTY_NAME
    // line.
    QFile file("/etc/os-release");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The prefix PRETTY_NAME= is 12 characters long, so mid(12) starts at the value. The line
    // PRETTY_NAME="Debian GNU/Linux 12 (bookworm)" becomes Debian GNU/Linux 12 (bookworm) once its
    // quotes are removed.
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (line.startsWith("PRETTY_NAME="))
            return line.mid(12).remove('"');
    return {};
}

// Turns Qt's name for this CPU into the one the probe is expected to store: x86_64 becomes amd64,
// while both arm64 and arm become arm7. Another name passes through unchanged, so the comparison
// with the record would then fail unless the probe stores that same name.
QString localArchitecture()
{
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == "x86_64")
        return "amd64";
    if (cpu == "arm64" || cpu == "arm")
        return "arm7";
    return cpu;
}

// Holds one parent window, the sheet open on it and the answers it has delivered. A test fills the
// form, clicks Next and waits with waitForEnd for a record in provided or a text in the error
// line. The pointers sheet and form belong together and are both replaced by openSheet; the window
// owns the sheet as its parent.
class AddServerTest : public SshSetupTest {
protected:
    void SetUp() override
    {
        startServer(true);
        // A skip requested inside startServer only returns from that function, so SetUp has to
        // look for it here before it opens a sheet that has no server to talk to.
        if (IsSkipped())
            return;
        window.resize(700, 600);
        window.show();
        openSheet();
    }

    // Can be called again within a test to put a fresh sheet on the same window. The earlier sheet
    // stays a child of the window, and provided is not cleared.
    void openSheet()
    {
        sheet = new NewServerWindowController(&window);
        // The login runs on another thread, while provided has no lock. The record must therefore
        // be handed over on the application's main thread, which the first line of the callback
        // checks.
        sheet->connectionInfoProvided = [this](std::shared_ptr<Remote> r) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            provided << r;
        };
        sheet->open();
        form = sheet->contentViewController()->serverForm();
        ASSERT_NE(form, nullptr);
    }

    // Writes the same fields a user would type into, with the fixture server's own address and
    // user. A test that needs another address or a pass-phrase sets it after this call, because
    // fill overwrites the address and leaves the pass-phrase alone.
    void fill(const QString& name, qint64 port, const QString& key, const QString& password = {})
    {
        form->serverNameField->setText(name);
        form->serverAddressField->setText(server->host());
        form->usernameField->setText(server->userName());
        form->sshPortField->setText(QString::number(port));
        // Without any local key the form disables this field and shows a notice in it, so the
        // field is enabled before the test's key replaces that text.
        form->privateKeyField->setEnabled(true);
        form->privateKeyField->setText(key);
        form->passwordField->setText(password);
    }

    // Selects the new-key option and closes the warning it raises. An assertion that fails in here
    // only leaves this helper, not the calling test.
    void chooseNewKey()
    {
        form->newPrivateKeyRadio->click();
        // The warning is a sheet on the window; dismiss it as the user would.
        QMessageBox* box = nullptr;
        // The box may not exist yet when click returns, hence the wait. The search covers the
        // whole tree below the window, so it does not matter which widget the box was given as its
        // parent.
        ASSERT_TRUE(spinUntil([&] { return (box = window.findChild<QMessageBox*>("newKeyWarning")) != nullptr; }));
        box->buttons().first()->click();
    }

    // A hidden label counts as no error, whatever text it still holds. Visibility is asked
    // relative to the sheet, so the answer does not depend on whether the sheet itself is on
    // screen.
    QString errorText() const
    {
        QLabel* label = sheet->contentViewController()->errorLabel;
        return label->isVisibleTo(sheet) ? label->text() : QString();
    }

    // Returns true for a failed probe as well as for a successful one, and false only when neither
    // shows up in time. Callers therefore look at provided afterwards. A record or an error left
    // from an earlier probe would end the wait at once.
    bool waitForEnd(int ms = 30000)
    {
        return spinUntil([&] { return !provided.isEmpty() || !errorText().isEmpty(); }, ms);
    }

    QWidget window;
    NewServerWindowController* sheet = nullptr;
    ServerFormViewController* form = nullptr;
    QList<std::shared_ptr<Remote>> provided;
};

TEST_F(AddServerTest, AProbeWithTheFixturesKeyGivesReleasePlatformAndArchitecture)
{
    fill(testName(), server->port(), server->keyPath());
    // The click only starts the probe. Its outcome arrives through the event loop, which
    // waitForEnd keeps turning.
    sheet->nextButton()->click();
    ASSERT_TRUE(waitForEnd()) << "no answer";
    ASSERT_EQ(provided.size(), 1) << errorText().toStdString();
    const Remote& remote = *provided.first();
    EXPECT_EQ(remote.linuxRelease, localRelease());
    EXPECT_EQ(remote.operatingSystem, "Linux");
    EXPECT_EQ(remote.architecture, localArchitecture());
    EXPECT_EQ(remote.connectionProtocol, ConnectionProtocol::privateKey);
    EXPECT_EQ(remote.privateKey, server->keyPath());
    EXPECT_FALSE(sheet->contentViewController()->isSpinning());
    EXPECT_TRUE(sheet->nextButton()->isEnabled());
    // The three items under the name's account names; the access key a fresh upper-case UUID.
    EXPECT_EQ(remote.accessKey, Remote::accessKeyAccount(testName()));
    // The record carries the name of the keychain account, not the key itself, so the key has to
    // be looked up.
    const std::optional<QString> key = KeychainStore::get(*remote.accessKey);
    ASSERT_TRUE(key);
    // A UUID without braces has 32 hexadecimal digits and 4 hyphens, which makes 36 characters.
    EXPECT_EQ(key->size(), 36);
    EXPECT_EQ(*key, key->toUpper());
    // An empty password is stored as an empty item. A missing item would come back as nullopt and
    // fail this comparison, which is what tells the two apart.
    EXPECT_EQ(KeychainStore::get(Remote::passwordAccount(testName())), QString());
    EXPECT_EQ(KeychainStore::get(Remote::keyPhraseAccount(testName())), QString());
    // Nothing is saved by the sheet itself.
    EXPECT_TRUE(QDir(DataFolders::servers()).entryList(QDir::Files).isEmpty());
    // The sheet leaves these three items in place for a server it has provided, so the test takes
    // them out itself.
    for (const char* suffix : {"password.", "keyPhrase.", "accessKey."})
        KeychainStore::remove(QStringLiteral("com.vestrel.kolvo.") + suffix + testName());
}

TEST_F(AddServerTest, Ed25519AndEcdsaKeysWithAPassPhraseLogIn)
{
    const QString ecdsa = server->makeKey("id_ecdsa_protected", "ecdsa", server->keyPassphrase(), true);
    ASSERT_FALSE(ecdsa.isEmpty());
    // The first word of a public key names its type and curve. Checking it makes sure the second
    // case really runs with a P-256 ECDSA key.
    QFile pub(ecdsa + ".pub");
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    ASSERT_TRUE(pub.readAll().startsWith("ecdsa-sha2-nistp256 "));
    const std::vector<std::pair<QString, QString>> keys = {{"ed25519", server->protectedKeyPath()}, {"ecdsa", ecdsa}};
    for (const auto& [type, key] : keys) {
        SCOPED_TRACE(type.toStdString());
        // Keychain accounts are built from the server's name, so a name for each key type keeps
        // the two logins from sharing items.
        const QString name = testName() + "-" + type;
        // Both keys go through the same sheet. With the first record still in the list, the second
        // waitForEnd would return before the probe had answered.
        provided.clear();
        fill(name, server->port(), key);
        form->keyPassphraseField->setText(server->keyPassphrase());
        // The warning under the key field is for RSA keys, and neither of these may raise it.
        EXPECT_FALSE(form->privateKeyWarning->isVisible());
        sheet->nextButton()->click();
        ASSERT_TRUE(waitForEnd()) << "no answer";
        ASSERT_EQ(provided.size(), 1) << errorText().toStdString() << server->logText().toStdString();
        EXPECT_EQ(provided.first()->privateKey, key);
        EXPECT_EQ(provided.first()->linuxRelease, localRelease());
        EXPECT_EQ(KeychainStore::get(Remote::keyPhraseAccount(name)), server->keyPassphrase());
        for (const QString& prefix : {Remote::kKeyPhrasePrefix, Remote::kPasswordPrefix, Remote::kAccessKeyPrefix})
            KeychainStore::remove(prefix + name);
    }
}

TEST_F(AddServerTest, TheNewKeyFlowInstallsTheKeyAndUsesThePasswordOnce)
{
    if (!server->hasPassword())
        GTEST_SKIP() << "password logins need root";
    // The key field is left empty and the password filled in: the password has to open the first
    // login, through which the new key gets installed.
    fill(testName(), server->port(), "", server->password());
    chooseNewKey();
    sheet->nextButton()->click();
    ASSERT_TRUE(waitForEnd(60000)) << "no answer";
    ASSERT_EQ(provided.size(), 1) << errorText().toStdString();
    const std::shared_ptr<Remote> remote = provided.first();
    EXPECT_EQ(remote->connectionProtocol, ConnectionProtocol::privateKey);
    // The path comes from the record and not from the form, whose key field was empty. The record
    // must point to the key pair that was made for it.
    EXPECT_EQ(remote->privateKey, KolvoLocalProcess::privateKeyPath(*remote));
    // The item must be gone altogether. An empty item, as a login with an existing key leaves it,
    // would not pass here.
    EXPECT_EQ(KeychainStore::get(Remote::passwordAccount(testName())), std::nullopt);

    QFile pub(remote->privateKey + ".pub");
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    QFile installed(server->home() + "/.ssh/authorized_keys");
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    // The file may list other keys too, so the new one only has to be contained in it. Trimming
    // drops the line end of the .pub file, which need not match the one in authorized_keys.
    EXPECT_TRUE(installed.readAll().contains(pub.readAll().trimmed()));

    // The installed key now logs in on its own.
    Interface session(remote);
    // Stays empty until the callback has run, which separates a login still under way from one
    // that has failed.
    std::optional<Result<void>> login;
    session.login([&](Result<void> r) { login = r; });
    ASSERT_TRUE(spinUntil([&] { return login.has_value(); }, 30000));
    EXPECT_TRUE(login->ok()) << login->error().message.toStdString();
}

TEST_F(AddServerTest, AFailedNewKeyFlowKeepsNoPassword)
{
    if (!server->hasPassword())
        GTEST_SKIP() << "password logins need root";
    // One more character makes the password wrong, so the flow fails at its first login, before a
    // key can be installed.
    fill(testName(), server->port(), "", server->password() + "x");
    chooseNewKey();
    sheet->nextButton()->click();
    ASSERT_TRUE(waitForEnd(60000));
    EXPECT_TRUE(provided.isEmpty());
    EXPECT_TRUE(errorText().startsWith(NewServerWindowController::kCheckSettings + "\n")) << errorText().toStdString();
    // The password goes on failure too, not only after it has served its purpose.
    EXPECT_EQ(KeychainStore::get(Remote::passwordAccount(testName())), std::nullopt);
    EXPECT_TRUE(sheet->nextButton()->isEnabled());
}

TEST_F(AddServerTest, AProbeThatHangsLeavesTheSheetResponsiveAndCancelKeepsNothing)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listening);
    fill(testName(), silent.port(), "", "a password");
    chooseNewKey();
    std::optional<int> ended;
    // Connected before the probe starts, so that the end of the dialog cannot be missed. The
    // optional stays empty if the signal never comes.
    QObject::connect(sheet, &QDialog::finished, [&](int code) { ended = code; });

    sheet->nextButton()->click();
    // The login runs on its own thread: the event loop goes on turning while it waits.
    int ticks = 0;
    // Ten ticks 20 ms apart need about 200 ms of a turning event loop. A login that blocked the
    // main thread would let no tick through.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    ASSERT_TRUE(spinUntil([&] { return ticks >= 10; }, 5000));
    EXPECT_TRUE(sheet->contentViewController()->isSpinning());
    EXPECT_FALSE(sheet->nextButton()->isEnabled());
    // The password is in the keychain while the probe waits. Seeing it here is what gives meaning
    // to the later check that Cancel removed it.
    EXPECT_EQ(KeychainStore::get(Remote::passwordAccount(testName())), "a password");

    sheet->cancelButton()->click();
    // Code 0 is QDialog::Rejected. There is no wait before the check, so the sheet has to end
    // within the click itself.
    ASSERT_EQ(ended, 0);
    EXPECT_EQ(KeychainStore::get(Remote::passwordAccount(testName())), std::nullopt);
    // Gives an answer that is already on its way the time to arrive, since a record delivered
    // after Cancel would show up in provided.
    QTest::qWait(500);
    EXPECT_TRUE(provided.isEmpty());
    EXPECT_TRUE(QDir(DataFolders::servers()).entryList(QDir::Files).isEmpty());
    // A deleted child leaves its parent's list, so the window does not delete the sheet a second
    // time.
    delete sheet; // the probe's late answers find nothing
    // Turns the event loop once more, so that whatever was still queued for the sheet gets its
    // chance to run while the test is watching.
    QTest::qWait(200);
}

TEST_F(AddServerTest, AChangedHostKeyIsShownInTheErrorLine)
{
    // The order matters: the server's first key must be on record before it changes. Without that
    // record the new key would belong to an unknown host and not contradict anything.
    server->trustHostKey();
    ASSERT_TRUE(server->changeHostKey());
    fill(testName(), server->port(), server->keyPath());
    sheet->nextButton()->click();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(provided.isEmpty());
    // Other failures put the sheet's own line first. A host-key failure starts straight with the
    // message of the SSH layer.
    EXPECT_TRUE(errorText().startsWith("Host key verification failed")) << errorText().toStdString();
    EXPECT_FALSE(errorText().contains(NewServerWindowController::kCheckSettings)) << "the SSH layer's words alone";
}

TEST_F(AddServerTest, AFailedLoginShowsTheSheetsLineThenTheSshLayersReason)
{
    // Under a long folder name, so that its reason takes several lines of the label.
    const QString folder = "keys of a server that is not among the ones this test server lets in, "
                           "kept apart on purpose";
    // The folder has to exist before a key can be written into it.
    ASSERT_TRUE(QDir().mkpath(server->folder() + "/" + folder));
    const QString stranger = server->makeKey(folder + "/stranger", "ed25519", {}, false);
    ASSERT_FALSE(stranger.isEmpty());
    const quint16 closed = closedPort();
    const QString user = server->userName();
    const QString host = server->host();
    const qint64 port = server->port();
    const QString key = server->keyPath();
    const QString protectedKey = server->protectedKeyPath();
    const QString refused = QStringLiteral("Cannot connect to 127.0.0.1:%1: Connection refused").arg(closed);
    const QString keyLogin = "Key login as " + user + " with ";
    // Describes one failing login. Unlisted values stay empty, newKey picks the password flow, and
    // reason is only a beginning, because the rest of a message can depend on the system's own
    // wording.
    struct Case {
        const char* what;
        QString address;
        qint64 port;
        QString key, passphrase, password;
        bool newKey;
        QString reason; // how the SSH layer's message begins
    };
    // The unknown host is no host name at all: the resolver refuses it without asking a name server.
    const std::vector<Case> cases = {
        {"wrong password", host, port, {}, {}, "not-the-password", true, "Password login as " + user + " failed"},
        {"closed port", host, closed, key, {}, {}, false, refused},
        {"unknown host", "no such host.invalid", port, key, {}, {}, false, "Cannot resolve no such host.invalid: "},
        {"wrong pass-phrase", host, port, protectedKey, "not-the-pass-phrase", {}, false, keyLogin + protectedKey},
        {"key the server does not list", host, port, stranger, {}, {}, false, keyLogin + stranger},
    };
    // Gathers the log lines, so that each case can compare the log with what the label shows.
    QStringList logged;
    const LogSink previous = setLogSink([&](const QString& line) { logged << line; });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // GTEST_SKIP would leave the whole test. Printing a note and going on skips just this case
        // and still runs the four that need no password login.
        if (c.newKey && !server->hasPassword()) {
            std::printf("skipping the %s: password logins need root\n", c.what);
            continue;
        }
        const QString name = testName() + "-" + QString::number(i);
        // Case 0 uses the sheet SetUp opened, and each later case opens its own.
        if (i > 0)
            openSheet();
        fill(name, c.port, c.key, c.password);
        // These two follow fill, which has just written the fixture server's real address.
        form->serverAddressField->setText(c.address);
        form->keyPassphraseField->setText(c.passphrase);
        if (c.newKey)
            chooseNewKey();
        // Emptied right before Next, so that a matching log line can only come from this case.
        logged.clear();
        sheet->nextButton()->click();
        ASSERT_TRUE(waitForEnd(60000)) << "no answer";
        EXPECT_TRUE(provided.isEmpty());

        const QString text = errorText();
        const QString head = NewServerWindowController::kCheckSettings + "\n";
        ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
        // Cutting off the sheet's line and its line end leaves the SSH layer's reason alone, ready
        // to be compared with the case and with the log.
        const QString reason = text.mid(head.size());
        EXPECT_TRUE(reason.startsWith(c.reason)) << reason.toStdString();
        // Matches a whole log line and not a part of one, so the log and the label must give the
        // same reason to the last character.
        EXPECT_TRUE(logged.contains("Failed to connect: " + reason)) << logged.join('|').toStdString();
        for (const QString& secret : {c.password, c.passphrase, server->password(), server->keyPassphrase()}) {
            // Every string contains the empty one, so an unused password or pass-phrase would fail
            // the check below.
            if (secret.isEmpty())
                continue;
            EXPECT_FALSE(text.contains(secret)) << "a secret reached the error label";
        }

        // The reason may take more lines than the sheet had room for: the sheet grows rather than
        // squeeze the label over the form or under the buttons.
        QLabel* label = sheet->contentViewController()->errorLabel;
        QWidget* page = sheet->contentViewController()->containerView;
        // Positions from y() count from each widget's own parent and cannot be compared. Mapping
        // them to the sheet gives all three widgets one scale.
        const auto top = [&](QWidget* w) { return w->mapTo(sheet, QPoint(0, 0)).y(); };
        // The label must be as high as its wrapped text needs at its present width, begin below
        // the form and end above the buttons. With the form at 20 and 400 high, a label at 430
        // that is 48 high fits if Next starts at 478 or lower.
        const auto fits = [&] {
            return label->height() >= label->heightForWidth(label->width()) &&
                   top(label) >= top(page) + page->height() && top(label) + label->height() <= top(sheet->nextButton());
        };
        // The result is ignored on purpose: the checks below repeat each condition one by one, so
        // a failure tells which of them does not hold.
        spinUntil(fits); // a resize may take a turn of the event loop
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the label is cut";
        EXPECT_GE(top(label), top(page) + page->height()) << "the label lies over the form";
        EXPECT_LE(top(label) + label->height(), top(sheet->nextButton())) << "the label runs under the buttons";
        // Room for the label must not be won by pressing the form below its minimum height.
        EXPECT_GE(page->height(), page->minimumHeight());

        // Ends this sheet before the next case opens another on the same window.
        sheet->didTapCancelButton();
        for (const QString& prefix : {Remote::kKeyPhrasePrefix, Remote::kPasswordPrefix, Remote::kAccessKeyPrefix})
            KeychainStore::remove(prefix + name);
    }
    setLogSink(previous);
}

TEST_F(AddServerTest, AServerThatNeverAnswersEndsWithinTheDeadlineAndNextStartsAfresh)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listening);
    // One second keeps the test short, and the wait of 15 s below leaves ample room beyond it.
    AppSettings::setString("sshTimeout", "1");
    fill(testName(), silent.port(), server->keyPath());
    sheet->nextButton()->click();
    ASSERT_TRUE(waitForEnd(15000));
    ASSERT_TRUE(provided.isEmpty());
    EXPECT_TRUE(errorText().startsWith(NewServerWindowController::kCheckSettings + "\n")) << errorText().toStdString();
    // Either wording will do, as long as the reason says that time ran out.
    EXPECT_TRUE(errorText().contains("did not answer within 1 s") || errorText().contains("timed out"))
        << errorText().toStdString();
    EXPECT_FALSE(sheet->contentViewController()->isSpinning());
    EXPECT_TRUE(sheet->nextButton()->isEnabled());
    // The access key of the failed attempt is still there. It is kept for comparison with the one
    // the second attempt writes.
    const std::optional<QString> firstKey = KeychainStore::get(Remote::accessKeyAccount(testName()));
    ASSERT_TRUE(firstKey);

    // Back to a generous limit, so that the real login which follows is not cut off after one
    // second.
    AppSettings::setString("sshTimeout", "20");
    form->sshPortField->setText(QString::number(server->port()));
    sheet->nextButton()->click();
    // The old error must be gone as soon as the click returns. The wait below ends on any error
    // text and would otherwise take the first attempt's for an answer.
    EXPECT_TRUE(errorText().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !provided.isEmpty() || !errorText().isEmpty(); }, 30000));
    ASSERT_EQ(provided.size(), 1) << errorText().toStdString();
    // The second attempt stores a new key under the same account and does not take up the one from
    // the failed attempt.
    EXPECT_NE(KeychainStore::get(Remote::accessKeyAccount(testName())), firstKey);
    // The port was changed between the two clicks, so this shows that Next reads the form again.
    EXPECT_EQ(provided.first()->sshPort, server->port());
}

TEST_F(AddServerTest, CancelDuringAProbeEndsTheSheetAndALaterAnswerFindsNothing)
{
    std::optional<int> ended;
    QObject::connect(sheet, &QDialog::finished, [&](int code) { ended = code; });
    fill(testName(), server->port(), server->keyPath());
    sheet->nextButton()->click();
    // The test does not turn the event loop between the two clicks, so the sheet is cancelled with
    // the probe's answer still outstanding.
    sheet->cancelButton()->click();
    ASSERT_EQ(ended, 0);
    EXPECT_FALSE(sheet->isVisible());
    // The sheet is back in its resting state at once, without waiting for the probe to finish.
    EXPECT_FALSE(sheet->contentViewController()->isSpinning());
    EXPECT_TRUE(sheet->nextButton()->isEnabled());
    // Long enough for a login on the loopback to complete, so its answer has a chance to reach the
    // cancelled sheet.
    QTest::qWait(1500);
    EXPECT_TRUE(provided.isEmpty());
}

} // namespace

namespace {

TEST_F(AddServerTest, PublicKeySetupTakesHostileArgumentsAsPlainText)
{
    // It writes the user's ~/.ssh/authorized_keys: only ever the throwaway user's.
    if (!server->ownsUser())
        GTEST_SKIP() << "needs the throwaway user (root)";
    auto remote = fixtureRecord(*server, "Key Setup", ConnectionProtocol::privateKey, server->keyPath());
    // The command is looked up by Linux release, and run below dereferences this value.
    remote->linuxRelease = localRelease();
    Interface session(remote);
    std::optional<Result<void>> login;
    session.login([&](Result<void> r) { login = r; });
    ASSERT_TRUE(spinUntil([&] { return login.has_value(); }, 30000));
    ASSERT_TRUE(login->ok());
    // Looks up the setup command with these arguments, runs it in the session and waits for it.
    // Something comes back in every case: without a command line the shell runs false, which
    // fails, and without an answer in time the result is an error.
    auto run = [&](const QStringList& arguments) {
        const std::optional<QString> line = CommandMatrix().command("PublicKeySetup", *remote->linuxRelease, arguments);
        EXPECT_TRUE(line);
        std::optional<Result<QString>> outcome;
        session.execute(line.value_or("false"), [&](Result<QString> r) { outcome = r; });
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }, 30000));
        return outcome.value_or(Result<QString>(Error{"test", -1, "no answer"}));
    };
    // Mixes both forms of command substitution, a semicolon, quotes and a Windows line end. Only
    // the line end may be missing from what is written.
    const QString hostileKey = "ssh-ed25519 AAAAC3Nza $(touch pwned1) `touch pwned2`; touch pwned3 'q'\r\n";
    EXPECT_TRUE(run({server->userName(), hostileKey}).ok());
    // Here the user name carries the command. The call must fail, and the key that came with it
    // must not reach the file.
    EXPECT_FALSE(run({server->userName() + "; touch pwned4", "ssh-ed25519 AAAA other"}).ok());

    QFile installed(server->home() + "/.ssh/authorized_keys");
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    // Splitting into lines lets the next check demand the key as one complete line, so a key cut
    // short or changed by the shell would not match.
    const QStringList lines = QString::fromUtf8(installed.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains("ssh-ed25519 AAAAC3Nza $(touch pwned1) `touch pwned2`; touch pwned3 'q'"));
    EXPECT_FALSE(lines.join('\n').contains("other"));
    // A command run over SSH starts in the user's home folder, so a touch that escaped its quoting
    // would leave its file there.
    for (const char* stray : {"pwned1", "pwned2", "pwned3", "pwned4"})
        EXPECT_FALSE(QFile::exists(server->home() + "/" + stray)) << stray;
}

} // namespace
