// The sheets' keychain and file paths without a server: names refused before anything is
// written, and the edit sheet filling, saving, cancelling and keeping itself open when the save
// fails or the name is taken, a failed save (a locked keyring, a file that cannot be written)
// leaving the keychain and the file as they were.
#include "model/Remote.h"
#include "model/ServerDocument.h"
#include "platform/DataFolders.h"
#include "platform/KeychainStore.h"
#include "setup/EditServerViewController.h"
#include "setup/EditServerWindowController.h"
#include "setup/NewServerViewController.h"
#include "setup/NewServerWindowController.h"
#include "setup/ServerFormViewController.h"
#include "setup/ServerNames.h"
#include "setup/ServersStoryboard.h"
#include "setup/SetupFixture.h"
#include "support/PrivateKeyring.h"
#include "support/TestHome.h"
#include "support/WatchedFifo.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvo;
using namespace kolvo::test;

namespace {

// An account is one of these prefixes followed by the server's name, so each server has up to
// three items.
const QStringList kPrefixes = {Remote::kKeyPhrasePrefix, Remote::kPasswordPrefix, Remote::kAccessKeyPrefix};

// Every keychain item of the server names given, as account -> value.
QMap<QString, std::optional<QString>> items(const QStringList& names)
{
    // An absent item is kept as an empty optional rather than left out, so comparing two snapshots
    // shows items that were created, changed or removed in between.
    QMap<QString, std::optional<QString>> out;
    for (const QString& name : names)
        for (const QString& prefix : kPrefixes)
            out[prefix + name] = KeychainStore::get(prefix + name);
    return out;
}

// Goes through all three prefixes whether or not the test stored an item under each.
void removeItems(const QStringList& names)
{
    for (const QString& name : names)
        for (const QString& prefix : kPrefixes)
            KeychainStore::remove(prefix + name);
}

// The file name and the server's name are separate arguments because a server renamed later stays
// in its first file. Secrets are not stored here; a test that needs them adds them itself.
std::shared_ptr<ServerDocument> saveServer(const QString& fileName, const QString& remoteName,
                                           ConnectionProtocol protocol = ConnectionProtocol::privateKey)
{
    auto document = std::make_shared<ServerDocument>();
    // The record holds the names of keychain accounts, not the secrets. The system, architecture
    // and platform are filled in so that a test can see whether a save keeps them.
    document->remote = std::make_shared<Remote>(
        remoteName, "10.0.0.5", "deploy", 22, "/home/me/.ssh/id_ed25519", Remote::keyPhraseAccount(remoteName),
        Remote::passwordAccount(remoteName), protocol, std::optional<QString>("Debian GNU/Linux 12 (bookworm)"),
        Remote::accessKeyAccount(remoteName), std::optional<QString>("amd64"), std::optional<QString>("Linux"));
    EXPECT_TRUE(DataFolders::ensure(DataFolders::servers()));
    document->setFilePath(DataFolders::servers() + "/" + fileName);
    EXPECT_TRUE(document->save().ok());
    return document;
}

// A file that cannot be opened reads as empty, the same as an empty file. Two failed reads would
// therefore compare equal, so a test that relies on the comparison should first check that it has
// bytes.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SheetTest : public ::testing::Test {
protected:
    // GTEST_SKIP returns from this function alone, so a derived SetUp that calls it has to test
    // IsSkipped() before going on.
    void SetUp() override
    {
        if (!keychainAvailable())
            GTEST_SKIP() << "no unlocked Secret Service (run under scripts/test-env)";
        window.resize(700, 600);
        window.show();
    }
    QWidget window;
};

TEST_F(SheetTest, TheAddSheetRefusesNamesAndRecordsBeforeWritingAnything)
{
    // The keychain is shared by suites running at once, so the names are built from the test's own
    // name.
    const QString taken = testName() + "-web";
    const QString renamed = testName() + "-renamed";
    const QString oldFile = testName() + "-old";
    saveServer(taken, taken);
    saveServer(oldFile, renamed); // renamed after it was added: the file keeps its first name
    // Real secrets under the taken name make a stray write visible: if a refused sheet stored
    // "typed password" all the same, the snapshots would differ.
    ASSERT_TRUE(storeSecret(Remote::passwordAccount(taken), "the web server's password"));
    ASSERT_TRUE(storeSecret(Remote::accessKeyAccount(taken), "the web server's access key"));
    struct Case {
        QString name, address, port;
        QString error;
    };
    // The first three clash with a server's name, a changed name and a file's first name; the next
    // three cannot serve as file names. The last four lack an address, a valid port or a name.
    // Port 70000 is above 65535, and cut to 16 bits it would become 4464 and look valid.
    const std::vector<Case> cases = {
        {taken, "10.0.0.9", "22", ServerNames::kTaken},
        {renamed, "10.0.0.9", "22", ServerNames::kTaken},
        {oldFile, "10.0.0.9", "22", ServerNames::kTaken},
        {"..", "10.0.0.9", "22", ServerNames::kNotAFileName},
        {".", "10.0.0.9", "22", ServerNames::kNotAFileName},
        {"a/b", "10.0.0.9", "22", ServerNames::kNotAFileName},
        {testName() + "-x", "", "22", NewServerWindowController::kCheckSettings},
        {testName() + "-x", "10.0.0.9", "70000", NewServerWindowController::kCheckSettings},
        {testName() + "-x", "10.0.0.9", "0", NewServerWindowController::kCheckSettings},
        {"", "10.0.0.9", "22", NewServerWindowController::kCheckSettings},
    };
    // Holds each name used in the cases, so the snapshot covers 8 names × 3 prefixes = 24
    // accounts.
    const QStringList names = {taken, renamed, oldFile, "..", ".", "a/b", testName() + "-x", ""};
    const auto before = items(names);
    const QStringList filesBefore = QDir(DataFolders::servers()).entryList(QDir::Files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.port.toStdString());
        // A fresh sheet for each case, so that an error left by the previous one cannot satisfy
        // the checks.
        NewServerWindowController sheet(&window);
        int provided = 0;
        sheet.connectionInfoProvided = [&](std::shared_ptr<Remote>) { ++provided; };
        sheet.open();
        ServerFormViewController* form = sheet.contentViewController()->serverForm();
        form->serverNameField->setText(c.name);
        form->serverAddressField->setText(c.address);
        form->usernameField->setText("deploy");
        form->sshPortField->setText(c.port);
        form->passwordField->setText("typed password");
        sheet.nextButton()->click();
        // Read straight after the click with no turn of the event loop, so the refusal has to
        // happen within the click itself.
        EXPECT_EQ(sheet.contentViewController()->errorLabel->text(), c.error);
        // isVisibleTo asks whether the label would show along with the sheet, so the answer does
        // not depend on the window system having mapped the sheet yet.
        EXPECT_TRUE(sheet.contentViewController()->errorLabel->isVisibleTo(&sheet));
        EXPECT_FALSE(sheet.contentViewController()->isSpinning());
        EXPECT_TRUE(sheet.nextButton()->isEnabled());
        // Gives a queued hand-over time to arrive; without the wait, a late call would go
        // unnoticed by the count below.
        QTest::qWait(20);
        EXPECT_EQ(provided, 0);
    }
    // Compared once after the loop, which covers all ten cases: a write by any one of them would
    // still be there.
    EXPECT_EQ(items(names), before);
    EXPECT_EQ(QDir(DataFolders::servers()).entryList(QDir::Files), filesBefore);
    removeItems({taken});
}

TEST_F(SheetTest, TheNameCheckPassesOverEntriesThatAreNoServerFiles)
{
    // The server that holds the name sorts after the entries, so every one of them is looked at.
    const QString renamed = testName() + "-renamed";
    // The "zz-" prefix puts this file behind the two "a-" entries in name order.
    const QString ownFile = DataFolders::servers() + "/zz-" + testName();
    saveServer("zz-" + testName(), renamed);
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end. A
    // name check that read either one would hang, so both are linked into the servers folder.
    WatchedFifo fifo(TestHome::path() + "/fifo");
    ASSERT_TRUE(fifo.made());
    const QStringList entries = {DataFolders::servers() + "/a-fifo", DataFolders::servers() + "/a-zero"};
    ASSERT_TRUE(QFile::link(TestHome::path() + "/fifo", entries[0]));
    ASSERT_TRUE(QFile::link("/dev/zero", entries[1]));

    // A free name can be accepted only after all the entries have been passed over, so this call
    // covers the whole folder.
    EXPECT_EQ(ServerNames::refusal(testName() + "-free"), std::nullopt);
    // The second argument is the file to leave out of the search. The name is held by that very
    // file, so without it the answer would be a refusal.
    EXPECT_EQ(ServerNames::refusal(renamed, ownFile), std::nullopt) << "the edit sheet's own server";

    // The add sheet has no file of its own to leave out, so here the same name is refused.
    NewServerWindowController sheet(&window);
    sheet.open();
    ServerFormViewController* form = sheet.contentViewController()->serverForm();
    form->serverNameField->setText(renamed);
    form->serverAddressField->setText("10.0.0.9");
    form->usernameField->setText("deploy");
    form->sshPortField->setText("22");
    sheet.nextButton()->click();
    EXPECT_EQ(sheet.contentViewController()->errorLabel->text(), ServerNames::kTaken);
    EXPECT_TRUE(sheet.nextButton()->isEnabled());
    // Checked after the direct calls and the sheet's click, so it speaks for both ways into the
    // name check.
    EXPECT_FALSE(fifo.wasOpened()) << "nothing opens a FIFO in the servers folder";
    // QFile::remove deletes the links themselves, not what they point to.
    for (const QString& entry : entries)
        QFile::remove(entry);
    QFile::remove(ownFile);
}

TEST_F(SheetTest, TheFactoryMakesEachControllerByItsIdentifier)
{
    for (const QString& id :
         {ServersStoryboard::kNewServerWindowController, ServersStoryboard::kEditServerWindowController,
          ServersStoryboard::kKolvodInstallerViewController}) {
        // The pointer owns the widget although the window is its parent: a child deleted first
        // takes itself off the parent's list, so it is not deleted twice.
        std::unique_ptr<QWidget> made(ServersStoryboard::instantiateController(id, &window));
        ASSERT_NE(made, nullptr) << id.toStdString();
        EXPECT_EQ(made->objectName(), id);
    }
    // An unknown identifier gives null, so a caller has to check the result before using it.
    EXPECT_EQ(ServersStoryboard::instantiateController("Servers"), nullptr);
    auto* sheet = new EditServerWindowController(&window);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The lookup goes through the window's children, so it proves both the object name and that
    // the window became the parent.
    EXPECT_TRUE(window.findChild<QDialog*>("EditServerWindowController"));
    delete sheet;
}

// Opens an edit sheet on a server that is saved on disk and has a passphrase and a password in the
// keychain. The dialog's result code lands in ended; while that is empty, the sheet has not
// finished, which is how the tests tell a refused save from a completed one.
class EditSheetTest : public SheetTest {
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        // The base class's skip ends only its own function. Without this return the set-up would
        // go on and fail for want of a keychain.
        if (IsSkipped())
            return;
        name = testName();
        document = saveServer(name, name);
        ASSERT_TRUE(storeSecret(Remote::keyPhraseAccount(name), "old phrase"));
        ASSERT_TRUE(storeSecret(Remote::passwordAccount(name), "old password"));
        sheet = qobject_cast<EditServerWindowController*>(
            ServersStoryboard::instantiateController(ServersStoryboard::kEditServerWindowController, &window));
        ASSERT_NE(sheet, nullptr);
        // The document is set before the sheet opens, and the tests expect the fields to be filled
        // from it by then.
        sheet->contentViewController()->setDocument(document);
        QObject::connect(sheet, &QDialog::finished, [this](int code) { ended = code; });
        sheet->open();
        form = sheet->contentViewController()->serverFormVC;
        ASSERT_NE(form, nullptr);
    }

    // GoogleTest also calls this after a skip or a failed assertion. It covers the server's own
    // name and the one the rename tests use.
    void TearDown() override { removeItems({name, name + "-renamed"}); }

    // A hidden label counts as no error, so text left in it from an earlier attempt is not
    // mistaken for a message on screen.
    QString errorText() const
    {
        QLabel* label = sheet->contentViewController()->errorLabel;
        return label->isVisibleTo(sheet) ? label->text() : QString();
    }

    QString name;
    std::shared_ptr<ServerDocument> document;
    EditServerWindowController* sheet = nullptr;
    ServerFormViewController* form = nullptr;
    std::optional<int> ended;
};

TEST_F(EditSheetTest, IsFilledFromTheSavedServerWithoutTheNewKeyOption)
{
    EXPECT_EQ(sheet->thisDocument, document);
    EXPECT_EQ(form->serverNameField->text(), name);
    EXPECT_EQ(form->serverAddressField->text(), "10.0.0.5");
    EXPECT_EQ(form->usernameField->text(), "deploy");
    EXPECT_EQ(form->sshPortField->text(), "22");
    EXPECT_EQ(form->privateKeyField->text(), "/home/me/.ssh/id_ed25519");
    // The record holds just the account name, so this text can only have come from the keychain.
    EXPECT_EQ(form->keyPassphraseField->text(), "old phrase");
    EXPECT_EQ(form->passwordField->text(), "old password");
    EXPECT_TRUE(form->connectViaPrivateKeyRadio->isChecked());
    EXPECT_FALSE(form->newPrivateKeyRadio->isVisible());
    // isVisible is false for all widgets of a hidden window. Finding this radio button visible
    // shows that the one above is hidden on its own account.
    EXPECT_TRUE(form->connectViaPrivateKeyRadio->isVisible());

    // A server whose password item went after key installation shows an empty field.
    KeychainStore::remove(Remote::passwordAccount(name));
    // A second sheet is needed because the first was filled while the item still existed.
    EditServerWindowController again(&window);
    again.contentViewController()->setDocument(document);
    again.open();
    EXPECT_EQ(again.contentViewController()->serverFormVC->passwordField->text(), "");
}

TEST_F(EditSheetTest, AnRsaKeyFromTheRecordIsFlaggedWithoutOfferingANewKey)
{
    const QString folder = QDir::homePath() + "/edit-keys/";
    const QString rsa = SshServer::makeKeyPair(folder + "id_rsa", "rsa", {"-b", "2048"});
    const QString ed25519 = SshServer::makeKeyPair(folder + "id_ed25519", "ed25519");
    ASSERT_FALSE(rsa.isEmpty() || ed25519.isEmpty()) << "ssh-keygen failed";
    // The fixture's record names a key that does not exist: nothing to flag.
    EXPECT_FALSE(form->privateKeyWarning->isVisible());

    // Changes the record in memory and not the file: the sheet takes its values from the document
    // object it is given.
    document->remote->privateKey = rsa;
    EditServerWindowController again(&window);
    again.contentViewController()->setDocument(document);
    again.open();
    ServerFormViewController* filled = again.contentViewController()->serverFormVC;
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->privateKeyField->text(), rsa);
    EXPECT_TRUE(filled->privateKeyWarning->isVisible());
    EXPECT_EQ(filled->privateKeyWarning->text(), "RSA keys cannot be used here: choose an ed25519 or ECDSA key.");
    // The warning is advice and does not block: a server that already uses an RSA key can still be
    // edited and saved.
    EXPECT_TRUE(again.saveButton()->isEnabled());

    // There is no wait between setting the text and the check, so the warning has to follow the
    // field at once, in both directions.
    filled->privateKeyField->setText(ed25519);
    EXPECT_FALSE(filled->privateKeyWarning->isVisible());
    filled->privateKeyField->setText(rsa);
    EXPECT_TRUE(filled->privateKeyWarning->isVisible());
    QDir(folder).removeRecursively();
}

TEST_F(EditSheetTest, SaveWritesTheRenameAndPortIntoTheSameFile)
{
    const QString path = document->filePath();
    int saved = 0;
    sheet->saveNewDocument = [&](std::shared_ptr<Remote> r) {
        // Comparing shared pointers compares addresses: the callback must get the document's own
        // record, not an equal copy.
        EXPECT_EQ(r, document->remote);
        ++saved;
    };
    form->serverNameField->setText(name + "-renamed");
    form->sshPortField->setText("2022");
    form->passwordField->setText("new password");
    sheet->saveButton()->click();
    ASSERT_EQ(ended, EditServerWindowController::kSaved);
    EXPECT_EQ(saved, 1);

    // Read back from disk, because the record in memory would show the new values even if the file
    // had not been written.
    auto reread = ServerDocument::fromFile(path);
    ASSERT_TRUE(reread);
    const Remote& remote = *reread.value()->remote;
    EXPECT_EQ(remote.remoteName, name + "-renamed");
    EXPECT_EQ(remote.sshPort, 2022);
    // This field is an account name built from the server's name, so it has to move with the
    // rename; otherwise the record would go on pointing at the old name's secret.
    EXPECT_EQ(remote.password, Remote::passwordAccount(name + "-renamed"));
    EXPECT_EQ(remote.keyPassphrase, Remote::keyPhraseAccount(name + "-renamed"));
    // Left as they were: the access key's account, the platform, the protocol.
    EXPECT_EQ(remote.accessKey, Remote::accessKeyAccount(name));
    EXPECT_EQ(remote.architecture, "amd64");
    EXPECT_EQ(remote.connectionProtocol, ConnectionProtocol::privateKey);
    // The secret belongs in the keychain, and the server file may carry just the account name.
    EXPECT_FALSE(fileBytes(path).contains("new password"));
    EXPECT_EQ(KeychainStore::get(Remote::passwordAccount(name + "-renamed")), "new password");
    // The passphrase was not edited, yet it must be stored under the new account too, since the
    // record now points there.
    EXPECT_EQ(KeychainStore::get(Remote::keyPhraseAccount(name + "-renamed")), "old phrase");
    // The rename changes the name inside the file and not the file's own name, so a second file
    // must not appear.
    EXPECT_FALSE(QFile::exists(DataFolders::servers() + "/" + name + "-renamed"));
}

TEST_F(EditSheetTest, AnEmptyOrUnreadablePortIsSavedAs22)
{
    // "2022x" shows that a number with trailing text is rejected as a whole: it gives 22, not
    // 2022.
    for (const char* text : {"", "twenty", "2022x"}) {
        // Set to neither 22 nor a typed value, so the 22 saved in the previous round cannot pass
        // for this round's result.
        document->remote->sshPort = 5;
        form->sshPortField->setText(text);
        ended.reset();
        sheet->saveButton()->click();
        EXPECT_EQ(ended, EditServerWindowController::kSaved) << text;
        EXPECT_EQ(document->remote->sshPort, 22) << text;
        // A completed save closes the sheet, so it is opened again for the next text.
        sheet->open();
    }
}

TEST_F(EditSheetTest, CancelChangesNothing)
{
    const QByteArray bytes = fileBytes(document->filePath());
    form->serverNameField->setText("changed");
    form->sshPortField->setText("2200");
    form->passwordField->setText("changed password");
    sheet->cancelButton()->click();
    ASSERT_EQ(ended, EditServerWindowController::kCancelled);
    EXPECT_EQ(document->remote->remoteName, name);
    EXPECT_EQ(document->remote->sshPort, 22);
    EXPECT_EQ(fileBytes(document->filePath()), bytes);
    EXPECT_EQ(KeychainStore::get(Remote::passwordAccount(name)), "old password");
    // Looks under the name that was typed, in case the sheet stored secrets before it was
    // cancelled.
    EXPECT_EQ(KeychainStore::get(Remote::passwordAccount("changed")), std::nullopt);
}

TEST_F(EditSheetTest, AFailedSaveKeepsTheSheetOpenAndTheServerAsItWas)
{
    // The file's folder is gone: the save cannot be written.
    document->setFilePath(DataFolders::servers() + "/missing-folder/" + name);
    form->serverNameField->setText(name + "-renamed");
    form->sshPortField->setText("2022");
    form->passwordField->setText("new password");
    sheet->saveButton()->click();
    EXPECT_FALSE(ended.has_value());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(errorText().startsWith("The server could not be saved")) << errorText().toStdString();
    // The record in memory must be back to its old values as well, or the open document would
    // disagree with its file.
    EXPECT_EQ(document->remote->remoteName, name);
    EXPECT_EQ(document->remote->sshPort, 22);
    EXPECT_EQ(document->remote->password, Remote::passwordAccount(name));
    EXPECT_EQ(KeychainStore::get(Remote::passwordAccount(name)), "old password");
    // The new name's item must not outlive the failed save: no server record would refer to it.
    EXPECT_EQ(KeychainStore::get(Remote::passwordAccount(name + "-renamed")), std::nullopt);

    // Once the file can be written again, the same Save goes through.
    document->setFilePath(DataFolders::servers() + "/" + name);
    // Nothing is typed again here: the failed attempt must have left the edited values in the
    // fields, and the rename below comes from them.
    sheet->saveButton()->click();
    EXPECT_EQ(ended, EditServerWindowController::kSaved);
    EXPECT_EQ(document->remote->remoteName, name + "-renamed");
}

// A server file in a folder that can be swapped for a plain file under the sheet, so that its
// save fails also for root (whom a read-only folder does not stop), while the file itself stays
// where it is: the folder is reached through a link, and the link is what gets swapped.
class UnwritableFolder {
public:
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    UnwritableFolder()
    {
        EXPECT_TRUE(m_root.isValid());
        EXPECT_TRUE(QDir().mkpath(real()));
        EXPECT_TRUE(QFile::link(real(), folder()));
    }
    // The path given to the document. It is a link to real(), or a plain file while the folder is
    // broken.
    QString folder() const { return m_root.path() + "/servers"; }
    QString real() const { return m_root.path() + "/servers-real"; }
    // With a plain file in the middle of the path, opening anything below folder() fails because
    // that part is no directory, whoever asks. Removing the link leaves real() and its contents
    // alone.
    void breakIt()
    {
        ASSERT_TRUE(QFile::remove(folder()));
        QFile plain(folder());
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    // Undoes breakIt(): the plain file goes and the link comes back, so the same document path
    // reaches the same file again.
    void mend()
    {
        ASSERT_TRUE(QFile::remove(folder()));
        ASSERT_TRUE(QFile::link(real(), folder()));
    }

private:
    QTemporaryDir m_root;
};

TEST_F(EditSheetTest, ASaveThatCannotWriteTheFileLeavesTheKeychainAndTheFileAsTheyWere)
{
    UnwritableFolder box;
    // The file is read through the real folder, a path that does not depend on the link being
    // swapped.
    const QString file = box.real() + "/" + name;
    // Moved there, so that no other file carries its name.
    ASSERT_TRUE(QFile::rename(document->filePath(), file));
    document->setFilePath(box.folder() + "/" + name);
    const QByteArray bytes = fileBytes(file);
    // Guards the comparisons below, since fileBytes also returns nothing for a file it cannot
    // open.
    ASSERT_FALSE(bytes.isEmpty());
    const QStringList names = {name, name + "-renamed"};
    const auto before = items(names);
    ASSERT_EQ(before.value(Remote::passwordAccount(name)), "old password");
    // The two starting points matter: undoing the save means putting back an old value for one
    // name and removing a new item for the other.
    ASSERT_EQ(before.value(Remote::passwordAccount(name + "-renamed")), std::nullopt);

    // A rename writes items that were not there; keeping the name overwrites items that were.
    for (const QString& newName : names) {
        SCOPED_TRACE(newName.toStdString());
        // All four fields are set in each round, so that both rounds try to save the same changes
        // and differ in the name alone.
        form->serverNameField->setText(newName);
        form->sshPortField->setText("2022");
        form->keyPassphraseField->setText("new phrase");
        form->passwordField->setText("new password");
        // Broken just for the click and mended before the checks, so that the checks and the next
        // round start from a working folder.
        box.breakIt();
        sheet->saveButton()->click();
        box.mend();
        EXPECT_FALSE(ended.has_value());
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(errorText().startsWith("The server could not be saved")) << errorText().toStdString();
        EXPECT_EQ(fileBytes(file), bytes);
        // Covers both names at once: "old phrase" and "old password" are back, and the new name
        // still has no items.
        EXPECT_EQ(items(names), before);
        EXPECT_EQ(document->remote->remoteName, name);
        EXPECT_EQ(document->remote->password, Remote::passwordAccount(name));
        EXPECT_EQ(document->remote->sshPort, 22);
    }

    // With the folder back, the same Save goes through.
    form->serverNameField->setText(name + "-renamed");
    sheet->saveButton()->click();
    ASSERT_EQ(ended, EditServerWindowController::kSaved);
    // Reads the name out of the file on disk, through the real path.
    EXPECT_EQ(ServerDocument::serverName(file), name + "-renamed");
    EXPECT_EQ(KeychainStore::get(Remote::passwordAccount(name + "-renamed")), "new password");
    EXPECT_EQ(KeychainStore::get(Remote::passwordAccount(name)), "old password") << "the old name's items stay";
}

// The same edit sheet on a keyring of the test's own, which it can lock and unlock.
class LockedKeyringEditSheetTest : public EditSheetTest {
protected:
    void SetUp() override
    {
        // Checked before the base set-up, which stores secrets and would otherwise skip the test
        // or fail with a less telling message.
        ASSERT_TRUE(keyring.ok()) << "dbus-daemon and gnome-keyring-daemon must be installed";
        EditSheetTest::SetUp();
    }
    PrivateKeyring keyring; // made before SetUp first reaches the keychain
};

TEST_F(LockedKeyringEditSheetTest, ARenameUnderALockedKeyringChangesNothing)
{
    const QString path = document->filePath();
    const QByteArray bytes = fileBytes(path);
    const QStringList names = {name, name + "-renamed"};
    const auto before = items(names);
    ASSERT_EQ(before.value(Remote::keyPhraseAccount(name)), "old phrase");

    form->serverNameField->setText(name + "-renamed");
    form->keyPassphraseField->setText("new phrase");
    form->passwordField->setText("new password");
    // The screen locker locks the keyring while the sheet is open.
    lockDefaultCollection();
    // With the keyring locked the new secrets cannot be stored, so the save has to stop there and
    // leave the file and the record alone.
    sheet->saveButton()->click();
    EXPECT_FALSE(ended.has_value());
    EXPECT_TRUE(sheet->isVisible());
    // The keychain's own message and not the one for a file that cannot be written, which tells
    // the two failures apart.
    EXPECT_EQ(errorText(), NewServerWindowController::kKeychainFailed);
    EXPECT_EQ(fileBytes(path), bytes) << "the file must not name items that hold nothing";
    EXPECT_EQ(document->remote->remoteName, name);
    EXPECT_EQ(document->remote->keyPassphrase, Remote::keyPhraseAccount(name));

    unlockDefaultCollection();
    // Unlocking may take effect with a delay, so the test polls until a known item can be read.
    // Comparing snapshots sooner could find items missing just because they were still locked.
    ASSERT_TRUE(spinUntil([&] { return KeychainStore::get(Remote::keyPhraseAccount(name)).has_value(); }))
        << "the keyring did not unlock";
    EXPECT_EQ(items(names), before);

    // Unlocked, the same Save goes through.
    sheet->saveButton()->click();
    // The typed name and secrets have stayed in the sheet through the failure, so a second click
    // is enough.
    ASSERT_EQ(ended, EditServerWindowController::kSaved);
    EXPECT_EQ(ServerDocument::serverName(path), name + "-renamed");
    EXPECT_EQ(KeychainStore::get(Remote::keyPhraseAccount(name + "-renamed")), "new phrase");
}

TEST_F(EditSheetTest, ARenameOntoAnotherServersNameIsRefused)
{
    const QString other = name + "-other";
    saveServer(other, other);
    const QByteArray bytes = fileBytes(document->filePath());
    // The second name would lead out of the servers folder if it were used as part of a path, so
    // it is refused for its form and not for a clash.
    for (const QString& target : {other, QStringLiteral("../escape")}) {
        form->serverNameField->setText(target);
        sheet->saveButton()->click();
        EXPECT_FALSE(ended.has_value());
        EXPECT_EQ(errorText(), target == other ? ServerNames::kTaken : ServerNames::kNotAFileName);
        EXPECT_EQ(fileBytes(document->filePath()), bytes);
        // Neither target had a password item before, so finding one would mean the sheet wrote to
        // the keychain ahead of its name check.
        EXPECT_EQ(KeychainStore::get(Remote::passwordAccount(target)), std::nullopt);
    }
    // Keeping its own name is no clash with itself.
    form->serverNameField->setText(name);
    sheet->saveButton()->click();
    EXPECT_EQ(ended, EditServerWindowController::kSaved);
}

} // namespace
