// The Servers pane's changes to the list: adding a server through the add-server sheet and its
// installer page, editing one through the edit-server sheet, and removing one.
#include "menu/Notifications.h"
#include "menu/RemoteManager.h"
#include "model/Remote.h"
#include "model/ServerDocument.h"
#include "platform/DataFolders.h"
#include "platform/Dispatch.h"
#include "platform/KeychainStore.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "preferences/Alert.h"
#include "preferences/ServerListModel.h"
#include "preferences/ServerPreferencesViewController.h"
#include "setup/EditServerViewController.h"
#include "setup/EditServerWindowController.h"
#include "setup/KolvodInstallerViewController.h"
#include "setup/NewServerViewController.h"
#include "setup/NewServerWindowController.h"
#include "setup/ServerNames.h"
#include "setup/ServersStoryboard.h"

#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTableView>

namespace kolvo {

void ServerPreferencesViewController::addNewServer()
{
    // One add sheet at a time; a second request shows the one that is open.
    if (newServerWindowController) {
        newServerWindowController->raise();
        return;
    }
    auto* sheet = qobject_cast<NewServerWindowController*>(
        ServersStoryboard::instantiateController(ServersStoryboard::kNewServerWindowController, window()));
    if (!sheet)
        return;
    newServerWindowController = sheet;
    QPointer<ServerPreferencesViewController> self(this);
    sheet->connectionInfoProvided = [self](std::shared_ptr<Remote> remote) {
        // After the sheet's own work for this step has finished.
        dispatch::main(self, [self, remote] {
            if (self)
                self->showInstaller(remote);
        });
    };
    sheet->kolvoInstallationCompleted = [self](std::shared_ptr<Remote> remote) {
        if (self)
            self->saveNewServer(remote);
    };
    connect(sheet, &QDialog::finished, this, [this](int code) { newServerSheetDidEnd(code); });
    sheet->open();
}

void ServerPreferencesViewController::showInstaller(const std::shared_ptr<Remote>& remote)
{
    auto* page = qobject_cast<KolvodInstallerViewController*>(
        ServersStoryboard::instantiateController(ServersStoryboard::kKolvodInstallerViewController));
    NewServerViewController* content =
        newServerWindowController ? newServerWindowController->contentViewController() : nullptr;
    if (!page || !content) {
        delete page;
        return;
    }
    // The last addition's page, kept for its shell until now.
    if (kolvodInstallerViewController && kolvodInstallerViewController != page)
        kolvodInstallerViewController->deleteLater();
    kolvodInstallerViewController = page;
    content->showPage(page);
    page->setRemote(remote);
}

void ServerPreferencesViewController::saveNewServer(const std::shared_ptr<Remote>& remote)
{
    if (!remote || !newServerWindowController)
        return;
    const std::optional<QString> folder = RemoteManager::shared().savedServerPath();
    if (!folder) {
        log(QStringLiteral("Saved server path is missing!"));
        newServerWindowController->showError(
            QStringLiteral("Kolvo cannot create its servers folder %1. Check that you can write there, then press "
                           "Next again.")
                .arg(DataFolders::servers()));
        return;
    }
    // The name was free when the form was checked; a file may have appeared since.
    if (const std::optional<QString> refused = ServerNames::refusal(remote->remoteName)) {
        newServerWindowController->showError(*refused);
        return;
    }
    auto document = std::make_shared<ServerDocument>();
    document->remote = remote;
    if (const Result<void> saved = document->saveIn(*folder); !saved) {
        log(QStringLiteral("The new server %1 could not be saved: %2").arg(remote->remoteName, saved.error().message));
        newServerWindowController->showError(QStringLiteral("The server could not be saved: ") + saved.error().message);
        return;
    }
    newServerDidSave(document);
}

void ServerPreferencesViewController::newServerDidSave(const std::shared_ptr<ServerDocument>& document)
{
    if (!newServerWindowController) {
        log(QStringLiteral("Window not found; can't dismiss new server window."));
        return;
    }
    newServer = document;
    // The new server joins the end of the user's own order, which is kept as it stands.
    std::optional<QStringList> order = RemoteManager::getServerOrder();
    if (!order) {
        order.emplace();
        for (const auto& listed : RemoteManager::shared().documents()) {
            if (!listed->filePath().isEmpty())
                order->append(listed->filePath());
        }
    }
    if (!order->contains(document->filePath()))
        order->append(document->filePath());
    RemoteManager::saveServerOrder(order);
    newServerWindowController->done(NewServerWindowController::kSaved);
}

void ServerPreferencesViewController::newServerSheetDidEnd(int returnCode)
{
    if (returnCode == NewServerWindowController::kSaved) {
        reloadData();
        NotificationCenter::defaultCenter().post(kDidChangeServers, {{kNewServerKey, QString()}});
        newServer.reset();
        updateEmptyState();
    }
    // The sheet goes, but not its installer page: Next may come while the install script
    // still runs in the page's shell. The pane keeps the page, hidden, until the next addition
    // replaces it.
    if (kolvodInstallerViewController && newServerWindowController &&
        newServerWindowController->isAncestorOf(kolvodInstallerViewController)) {
        kolvodInstallerViewController->hide();
        kolvodInstallerViewController->setParent(this);
    }
    if (newServerWindowController)
        newServerWindowController->deleteLater();
    newServerWindowController = nullptr;
}

void ServerPreferencesViewController::editServer()
{
    if (!selectedDocument || editServerWindowController)
        return;
    auto* sheet = qobject_cast<EditServerWindowController*>(
        ServersStoryboard::instantiateController(ServersStoryboard::kEditServerWindowController, window()));
    if (!sheet)
        return;
    if (!sheet->contentViewController()) {
        sheet->deleteLater();
        return;
    }
    editServerWindowController = sheet;
    // The very document the detail polls: the sheet edits it in place.
    sheet->contentViewController()->setDocument(selectedDocument);
    connect(sheet, &QDialog::finished, this, [this](int code) { editServerSheetDidEnd(code); });
    sheet->open();
}

void ServerPreferencesViewController::editServerSheetDidEnd(int returnCode)
{
    if (returnCode == EditServerWindowController::kSaved) {
        reloadData();
        NotificationCenter::defaultCenter().post(kDidChangeServers, {{kUpdateServerKey, QString()}});
    }
    if (editServerWindowController)
        editServerWindowController->deleteLater();
    editServerWindowController = nullptr;
}

void ServerPreferencesViewController::removeServer()
{
    if (!selectedDocument || !selectedDocument->remote)
        return;
    const std::shared_ptr<ServerDocument> document = selectedDocument;
    QPointer<ServerPreferencesViewController> self(this);
    Alert::beginSheet(window(), QMessageBox::Warning, QStringLiteral("Delete server?"),
                      QStringLiteral("This will permanently remove ") + document->remote->remoteName +
                          QStringLiteral(" from Kolvo."),
                      {QStringLiteral("OK"), QStringLiteral("Cancel")}, [self, document](int response) {
                          if (!self || response != Alert::kFirstButton)
                              return;
                          self->deleteServer(document);
                          self->updateEmptyState();
                      });
}

namespace {

const QString kAccountPrefixes[] = {Remote::kPasswordPrefix, Remote::kAccessKeyPrefix, Remote::kKeyPhrasePrefix};

// The keychain accounts of a server: those its record names, and the three of every name the
// server has carried that the record shows (after a rename the record keeps the access key
// under the old name, while the edit sheet moved the password and pass-phrase to the new one,
// leaving the old ones behind), its current name included.
QStringList keychainAccountsOf(const Remote& remote)
{
    QStringList accounts;
    QStringList names{remote.remoteName};
    for (const std::optional<QString>& named : {remote.password, remote.accessKey, remote.keyPassphrase}) {
        if (!named || named->isEmpty())
            continue;
        if (!accounts.contains(*named))
            accounts << *named;
        for (const QString& prefix : kAccountPrefixes) {
            if (named->startsWith(prefix) && !names.contains(named->mid(prefix.size())))
                names << named->mid(prefix.size());
        }
    }
    for (const QString& name : names) {
        for (const QString& prefix : kAccountPrefixes) {
            if (!accounts.contains(prefix + name))
                accounts << prefix + name;
        }
    }
    return accounts;
}

// Whether another listed server holds the account, by its record or by its name: those
// secrets are not this server's to delete.
bool anotherServerUses(const QString& account, const ServerDocument& removed)
{
    for (const auto& document : RemoteManager::shared().documents()) {
        if (document.get() == &removed || !document->remote)
            continue;
        const Remote& other = *document->remote;
        for (const std::optional<QString>& named : {other.password, other.accessKey, other.keyPassphrase}) {
            if (named == account)
                return true;
        }
        for (const QString& prefix : kAccountPrefixes) {
            if (account == prefix + other.remoteName)
                return true;
        }
    }
    return false;
}

} // namespace

bool ServerPreferencesViewController::deleteServer(const std::shared_ptr<ServerDocument>& document)
{
    if (!document || document->filePath().isEmpty() || !document->remote)
        return false;
    const std::shared_ptr<Remote> remote = document->remote;
    const QString name = remote->remoteName;
    const QString path = document->filePath();

    // The tunnel first: its ssh would otherwise outlive the server's record.
    remote->closeTunnel();

    for (const QString& account : keychainAccountsOf(*remote)) {
        if (anotherServerUses(account, *document))
            continue;
        // An item that is already absent counts as removed.
        if (!KeychainStore::remove(account)) {
            showRemovalFailure(name, QStringLiteral("Its secret \"%1\" could not be deleted from the keychain. Unlock "
                                                    "the keychain and remove the server again; nothing else was "
                                                    "removed.")
                                         .arg(account));
            return false;
        }
    }

    QFile file(path);
    if (file.exists() && !file.remove()) {
        showRemovalFailure(name, QStringLiteral("Its file %1 could not be deleted (%2). Its secrets are already gone "
                                                "from the keychain; delete the file by hand or remove the server "
                                                "again.")
                                     .arg(path, file.errorString()));
        return false;
    }
    // Reading the order refreshes the shared list, which loses the server now that its file is
    // gone.
    (void)RemoteManager::getServerOrder();

    // Nothing may edit or poll the removed server any more.
    selectedDocument.reset();
    m_selectedPath.clear();
    m_reloading = true;
    tableView->selectionModel()->clearSelection();
    m_model->reload();
    m_reloading = false;
    NotificationCenter::defaultCenter().post(kDidChangeServers, {{kDeleteServerKey, QString()}});
    clearDetail();
    return true;
}

void ServerPreferencesViewController::showRemovalFailure(const QString& name, const QString& why)
{
    log(QStringLiteral("Removing server %1 stopped: %2").arg(name, why));
    Alert::beginSheet(window(), QMessageBox::Warning, QStringLiteral("%1 could not be removed.").arg(name), why,
                      {QStringLiteral("OK")});
}

} // namespace kolvo
