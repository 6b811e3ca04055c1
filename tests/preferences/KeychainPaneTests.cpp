// The Options pane's newsletter sign-up against a local TLS stand-in (certificate trusted by
// this process only, API key in the real keychain), and removing a server: every keychain item
// it holds, its file, its selection; a step that fails is shown and stops the removal.
#include "connection/KolvoLocalProcess.h"
#include "model/Remote.h"
#include "model/ServerDocument.h"
#include "platform/KeychainStore.h"
#include "preferences/OptionsPreferencesViewController.h"
#include "preferences/PreferencesFixture.h"
#include "preferences/ServerListModel.h"
#include "preferences/ServerPreferencesViewController.h"
#include "setup/EditServerViewController.h"
#include "setup/EditServerWindowController.h"
#include "setup/ServerFormViewController.h"
#include "support/HttpStandIn.h"
#include "support/MailingListService.h"
#include "support/PrivateKeyring.h"
#include "support/Spin.h"
#include "support/TestCertificate.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace kolvo;
using namespace kolvo::test;

namespace {

class SignUp : public PreferencesTestBase {
protected:
    void SetUp() override
    {
        PreferencesTestBase::SetUp();
        // The helper fills cert and service and returns the reason for a failure; an empty string
        // means the service is up. On failure the assertion ends SetUp before the pane exists,
        // which TearDown tolerates because resetting an empty pointer does nothing.
        const QString why = test::startMailingListService(cert, service, "0123456789abcdef-key");
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        pane = std::make_unique<OptionsPreferencesViewController>();
        pane->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        pane.reset();
        // The keychain outlives the fixture object, so the API key has to be taken out by hand or
        // it would still be there for the next test.
        KeychainStore::remove(AppSettings::kMailingListApiKeyAccount);
        PreferencesTestBase::TearDown();
    }
    // Spins the event loop until the result field is both visible and holds exactly this text.
    // Visibility is part of the condition because a hidden field may still carry the text of an
    // earlier sign-up.
    bool showsResult(const QString& text)
    {
        return spinUntil(
            [&] { return pane->emailResponseField->isVisible() && pane->emailResponseField->text() == text; });
    }

    std::optional<TestCertificate> cert;
    HttpStandIn service;
    std::unique_ptr<OptionsPreferencesViewController> pane;
};

} // namespace

TEST_F(SignUp, TheServicesAnswerShowsItsText)
{
    // Two kinds of failure must look the same to the user: a 400 with a JSON body and a connection
    // closed without any answer both end in kSubscriptionFailed.
    struct Case {
        HttpAnswer answer;
        QString shown;
    } cases[] = {
        {HttpAnswer::reply(200, R"({"id":"x"})"), OptionsPreferencesViewController::kSubscribed},
        {HttpAnswer::reply(400, R"({"title":"Member Exists"})"), OptionsPreferencesViewController::kSubscriptionFailed},
        {HttpAnswer::close(), OptionsPreferencesViewController::kSubscriptionFailed},
    };
    // The rounds share one pane and one service, so each also checks that the pane recovers from
    // the result before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.status);
        service.setDefaultAnswer(c.answer);
        pane->emailField->setText("ann@example.org");
        pane->subscribeButton->click();
        // Checked straight after the click, with no event loop run in between, so the answer
        // cannot have been handled yet.
        EXPECT_TRUE(pane->progressIndicator->isVisible()) << "spins while the request runs";
        // The click itself must hide the previous result. Rounds two and three expect the same
        // text, so a field left visible would let showsResult accept the old answer in round
        // three.
        EXPECT_FALSE(pane->emailResponseField->isVisible());
        EXPECT_TRUE(showsResult(c.shown)) << pane->emailResponseField->text().toStdString();
        EXPECT_FALSE(pane->progressIndicator->isVisible());
    }
    ASSERT_GE(service.requests().size(), 3); // Qt sends once more to a connection closed unanswered
    // Requests are kept in order of arrival, so the first one belongs to the 200 round.
    EXPECT_TRUE(service.requests().first().body.contains("ann@example.org"));
}

// The address field is left as the new pane shows it. The pane does no check of its own: the empty
// address travels to the service, and the refusal comes back from there.
TEST_F(SignUp, AnEmptyAddressIsSentAsItIsAndTheRefusalShown)
{
    service.setDefaultAnswer(HttpAnswer::reply(400, R"({"title":"Invalid Resource"})"));
    pane->subscribeButton->click();
    EXPECT_TRUE(showsResult(OptionsPreferencesViewController::kSubscriptionFailed));
    // An exact count works here, unlike in the test above, because a 400 is a real answer and
    // gives Qt no reason to send again.
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_TRUE(service.requests().first().body.contains(R"("email_address":"")"));
}

TEST_F(SignUp, TwoSignUpsShowOneResultEachAndTheLastStays)
{
    // Short enough for the test to wait out the silent request, yet long enough for the second
    // sign-up to be answered first.
    AppSettings::setString("httpTimeout", "1.5");
    service.setDefaultAnswer(HttpAnswer::silent());
    pane->emailField->setText("first@example.org");
    pane->subscribeButton->click();
    // The first request must have reached the service before the default answer changes; otherwise
    // it could be given the 200 meant for the second and would never time out.
    ASSERT_TRUE(service.waitForRequests(1));
    service.setDefaultAnswer(HttpAnswer::reply(200));
    pane->emailField->setText("second@example.org");
    pane->subscribeButton->click();
    EXPECT_TRUE(showsResult(OptionsPreferencesViewController::kSubscribed));
    EXPECT_TRUE(pane->progressIndicator->isVisible()) << "the first is still on its way";
    // The first one's answer never comes: its time-out arrives last and overwrites the field.
    EXPECT_TRUE(showsResult(OptionsPreferencesViewController::kSubscriptionFailed));
    // Two requests were started, so the indicator may stop only after the second result: still
    // visible after the success, hidden after the time-out.
    EXPECT_FALSE(pane->progressIndicator->isVisible());
}

namespace {

const QString kKey = QStringLiteral("6B1F2D0E-0A9C-4A7B-8E31-2F4C5D6E7F80");

// Sets up servers as a file plus keychain items, then removes them through the pane. The account
// names are built from the server's name, not its file name, so two files with the same server
// name point at the same items; the tests on renamed servers rest on this.
class Removal : public PreferencesTestBase {
protected:
    void SetUp() override
    {
        PreferencesTestBase::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no secret is stored when
        // there is no session bus.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under scripts/test-env";
    }

    // A server as the add sheet leaves it, with its three items under its name.
    void addServer(const QString& file, const QString& name)
    {
        // The file holds the names of the keychain accounts; the secrets themselves go into the
        // keychain below.
        writeServerFile(file, name,
                        {{"accessKey", Remote::accessKeyAccount(name)},
                         {"password", Remote::passwordAccount(name)},
                         {"keyPassphrase", Remote::keyPhraseAccount(name)}});
        for (const QString& account :
             {Remote::accessKeyAccount(name), Remote::passwordAccount(name), Remote::keyPhraseAccount(name)})
            ASSERT_TRUE(KeychainStore::set(account, "secret of " + name));
    }

    static std::unique_ptr<ServerPreferencesViewController> shownPane()
    {
        // The test:: qualifier is needed: inside this class the plain name finds this member
        // function, which hides the template of the same name.
        return test::shownPane<ServerPreferencesViewController>({800, 560});
    }

    // Needs a selected server. removeServer returns with its question still open, so the alert can
    // be examined first and then answered by the label of a button. An alert raised by the removal
    // itself is left for the caller.
    static void confirmRemoval(ServerPreferencesViewController& pane, const QString& answer = "OK")
    {
        pane.removeServer();
        QMessageBox* alert = alertOn(pane.window());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "Delete server?");
        // The name has to be read before the answer is given, because a successful removal clears
        // selectedDocument.
        EXPECT_EQ(alert->informativeText(),
                  "This will permanently remove " + pane.selectedDocument->remote->remoteName + " from Kolvo.");
        ASSERT_EQ(alert->buttons().size(), 2);
        answerAlert(alert, answer);
    }

    // Tells only whether an item exists, not what it holds.
    static bool hasItem(const QString& account) { return KeychainStore::get(account).has_value(); }
};

} // namespace

TEST_F(Removal, OkRemovesEveryItemTheFileTheRowAndTheSelection)
{
    addServer("a", "alpha");
    addServer("b", "bravo");
    // The saved order decides the rows: file "a" is row 0, which the selection below relies on.
    RemoteManager::saveServerOrder(QStringList{serverPath("a"), serverPath("b")});
    auto pane = shownPane();
    pane->tableView->selectRow(0);
    ASSERT_TRUE(pane->selectedDocument);
    ServerChanges changes;

    // Cancel comes first on the same selection, so the checks after it show that asking alone
    // changes nothing and that the server can still be removed afterwards.
    confirmRemoval(*pane, "Cancel");
    EXPECT_TRUE(QFile::exists(serverPath("a")));
    EXPECT_TRUE(hasItem(Remote::accessKeyAccount("alpha")));
    EXPECT_TRUE(changes.posted().isEmpty());
    EXPECT_EQ(pane->selectedRow(), 0);

    confirmRemoval(*pane);
    EXPECT_FALSE(QFile::exists(serverPath("a")));
    for (const QString& account :
         {Remote::accessKeyAccount("alpha"), Remote::passwordAccount("alpha"), Remote::keyPhraseAccount("alpha")})
        EXPECT_FALSE(hasItem(account)) << account.toStdString();
    for (const QString& account :
         {Remote::accessKeyAccount("bravo"), Remote::passwordAccount("bravo"), Remote::keyPhraseAccount("bravo")})
        EXPECT_TRUE(hasItem(account)) << "the other server keeps " << account.toStdString();
    // One removal posts one change, although three keychain items and a file went.
    EXPECT_EQ(changes.posted(), QStringList{"deleteServer"});
    EXPECT_EQ(pane->model()->rowCount(), 1);
    EXPECT_EQ(pane->model()->index(0, 0).data().toString(), "bravo");
    // "bravo" has moved up to row 0, but the selection must not pass to it: the next click on
    // Remove would otherwise aim at a server the user never chose.
    EXPECT_EQ(pane->selectedRow(), -1);
    EXPECT_EQ(pane->selectedDocument, nullptr) << "a later Edit cannot write the file back";
    EXPECT_TRUE(pane->emptyView->isVisible());
    EXPECT_FALSE(pane->versionTimer->isActive());

    // Nothing selected: Remove does nothing at all.
    pane->removeServer();
    EXPECT_EQ(alertOn(pane->window()), nullptr);
    pane->editServer();
    EXPECT_EQ(pane->editServerWindowController, nullptr);
    EXPECT_TRUE(QFile::exists(serverPath("b")));
}

TEST_F(Removal, ARenamedServerLosesTheItemsOfItsOldAndItsNewName)
{
    // Added as "alpha", renamed to "omega" by the edit sheet: the access key stays under the
    // old name, the password and pass-phrase moved to the new one, the old ones stayed behind.
    addServer("a", "alpha");
    // Overwrites file "a" under the new name while the items stored for "alpha" stay in the
    // keychain, which gives the mix of old and new accounts described above.
    writeServerFile("a", "omega",
                    {{"accessKey", Remote::accessKeyAccount("alpha")},
                     {"password", Remote::passwordAccount("omega")},
                     {"keyPassphrase", Remote::keyPhraseAccount("omega")}});
    ASSERT_TRUE(KeychainStore::set(Remote::passwordAccount("omega"), "new"));
    ASSERT_TRUE(KeychainStore::set(Remote::keyPhraseAccount("omega"), "new"));
    // A server now called "alpha" owns that name's items: they stay.
    addServer("c", "alpha");
    RemoteManager::saveServerOrder(QStringList{serverPath("a"), serverPath("c")});
    auto pane = shownPane();
    pane->tableView->selectRow(0);
    ASSERT_EQ(pane->selectedDocument->remote->remoteName, "omega");

    // Without the other "alpha", every item of both names goes.
    ASSERT_TRUE(QFile::remove(serverPath("c")));
    // The pane was built while "c" was still listed, so the removal has to go by the servers that
    // exist now. With "c" gone nobody else owns the "alpha" items, and they go too.
    confirmRemoval(*pane);
    // Two names with three accounts each make six checks. Five of the items were stored by this
    // test; "omega" never had an access key of its own.
    for (const QString& name : {QStringLiteral("alpha"), QStringLiteral("omega")})
        for (const QString& account :
             {Remote::accessKeyAccount(name), Remote::passwordAccount(name), Remote::keyPhraseAccount(name)})
            EXPECT_FALSE(hasItem(account)) << account.toStdString();
    EXPECT_FALSE(QFile::exists(serverPath("a")));
}

TEST_F(Removal, AnotherServersItemsAreNeverTakenWithIt)
{
    // "omega" was "alpha" once; a new "alpha" has been added since.
    writeServerFile("a", "omega", {{"accessKey", Remote::accessKeyAccount("alpha")}});
    // Both files now name the same access key account, and "c" also holds the password and
    // pass-phrase accounts of "alpha".
    addServer("c", "alpha");
    RemoteManager::saveServerOrder(QStringList{serverPath("a"), serverPath("c")});
    auto pane = shownPane();
    pane->tableView->selectRow(0);
    confirmRemoval(*pane);
    EXPECT_FALSE(QFile::exists(serverPath("a")));
    // The access key is the telling case: the removed file named it itself, yet it must survive
    // because "c" still uses it.
    for (const QString& account :
         {Remote::accessKeyAccount("alpha"), Remote::passwordAccount("alpha"), Remote::keyPhraseAccount("alpha")})
        EXPECT_TRUE(hasItem(account)) << account.toStdString();
}

TEST_F(Removal, AFileThatCannotBeDeletedIsShownAndTheServerStaysListed)
{
    addServer("a", "alpha");
    RemoteManager::saveServerOrder(QStringList{serverPath("a")});
    auto pane = shownPane();
    pane->tableView->selectRow(0);
    const auto document = pane->selectedDocument;
    ASSERT_TRUE(document);
    // Something no unlink removes (not even root's) stands where the file was.
    ASSERT_TRUE(QFile::remove(serverPath("a")));
    ASSERT_TRUE(QDir().mkpath(serverPath("a") + "/kept"));
    ServerChanges changes;

    // Called directly, without the question, so that the return value can be checked. The failure
    // alert is still open when the call returns.
    EXPECT_FALSE(pane->deleteServer(document));
    QMessageBox* alert = alertOn(pane->window());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "alpha could not be removed.");
    EXPECT_TRUE(alert->informativeText().contains(serverPath("a"))) << alert->informativeText().toStdString();
    // No change is posted for a failed removal, so listeners are not told that a server has gone
    // which is still there.
    EXPECT_TRUE(changes.posted().isEmpty());
    EXPECT_EQ(pane->selectedDocument, document) << "still selected, so the user can try again";
    answerAlert(alert, "OK");
}

TEST_F(Removal, AKeychainThatRefusesIsShownAndNothingElseIsRemoved)
{
    // Created before addServer, so the secrets land in this keyring and locking it later leaves
    // the session's usual one alone.
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.ok()) << "dbus-daemon and gnome-keyring-daemon must be installed";
    addServer("a", "alpha");
    RemoteManager::saveServerOrder(QStringList{serverPath("a")});
    auto pane = shownPane();
    pane->tableView->selectRow(0);
    ServerChanges changes;
    // The keyring is locked under the program (the screen locker did it, say).
    lockDefaultCollection();

    // Answers only the question; the alert fetched next is a second one, raised by the failed
    // removal.
    confirmRemoval(*pane);
    QMessageBox* alert = alertOn(pane->window());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "alpha could not be removed.");
    EXPECT_TRUE(alert->informativeText().contains("keychain")) << alert->informativeText().toStdString();
    EXPECT_TRUE(QFile::exists(serverPath("a"))) << "the file stays when a secret could not go";
    EXPECT_TRUE(changes.posted().isEmpty());
    EXPECT_EQ(pane->model()->rowCount(), 1);
    EXPECT_TRUE(pane->selectedDocument);
}

// The edit sheet stores the secrets under the name in its form: the same real keychain.
class EditServer : public Removal {};

// Opens the sheet twice on the same server, first to cancel and then to save, so that the single
// posted change can only come from the save.
TEST_F(EditServer, SavingInPlaceReloadsTheRowAndPostsOnlyOnSave)
{
    addServer("a", "alpha");
    RemoteManager::saveServerOrder(QStringList{serverPath("a")});
    auto pane = shownPane();
    pane->editServer();
    EXPECT_EQ(pane->editServerWindowController, nullptr) << "nothing selected, no sheet";
    pane->tableView->selectRow(0);
    // Kept to compare identity: the sheet must edit this very object, and the pane must still hold
    // it after the save.
    const auto document = pane->selectedDocument;
    ServerChanges changes;

    pane->editServer();
    EditServerWindowController* sheet = pane->editServerWindowController;
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->contentViewController()->document(), document) << "the very document the detail shows";
    sheet->reject();
    EXPECT_TRUE(changes.posted().isEmpty());
    // The pane must let go of a cancelled sheet, so that the next editServer opens a fresh one.
    EXPECT_EQ(pane->editServerWindowController, nullptr);

    pane->editServer();
    sheet = pane->editServerWindowController;
    ASSERT_NE(sheet, nullptr);
    QApplication::processEvents();
    ServerFormViewController* form = sheet->contentViewController()->serverFormVC;
    ASSERT_NE(form, nullptr);
    form->serverNameField->setText("alpha renamed");
    sheet->didTapSaveButton();
    EXPECT_EQ(sheet->result(), EditServerWindowController::kSaved);
    EXPECT_EQ(changes.posted(), QStringList{"updateServer"});
    EXPECT_EQ(pane->model()->index(0, 0).data().toString(), "alpha renamed");
    EXPECT_EQ(pane->selectedRow(), 0) << "still selected";
    EXPECT_EQ(pane->selectedDocument, document);
    // Reads the name back from the file on disk rather than from the model. The path is still that
    // of "a": renaming a server does not rename its file.
    EXPECT_EQ(ServerDocument::serverName(serverPath("a")), "alpha renamed") << "saved in place";
}
