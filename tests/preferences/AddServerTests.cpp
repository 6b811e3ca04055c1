// Adding a server from the Servers pane on the offscreen platform: the add sheet, the installer
// page it hands over to, and what finishing the sheet saves. The sheet's own probe over SSH is
// the setup suites' (and the end-to-end test's): here the sheet's callbacks are called as the
// sheet calls them.
#include "model/Remote.h"
#include "preferences/PreferencesFixture.h"
#include "preferences/PreferencesWindowController.h"
#include "preferences/ServerListModel.h"
#include "preferences/ServerPreferencesViewController.h"
#include "setup/KolvodInstallerViewController.h"
#include "setup/NewServerViewController.h"
#include "setup/NewServerWindowController.h"

#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QTimer>

using namespace kolvo;
using namespace kolvo::test;

namespace {

// Gives each test its own preferences window and works on its Servers pane. openSheet() asks the
// pane for the add sheet, probed() builds the server that a successful probe would hand over, and
// savedFiles() reads back the saved order. A test opens the sheet, calls its callbacks, and then
// checks the files, the order, the posted changes and the pane's pointers.
class AddServer : public PreferencesTestBase {
protected:
    void SetUp() override
    {
        PreferencesTestBase::SetUp();
        window = std::make_unique<PreferencesWindowController>();
        window->show();
        QApplication::processEvents();
        pane = window->serverPrefsVC;
    }
    void TearDown() override
    {
        // The window goes first, the reverse of SetUp, so it does not outlive what the base class
        // prepared.
        window.reset();
        PreferencesTestBase::TearDown();
    }

    // Uses EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that
    // returns a value. The result may therefore be null, and callers assert on it before using it.
    NewServerWindowController* openSheet()
    {
        pane->addNewServer();
        NewServerWindowController* sheet = pane->newServerWindowController;
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
            EXPECT_EQ(sheet->parentWidget(), window.get()) << "a sheet on the preferences window";
        }
        return sheet;
    }

    // The secrets are not in the object: key phrase, password and access key are passed as account
    // names derived from the server's name.
    static std::shared_ptr<Remote> probed(const QString& name)
    {
        return std::make_shared<Remote>(name, "127.0.0.1", "admin", 22, TestHome::path() + "/key",
                                        Remote::keyPhraseAccount(name), Remote::passwordAccount(name),
                                        ConnectionProtocol::privateKey, QString("Debian 12"),
                                        Remote::accessKeyAccount(name), QString("amd64"), QString("Linux"));
    }

    static QStringList savedFiles()
    {
        QStringList files;
        // The order is stored as paths, and no stored order counts as an empty list. Cutting them
        // down to file names lets the tests compare plain names such as "delta".
        for (const QString& path : RemoteManager::getServerOrder().value_or(QStringList{}))
            files << QFileInfo(path).fileName();
        return files;
    }

    std::unique_ptr<PreferencesWindowController> window;
    // Borrowed from the window in SetUp, so it must not be used after TearDown has reset the
    // window.
    ServerPreferencesViewController* pane = nullptr;
};

} // namespace

TEST_F(AddServer, FinishingSavesTheServerAndAppendsItToTheUsersOwnOrder)
{
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        writeServerFile(name, name);
    // The user's own order, not the folder's.
    RemoteManager::saveServerOrder(QStringList{serverPath("c"), serverPath("a"), serverPath("b")});
    // Created after the three files and the order are in place, so that the changes it lists come
    // from adding the server.
    ServerChanges changes;
    NewServerWindowController* sheet = openSheet();
    ASSERT_TRUE(sheet);

    // The probe succeeded: the installer page takes the form's place, after the sheet's own work.
    const auto remote = probed("delta");
    sheet->connectionInfoProvided(remote);
    EXPECT_EQ(pane->kolvodInstallerViewController, nullptr) << "queued, not at once";
    // Runs the queued exchange of the pages. Until then the sheet is still inside its own callback
    // with the form in place.
    QApplication::processEvents();
    ASSERT_TRUE(pane->kolvodInstallerViewController);
    const QList<ViewController*> pages = sheet->contentViewController()->childViewControllers();
    // Exactly one page: the installer replaces the form and is not added beside it.
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first(), pane->kolvodInstallerViewController.data());
    EXPECT_EQ(pane->kolvodInstallerViewController->remote(), remote);
    EXPECT_EQ(pane->kolvodInstallerViewController->parentWidget(), sheet->contentViewController()->containerView);

    // Next on the installer page.
    sheet->kolvoInstallationCompleted(remote);
    EXPECT_EQ(sheet->result(), NewServerWindowController::kSaved);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(QFile::exists(serverPath("delta")));
    // The new server goes to the end of c, a, b. An order rebuilt from the folder's sorted names
    // would read a, b, c, delta.
    EXPECT_EQ(savedFiles(), (QStringList{"c", "a", "b", "delta"}));
    EXPECT_EQ(changes.posted(), QStringList{"newServer"});
    // The pane lets go of both the server and the sheet, so a later request starts afresh.
    EXPECT_EQ(pane->newServer, nullptr);
    EXPECT_EQ(pane->newServerWindowController, nullptr);
    EXPECT_EQ(pane->model()->rowCount(), 4);
    // Rows count from 0, so the fourth server is row 3.
    EXPECT_EQ(pane->model()->index(3, 0).data().toString(), "delta");
    EXPECT_EQ(pane->selectedRow(), -1) << "the new server is not selected";
}

TEST_F(AddServer, TheFirstServerShowsTheChooseOption)
{
    QLayout* stack = pane->emptyOptionsStackView->layout();
    // QLayout::indexOf() gives -1 for a widget that is not in the layout, so below 0 means that
    // the option is not offered while there is no server.
    EXPECT_LT(stack->indexOf(pane->chooseServerOption), 0);
    NewServerWindowController* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // Goes straight to the final callback: saving takes the server from its argument and does not
    // need the installer page to have been shown.
    sheet->kolvoInstallationCompleted(probed("first"));
    EXPECT_EQ(savedFiles(), QStringList{"first"});
    EXPECT_GE(stack->indexOf(pane->chooseServerOption), 0);
}

TEST_F(AddServer, AFailedSaveKeepsTheSheetOpenWithTheError)
{
    writeServerFile("a", "a");
    RemoteManager::saveServerOrder(QStringList{serverPath("a")});
    ServerChanges changes;
    NewServerWindowController* sheet = openSheet();
    ASSERT_TRUE(sheet);
    const auto remote = probed("delta");

    // The servers folder is not a folder any more: nothing can be written in it.
    const QString folder = DataFolders::servers();
    // A plain file in the folder's place makes writes below it fail for root as well, which taking
    // away the write permission would not do.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        // The inner block closes the file before the sheet tries to save.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    sheet->kolvoInstallationCompleted(remote);
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays open";
    // The pane still holds the same sheet, so the user can try again without entering the server a
    // second time.
    EXPECT_EQ(pane->newServerWindowController, sheet);
    QLabel* error = sheet->contentViewController()->errorLabel;
    EXPECT_TRUE(error->isVisible());
    // Only the beginning is compared, which leaves the rest of the message open.
    EXPECT_TRUE(error->text().startsWith("The server could not be saved")) << error->text().toStdString();
    EXPECT_TRUE(changes.posted().isEmpty());

    // Put right, Next again saves.
    ASSERT_TRUE(QFile::remove(folder));
    // Puts the folder back along with server a, whose file was deleted with it.
    writeServerFile("a", "a");
    sheet->kolvoInstallationCompleted(remote);
    EXPECT_FALSE(sheet->isVisible());
    // A single entry for two tries: the failed one posted nothing.
    EXPECT_EQ(changes.posted(), QStringList{"newServer"});
    EXPECT_TRUE(QFile::exists(serverPath("delta")));
}

TEST_F(AddServer, ANameTakenMeanwhileIsRefusedAndNothingIsOverwritten)
{
    // Opened before the name is taken, so a check made on opening would have found it free. The
    // refusal has to come at the moment of saving.
    NewServerWindowController* sheet = openSheet();
    ASSERT_TRUE(sheet);
    writeServerFile("delta", "delta", {{"remoteAddress", "10.0.0.9"}});
    sheet->kolvoInstallationCompleted(probed("delta"));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->contentViewController()->errorLabel->text(), "A server with this name already exists.");
    QFile kept(serverPath("delta"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("10.0.0.9")) << "the other server's file is as it was";
}

TEST_F(AddServer, CancelReloadsNothingAndPostsNothing)
{
    ServerChanges changes;
    NewServerWindowController* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // A QPointer turns null when its object is destroyed, which makes the deletion visible without
    // touching freed memory.
    QPointer<NewServerWindowController> gone(sheet);
    sheet->reject();
    EXPECT_EQ(sheet->result(), NewServerWindowController::kCancelled);
    EXPECT_TRUE(changes.posted().isEmpty());
    // The pane forgets the sheet at once, while the object itself is deleted later.
    EXPECT_EQ(pane->newServerWindowController, nullptr);
    // Deferred deletions wait for the event loop, to which this test does not return, so they are
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull()) << "the sheet is released";
    EXPECT_TRUE(QDir(DataFolders::servers()).entryList(QDir::Files).isEmpty());

    // A second request while a sheet is open shows that one.
    NewServerWindowController* first = openSheet();
    pane->addNewServer();
    EXPECT_EQ(pane->newServerWindowController, first);
}
