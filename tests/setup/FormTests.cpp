// The server form on real widgets: the key menu from both key folders, choosing a key, the
// key-file chooser, the exclusive radio buttons with the new-key warning, the help texts and the
// security page, the RSA key warning and the key field's width beside the menu; and the form's
// port reading, the key-type reading and the probe's reading, shared by the sheets.
#include "connection/SshSession.h"
#include "model/Remote.h"
#include "platform/DataFolders.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "setup/EditServerViewController.h"
#include "setup/EditServerWindowController.h"
#include "setup/NewServerViewController.h"
#include "setup/NewServerWindowController.h"
#include "setup/ServerFormViewController.h"
#include "setup/SetupFixture.h"
#include "support/Spin.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kolvo;
using kolvo::test::spinUntil;
using kolvo::test::SshServer;

namespace {

// Leaves an empty file at the path, makes the folders above it where needed and empties a file
// that already exists. A failure only leaves this helper.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Ends with a slash, as keyFolder does, so that a file name can be appended directly.
QString sshFolder()
{
    return QDir::homePath() + "/.ssh/";
}

QString keyFolder()
{
    return DataFolders::keys() + "/";
}

// The key menu's items as text; separators as "--".
QStringList menuItems(const ServerFormViewController& form)
{
    QStringList items;
    // QComboBox counts its separators as items and marks them through this role, so the loop can
    // tell them from entries with text.
    for (int i = 0; i < form.keySelectPopup->count(); ++i) {
        const bool separator =
            form.keySelectPopup->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
        items << (separator ? QStringLiteral("--") : form.keySelectPopup->itemText(i));
    }
    return items;
}

TEST(ServerForm, KeyMenuListsKeysWithAPublicTwinFromBothFolders)
{
    struct Case {
        const char* name;
        QStringList files; // relative to HOME; "K/" is the key folder
        QStringList menu;  // after the popup's own first item
        bool fieldEnabled;
    };
    const QString k = keyFolder();
    const QString s = sshFolder();
    // In the third case orphan.pub has no private half and config has no public one, so neither is
    // listed. Keys from ~/.ssh come first, and a separator follows each folder that has keys to
    // offer.
    const std::vector<Case> cases = {
        {"no keys anywhere", {}, {"--", "Add other key..."}, false},
        {"keys only in the key folder",
         {"K/id_rsa_web", "K/id_rsa_web.pub"},
         {"--", k + "id_rsa_web", "--", "Add other key..."},
         true},
        {"keys in both, strays left out",
         {".ssh/id_ed25519", ".ssh/id_ed25519.pub", ".ssh/orphan.pub", ".ssh/config", "K/id_rsa_db", "K/id_rsa_db.pub"},
         {s + "id_ed25519", "--", k + "id_rsa_db", "--", "Add other key..."},
         true},
        {"keys only in ~/.ssh", {".ssh/id_a", ".ssh/id_a.pub"}, {s + "id_a", "--", "Add other key..."}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The menu is built from what is on disk, so files of the case before would appear in this
        // one.
        QDir(sshFolder()).removeRecursively();
        QDir(keyFolder()).removeRecursively();
        // An entry K/id_rsa_web loses its first two characters and lands in the key folder, while
        // .ssh/id_a is taken relative to the home folder.
        for (const QString& f : c.files)
            touch(f.startsWith("K/") ? keyFolder() + f.mid(2) : QDir::homePath() + "/" + f);
        ServerFormViewController form;
        form.loadViewIfNeeded();
        QStringList items = menuItems(form);
        ASSERT_FALSE(items.isEmpty());
        // Drops the popup's prompt, which is there in every case and not part of the expected
        // lists.
        items.removeFirst();
        EXPECT_EQ(items, c.menu);
        EXPECT_EQ(form.privateKeyField->isEnabled(), c.fieldEnabled);
        if (!c.fieldEnabled)
            EXPECT_EQ(form.privateKeyField->text(), ServerFormViewController::kNoLocalKeys);
    }
}

TEST(ServerForm, ChoosingAKeyFillsTheFieldAndShowsTheFirstItemAgain)
{
    touch(sshFolder() + "id_work");
    touch(sshFolder() + "id_work.pub");
    ServerFormViewController form;
    form.loadViewIfNeeded();
    const int index = form.keySelectPopup->findText(sshFolder() + "id_work");
    // A result of -1 would mean the key is not listed, and 0 is the prompt, so a real key has to
    // be above both.
    ASSERT_GT(index, 0);
    form.keySelectPopup->setCurrentIndex(index);
    // QComboBox sends activated only when a user picks an item, not for setCurrentIndex, so the
    // test sends it itself.
    Q_EMIT form.keySelectPopup->activated(index);
    EXPECT_EQ(form.privateKeyField->text(), sshFolder() + "id_work");
    EXPECT_EQ(form.keySelectPopup->currentIndex(), 0);
}

// Picks the last menu entry and waits for the chooser it opens. The result is null if none appears
// within 3 s, so callers check it before use.
QFileDialog* openChooser(ServerFormViewController& form)
{
    const int other = form.keySelectPopup->findText(ServerFormViewController::kAddOtherKey);
    EXPECT_GT(other, 0);
    Q_EMIT form.keySelectPopup->activated(other);
    QFileDialog* chooser = nullptr;
    spinUntil([&] { return (chooser = form.findChild<QFileDialog*>("keyFileChooser")) != nullptr; }, 3000);
    return chooser;
}

TEST(ServerForm, KeyFileChooserStartsInSshAndOnlyOkChangesTheField)
{
    touch(sshFolder() + "custom_key");
    ServerFormViewController form;
    form.show();
    form.privateKeyField->setText("/kept/as/it/was");

    QFileDialog* chooser = openChooser(form);
    ASSERT_NE(chooser, nullptr);
    // Qt's own dialog is made of widgets in this process, which is what lets the test find, fill
    // and confirm it.
    EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(QDir(chooser->directory()).absolutePath(), QDir(sshFolder()).absolutePath());
    EXPECT_EQ(chooser->windowTitle(), ServerFormViewController::kChooserMessage);
    // Hidden files have to be listed, since key folders such as .ssh begin with a dot.
    EXPECT_TRUE(chooser->filter() & QDir::Hidden);
    chooser->reject();
    EXPECT_EQ(form.privateKeyField->text(), "/kept/as/it/was");
    // openChooser finds the dialog by its object name, so the rejected one must be gone before the
    // next is opened, or the old one would be found again.
    spinUntil([&] { return !form.findChild<QFileDialog*>("keyFileChooser"); }, 3000);

    chooser = openChooser(form);
    ASSERT_NE(chooser, nullptr);
    chooser->selectFile(sshFolder() + "custom_key");
    // accept is protected in QFileDialog but public in QDialog. It is virtual, so the call through
    // the base class still runs the file dialog's own version.
    static_cast<QDialog*>(chooser)->accept();
    EXPECT_EQ(form.privateKeyField->text(), sshFolder() + "custom_key");
}

// Picks path in the key-file chooser, confirms, and waits until the chooser has gone.
void chooseFile(ServerFormViewController& form, const QString& path)
{
    QFileDialog* chooser = openChooser(form);
    ASSERT_NE(chooser, nullptr);
    chooser->selectFile(path);
    static_cast<QDialog*>(chooser)->accept();
    ASSERT_TRUE(spinUntil([&] { return !form.findChild<QFileDialog*>("keyFileChooser"); }, 3000));
}

void chooseFromMenu(ServerFormViewController& form, const QString& path)
{
    const int index = form.keySelectPopup->findText(path);
    ASSERT_GT(index, 0) << path.toStdString();
    // Sets the index and sends the signal, as a real choice would do both.
    form.keySelectPopup->setCurrentIndex(index);
    Q_EMIT form.keySelectPopup->activated(index);
    ASSERT_EQ(form.privateKeyField->text(), path);
}

TEST(ServerForm, AnRsaKeyIsFlaggedUnderTheKeyFieldUntilAnotherKeyIsChosen)
{
    QDir(sshFolder()).removeRecursively();
    const QString rsa = SshServer::makeKeyPair(sshFolder() + "id_rsa", "rsa", {"-b", "2048"});
    const QString ed25519 = SshServer::makeKeyPair(sshFolder() + "id_ed25519", "ed25519");
    const QString ecdsa = SshServer::makeKeyPair(sshFolder() + "id_ecdsa", "ecdsa", {"-b", "256"});
    // An old PEM key kept elsewhere without its public half: judged by its header alone.
    const QString pem =
        SshServer::makeKeyPair(QDir::homePath() + "/legacy/server.pem", "rsa", {"-b", "2048", "-m", "PEM"});
    // makeKeyPair returns an empty path when no key was made, so the test stops here and does not
    // go on to judge missing files.
    ASSERT_FALSE(rsa.isEmpty() || ed25519.isEmpty() || ecdsa.isEmpty() || pem.isEmpty()) << "ssh-keygen failed";
    ASSERT_TRUE(QFile::remove(pem + ".pub"));

    QWidget window;
    window.resize(700, 600);
    window.show();
    NewServerWindowController sheet(&window);
    sheet.open();
    ServerFormViewController& form = *sheet.contentViewController()->serverForm();
    QLabel* warning = form.privateKeyWarning;
    ASSERT_NE(warning, nullptr);
    EXPECT_FALSE(warning->isVisible());

    // The steps share one form and run in order, so that the warning has to come and go: on for
    // rsa, off for ed25519, on for the PEM key, off for ecdsa, on for rsa and off for an empty
    // field.
    struct Step {
        const char* how;
        QString key;
        bool flagged;
    };
    const std::vector<Step> steps = {
        {"menu", rsa, true},       {"menu", ed25519, false}, {"chooser", pem, true},
        {"chooser", ecdsa, false}, {"chooser", rsa, true},   {"typed", "", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.how) + " " + step.key.toStdString());
        // The comparison goes through QByteArray because == on two char pointers compares
        // addresses and not text.
        if (QByteArray(step.how) == "menu")
            chooseFromMenu(form, step.key);
        else if (QByteArray(step.how) == "chooser")
            chooseFile(form, step.key);
        else
            form.privateKeyField->setText(step.key);
        ASSERT_EQ(form.privateKeyField->text(), step.key);
        EXPECT_EQ(warning->isVisible(), step.flagged);
        if (step.flagged)
            EXPECT_EQ(warning->text(), "RSA keys cannot be used here: choose an ed25519 or ECDSA key, or let Kolvo "
                                       "create a new key.");
        // A server that still takes ssh-rsa may work: Next stays usable.
        EXPECT_TRUE(sheet.nextButton()->isEnabled());
        EXPECT_EQ(form.keySelectPopup->currentIndex(), 0);
    }
    // Without the new-key option (the edit sheet hides it) the warning offers it no more.
    chooseFromMenu(form, rsa);
    // No key is chosen between this and the checks that follow, so the text has to react to the
    // radio button being hidden and shown.
    form.newPrivateKeyRadio->hide();
    EXPECT_EQ(warning->text(), "RSA keys cannot be used here: choose an ed25519 or ECDSA key.");
    form.newPrivateKeyRadio->show();
    EXPECT_EQ(warning->text(), ServerFormViewController::kRsaKeyWarning);
    EXPECT_TRUE(warning->isVisible());
    QDir(sshFolder()).removeRecursively();
}

TEST(ServerForm, TheKeyFieldShowsTheWholeFileNameOfALongPathBesideTheKeyMenu)
{
    // Kolvo's own keys live deep in the data folder: an 80-character path with a plain name.
    const QString folder = keyFolder();
    // Fills the path up to 80 characters: a key folder of 55, slash included, takes the first 25
    // characters of the long name. For a folder of 80 or more, qMax stops at 0 and the name is
    // empty.
    const QString name =
        ("id_rsa_staging-db-eu-west-backup-server-" + QString(80, QChar('x'))).left(qMax(0, 80 - int(folder.size())));
    const QString key = folder + name;
    // The limits let through key folders of 48 to 70 characters. Outside them the name would be
    // too short to mean anything or too long to expect whole in the field.
    if (name.size() < 10 || name.size() > 32)
        GTEST_SKIP() << "the key folder " << folder.toStdString() << " gives no 80-character path with a short name";
    QDir(sshFolder()).removeRecursively();
    QDir(folder).removeRecursively();
    touch(key);
    touch(key + ".pub");
    touch(sshFolder() + "id_ed25519");
    touch(sshFolder() + "id_ed25519.pub");
    ASSERT_EQ(key.size(), 80);

    QWidget window;
    window.resize(900, 700);
    window.show();
    for (const char* which : {"add", "edit"}) {
        SCOPED_TRACE(which);
        // Owns the sheet although the window is its parent too. It is destroyed at the end of each
        // round, before the window, and thereby leaves the window's list of children.
        std::unique_ptr<QDialog> sheet;
        ServerFormViewController* form = nullptr;
        if (QByteArray(which) == "add") {
            auto* add = new NewServerWindowController(&window);
            sheet.reset(add);
            add->open();
            form = add->contentViewController()->serverForm();
        } else {
            auto* edit = new EditServerWindowController(&window);
            sheet.reset(edit);
            edit->open();
            form = edit->contentViewController()->serverFormVC;
        }
        ASSERT_NE(form, nullptr);
        // Widths are only worth measuring once the sheet has been laid out and shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        chooseFromMenu(*form, key);
        EXPECT_EQ(form->keySelectPopup->currentText(), "Choose a key");

        // QLineEdit scrolls its text while painting; then the character at its left edge is the
        // first one on display.
        QLineEdit& field = *form->privateKeyField;
        // Painting into a pixmap is enough to make the field scroll, and the picture itself is not
        // needed.
        field.grab();
        // The point lies just inside the frame and the text margins, where the first visible
        // character is drawn.
        const int left =
            field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &field) + field.textMargins().left() + 2;
        const int firstShown = field.cursorPositionAt(QPoint(left, field.height() / 2));
        // In a path of 80 characters with a name of 25, the name begins at index 55. The first
        // character on display may be that one or an earlier one, but not a later one.
        EXPECT_LE(firstShown, key.size() - name.size())
            << "shows only \"" << key.mid(firstShown).toStdString() << "\" in a field " << field.width()
            << " px wide beside a menu " << form->keySelectPopup->width() << " px wide";

        // The menu's list still opens wide enough for its paths.
        QComboBox& menu = *form->keySelectPopup;
        menu.showPopup();
        ASSERT_TRUE(spinUntil([&] { return menu.view()->isVisible(); }, 3000));
        // The list needs at least the width of its widest entry, although the closed menu is kept
        // narrow to leave room for the field.
        EXPECT_GE(menu.view()->viewport()->width(), menu.view()->sizeHintForColumn(0));
        menu.hidePopup();
    }
    QDir(sshFolder()).removeRecursively();
    QDir(folder).removeRecursively();
}

TEST(ServerForm, KeyTypeIsReadOnlyFromSmallRegularFilesAndNeverBlocks)
{
    const QString dir = QDir::homePath() + "/key-types/";
    QDir(dir).removeRecursively();
    const QString rsa = SshServer::makeKeyPair(dir + "id_rsa", "rsa", {"-b", "2048"});
    const QString pem = SshServer::makeKeyPair(dir + "legacy_rsa", "rsa", {"-b", "2048", "-m", "PEM"});
    const QString ed25519 = SshServer::makeKeyPair(dir + "id_ed25519", "ed25519");
    const QString ecdsa = SshServer::makeKeyPair(dir + "id_ecdsa", "ecdsa", {"-b", "256"});
    ASSERT_FALSE(rsa.isEmpty() || pem.isEmpty() || ed25519.isEmpty() || ecdsa.isEmpty()) << "ssh-keygen failed";
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does so while the cases run.
    const QString fifo = dir + "fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A read to the end of /dev/zero would never finish, so this stands for a file without a size
    // limit.
    ASSERT_TRUE(QFile::link("/dev/zero", dir + "zero"));
    // An RSA key whose public half is a FIFO: the private key decides.
    ASSERT_TRUE(QFile::copy(rsa, dir + "rsa_fifo_pub"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "rsa_fifo_pub.pub").constData(), 0600), 0);

    // The path of the public half is optional, and leaving it out means that the private key has
    // to be judged by itself.
    struct Case {
        QString key;
        std::optional<QString> pub;
        bool rsa;
    };
    // The FIFO, the link to /dev/zero, the folder and the missing file all have to give a plain
    // no, whichever half they are passed as.
    const std::vector<Case> cases = {
        {rsa, rsa + ".pub", true},
        {rsa, std::nullopt, true},
        {pem, std::nullopt, true},
        {ed25519, ed25519 + ".pub", false},
        {ed25519, std::nullopt, false},
        {ecdsa, ecdsa + ".pub", false},
        {ed25519, rsa + ".pub", true}, // the public key's first word decides when it can be read
        {fifo, std::nullopt, false},
        {fifo, fifo + ".pub", false},
        {dir + "zero", dir + "zero", false},
        {dir + "rsa_fifo_pub", dir + "rsa_fifo_pub.pub", true},
        {dir, dir, false},
        {dir + "missing", dir + "missing.pub", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " / " + c.pub.value_or("-").toStdString());
        // On a thread of its own, so a read that blocks fails this case instead of hanging.
        auto answer = std::make_shared<std::atomic<int>>(-1);
        // The case is copied into the thread for the same reason: a reference could outlast the
        // table.
        std::thread([answer, c] { answer->store(SshSession::isRsaKeyFile(c.key, c.pub) ? 1 : 0); }).detach();
        const bool answered = spinUntil([&] { return answer->load() >= 0; }, 20000);
        EXPECT_TRUE(answered) << "still reading";
        if (answered)
            EXPECT_EQ(answer->load() == 1, c.rsa);
    }
    // Releases a read that did block on a FIFO.
    for (const QString& path : {fifo, dir + "rsa_fifo_pub.pub"}) {
        // Opening the writing end lets a blocked reader go on, and closing it gives that reader
        // the end of the file. With no reader waiting, O_NONBLOCK makes open fail at once, so
        // there is nothing to close.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    QDir(dir).removeRecursively();
}

TEST(ServerForm, RadioButtonsAreExclusiveAndTheNewKeyOptionWarnsOnEveryClick)
{
    QDialog window;
    auto* form = new ServerFormViewController(&window);
    window.show();
    EXPECT_TRUE(form->connectViaPrivateKeyRadio->isChecked());
    // Only visible boxes count, because one that was dismissed can remain a child of the window
    // for a while.
    auto warnings = [&] {
        int shown = 0;
        for (QMessageBox* box : window.findChildren<QMessageBox*>("newKeyWarning"))
            if (box->isVisible())
                ++shown;
        return shown;
    };
    // On the second round the option is already checked, so its state does not change, yet the
    // warning has to appear again.
    for (int click = 1; click <= 2; ++click) {
        form->newPrivateKeyRadio->click();
        EXPECT_TRUE(form->newPrivateKeyRadio->isChecked());
        EXPECT_FALSE(form->connectViaPrivateKeyRadio->isChecked());
        ASSERT_TRUE(spinUntil([&] { return warnings() == 1; }, 3000)) << "click " << click;
        QMessageBox* box = nullptr;
        for (QMessageBox* shown : window.findChildren<QMessageBox*>("newKeyWarning"))
            if (shown->isVisible())
                box = shown;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Connect with private key");
        EXPECT_EQ(box->informativeText(),
                  "Kolvo will create a new private key, and install it on your server. To permit this, provide "
                  "your user password. It will not be kept after this use.");
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().first()->text(), "OK");
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        box->buttons().first()->click();
        // The box must have gone before the next click, or the next round could not tell a new
        // warning from the old one.
        ASSERT_TRUE(spinUntil([&] { return warnings() == 0; }, 3000)) << "click " << click;
    }
    form->connectViaPrivateKeyRadio->click();
    EXPECT_TRUE(form->connectViaPrivateKeyRadio->isChecked());
    EXPECT_FALSE(form->newPrivateKeyRadio->isChecked());
    // A warning may open with a delay, so the count is taken only after the event loop has had
    // time to show one.
    QTest::qWait(50);
    EXPECT_EQ(warnings(), 0);
}

TEST(ServerForm, EachHelpButtonCarriesItsText)
{
    ServerFormViewController form;
    form.loadViewIfNeeded();
    // Pairs each help button's object name with its full text, so a changed name fails as clearly
    // as a changed text.
    const std::vector<std::pair<const char*, QString>> helps = {
        {"serverNameHelp", "Choose a name for your server. This value appears in Kolvo just to tell it apart from "
                           "your other servers, and you can change it later."},
        {"serverAddressHelp", "The server address can be a domain name or IP address."},
        {"usernameHelp", "This is the name of the user account on the server that you wish to login as."},
        {"sshPortHelp", "If your SSH server uses a port other than the default (22), enter it here."},
        {"privateKeyHelp", "The location of your private key. By default this is located in your home directory, "
                           "but you can specify another file if you wish."},
        {"keyPassphraseHelp", "If your private key uses a pass-phrase, enter it here."},
        {"remotePasswordHelp", "If you're using a password to log in, enter it here."},
    };
    for (const auto& [name, text] : helps) {
        auto* button = form.findChild<QToolButton*>(name);
        // Stops at a missing button, since the next line would follow a null pointer.
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->toolTip(), text) << name;
    }
}

TEST(ServerForm, SecurityButtonOpensTheSupportPageOnlyForAUsableSiteAddress)
{
    QList<QUrl> opened;
    // Collects the addresses and keeps a browser from being opened. Returning true reports the
    // address as opened.
    UrlOpener::replace([&](const QUrl& url) {
        opened << url;
        return true;
    });
    // Created once, before any address is set, so the button has to read the setting at each
    // click.
    ServerFormViewController form;
    AppSettings::setString("webSiteAddress", "");
    form.securityInfoButton->click();
    AppSettings::setString("webSiteAddress", "not a url at all");
    form.securityInfoButton->click();
    AppSettings::setString("webSiteAddress", "https://kolvo.example");
    form.securityInfoButton->click();
    // The replacement refers to the local list, so it is taken out before an assertion can leave
    // the test.
    UrlOpener::replace({});
    // Of three clicks only the last may open a page: an empty address and one that is no address
    // at all are passed over.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(), "https://kolvo.example/support.html#secure");
}

TEST(ServerForm, PortTextReadsAsADecimalNumberOrTheDefault)
{
    // A sign is accepted, but blanks, a line end or a 0x prefix give the default, as 2222 with a
    // line end shows by becoming 22. The range of ports is not checked here: 70000 and -5 come
    // through as they are, while a number too large for 64 bits falls back to 22.
    const std::vector<std::pair<QString, qint64>> cases = {
        {"2222", 2222}, {"+22", 22},  {"-5", -5},       {"", 22},     {"ssh", 22},    {" 2222", 22},
        {"22 ", 22},    {"0x16", 22}, {"70000", 70000}, {"22\n", 22}, {"2222\n", 22}, {"99999999999999999999", 22},
        {"٢٢", 22},
    };
    for (const auto& [text, port] : cases)
        EXPECT_EQ(ServerFormViewController::portFromText(text), port) << text.toStdString();
}

TEST(ServerForm, ProbeOutputSetsReleasePlatformAndArchitecture)
{
    struct Case {
        std::optional<QString> output;
        bool accepted;
        std::optional<QString> release, os, arch;
    };
    // The first line is the release, blank lines are skipped and a third line is ignored. Both
    // aarch64 and armv7l read as arm7, armv6l as arm6. An unknown platform is accepted with its
    // values left unset, a single line is refused, and no output at all gives Unsupported, Linux
    // and amd64.
    const std::vector<Case> cases = {
        {"Debian GNU/Linux 12 (bookworm)\nLinux x86_64", true, "Debian GNU/Linux 12 (bookworm)", "Linux", "amd64"},
        {"Ubuntu 22.04\nLinux aarch64", true, "Ubuntu 22.04", "Linux", "arm7"},
        {"Raspbian\n\nLinux armv6l\nextra", true, "Raspbian", "Linux", "arm6"},
        {"Raspbian\nLinux armv7l", true, "Raspbian", "Linux", "arm7"},
        {"Odd\nLinux Darwin x86_64", true, "Odd", "Darwin", "amd64"},
        {"Something\nFreeBSD riscv64", true, "Something", std::nullopt, std::nullopt},
        {"only one line", false, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, true, "Unsupported", "Linux", "amd64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.value_or("(none)").toStdString());
        // Starts with release, platform and architecture unset, so whatever the checks find was
        // put there by applyProbe.
        Remote remote("n", "a", "u", 22, "", std::nullopt, std::nullopt, ConnectionProtocol::privateKey, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(NewServerWindowController::applyProbe(remote, c.output), c.accepted);
        // Compared for refused output as well, where the record has to remain without a release.
        EXPECT_EQ(remote.linuxRelease, c.release);
        EXPECT_EQ(remote.operatingSystem, c.os);
        EXPECT_EQ(remote.architecture, c.arch);
    }
}

} // namespace
