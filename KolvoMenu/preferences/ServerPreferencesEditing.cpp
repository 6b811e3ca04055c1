// The Servers pane's changes to the list: adding a server through the add-server sheet and its
// installer page, editing one through the edit-server sheet, and removing one.
#include "preferences/ServerPreferencesViewController.h"

#include "menu/Notifications.h"
#include "menu/RemoteManager.h"
#include "model/Remote.h"
#include "model/ServerDocument.h"
#include "platform/KeychainStore.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "preferences/Alert.h"
#include "preferences/ServerListModel.h"

#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTableView>

namespace kolvo {

void ServerPreferencesViewController::addNewServer() {}

void ServerPreferencesViewController::editServer() {}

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

// The keychain accounts of a server: those its record names (after a rename they still carry
// the old name) and those of its current name.
QStringList keychainAccountsOf(const Remote& remote)
{
    QStringList accounts;
    for (const std::optional<QString>& named : {remote.password, remote.accessKey, remote.keyPassphrase}) {
        if (named && !named->isEmpty() && !accounts.contains(*named))
            accounts << *named;
    }
    for (const QString& current : {Remote::passwordAccount(remote.remoteName), Remote::accessKeyAccount(remote.remoteName),
                                   Remote::keyPhraseAccount(remote.remoteName)}) {
        if (!accounts.contains(current))
            accounts << current;
    }
    return accounts;
}

// Whether another listed server's record names the account (its secrets are not this one's to
// delete).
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
