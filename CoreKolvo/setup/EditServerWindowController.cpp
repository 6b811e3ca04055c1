#include "setup/EditServerWindowController.h"

#include "model/ServerDocument.h"
#include "platform/KeychainStore.h"
#include "setup/EditServerViewController.h"
#include "setup/ServerFormViewController.h"
#include "setup/ServerNames.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <vector>

namespace kolvo {

namespace {

// The fields the sheet writes, so a failed save can put them back.
struct Edited {
    QString remoteName;
    QString remoteAddress;
    QString userName;
    qint64 sshPort;
    QString privateKey;
    std::optional<QString> keyPassphrase;
    std::optional<QString> password;

    static Edited of(const Remote& r)
    {
        // The values are matched to the fields by position, so this list must follow the
        // declaration order. Swapping two of the strings would still compile and would restore
        // them into the wrong fields.
        return {r.remoteName, r.remoteAddress, r.userName, r.sshPort, r.privateKey, r.keyPassphrase, r.password};
    }
    void applyTo(Remote& r) const
    {
        r.remoteName = remoteName;
        r.remoteAddress = remoteAddress;
        r.userName = userName;
        r.sshPort = sshPort;
        r.privateKey = privateKey;
        r.keyPassphrase = keyPassphrase;
        r.password = password;
    }
};

// The keychain items a save has written, each with what it held before, so that a save that
// fails later can leave the keychain as it found it.
class WrittenItems {
public:
    [[nodiscard]] bool set(const QString& account, const QString& secret)
    {
        std::optional<QString> before = KeychainStore::get(account);
        if (!KeychainStore::set(account, secret))
            return false;
        m_written.push_back({account, std::move(before)});
        return true;
    }

    // The old value where there was one, no item where there was none.
    void undo()
    {
        for (auto item = m_written.rbegin(); item != m_written.rend(); ++item) {
            if (item->before)
                (void)KeychainStore::set(item->account, *item->before);
            else
                KeychainStore::remove(item->account);
        }
        m_written.clear();
    }

private:
    struct Item {
        QString account;
        std::optional<QString> before;
    };
    std::vector<Item> m_written;
};

} // namespace

EditServerWindowController::EditServerWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditServerWindowController"));
    setWindowTitle(QStringLiteral("Edit Server"));
    setWindowModality(Qt::WindowModal);
    m_content = new EditServerViewController(this);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    // ActionRole makes the box emit neither accepted nor rejected for this button, so a click on
    // Save leaves the dialog open until didTapSaveButton() calls done().
    buttons->addButton(m_save, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_content, 1);
    layout->addWidget(buttons);
    connect(m_save, &QPushButton::clicked, this, &EditServerWindowController::didTapSaveButton);
    connect(buttons, &QDialogButtonBox::rejected, this, &EditServerWindowController::reject);
}

void EditServerWindowController::reject()
{
    // Escape, the close button and the Cancel button all arrive here and share one result code.
    // done() does not call reject(), so there is no loop.
    didTapCancelButton();
}

void EditServerWindowController::didTapCancelButton()
{
    done(kCancelled);
}

void EditServerWindowController::didTapSaveButton()
{
    ServerFormViewController* form = m_content ? m_content->serverFormVC : nullptr;
    if (!form || !thisDocument || !thisDocument->remote)
        return;
    m_content->hideError();
    Remote& remote = *thisDocument->remote;
    const QString name = form->serverNameField->text();
    // A rename onto another server's name would take over its keychain items.
    if (const std::optional<QString> refused = ServerNames::refusal(name, thisDocument->filePath())) {
        m_content->showError(*refused);
        return;
    }

    // The secrets first, the file last: the saved server never names an item that was not
    // written. Items under the earlier name stay where they are, so a failed rename loses none.
    const QString phraseAccount = Remote::keyPhraseAccount(name);
    const QString passwordAccount = Remote::passwordAccount(name);
    WrittenItems written;
    if (!written.set(phraseAccount, form->keyPassphraseField->text()) ||
        !written.set(passwordAccount, form->passwordField->text())) {
        written.undo();
        m_content->showError(QStringLiteral("The keychain cannot store this server's secrets. Unlock it and try "
                                            "again."));
        return;
    }

    const Edited before = Edited::of(remote);
    remote.remoteName = name;
    remote.remoteAddress = form->serverAddressField->text();
    remote.userName = form->usernameField->text();
    remote.sshPort = ServerFormViewController::portFromText(form->sshPortField->text());
    remote.privateKey = form->privateKeyField->text();
    remote.keyPassphrase = phraseAccount;
    remote.password = passwordAccount;

    // A file that cannot be written takes back everything: the record goes back to what the file
    // holds and the keychain to what it held.
    if (const Result<void> saved = thisDocument->save(); !saved) {
        before.applyTo(remote);
        written.undo();
        m_content->showError("The server could not be saved: " + saved.error().message);
        return;
    }
    if (saveNewDocument)
        saveNewDocument(thisDocument->remote);
    done(kSaved);
}

} // namespace kolvo
