/*
 * Runs the edit dialog and carries out its Save. The content controller supplies thisDocument when
 * it appears; Save then checks the name, copies the form into the shared record, writes the file,
 * stores the secrets and only then closes with kSaved. A step that fails shows its message and
 * leaves the dialog open for another try.
 */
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

    // Taken after the name check and before the first assignment, so it holds the values the
    // record had before this Save.
    const Edited before = Edited::of(remote);
    remote.remoteName = name;
    remote.remoteAddress = form->serverAddressField->text();
    remote.userName = form->usernameField->text();
    remote.sshPort = ServerFormViewController::portFromText(form->sshPortField->text());
    remote.privateKey = form->privateKeyField->text();
    // The record keeps account names, not the secrets themselves. Both are derived from the name
    // in the form, so a rename also changes where the secrets are looked up.
    remote.keyPassphrase = Remote::keyPhraseAccount(name);
    remote.password = Remote::passwordAccount(name);

    // The file first: when it cannot be written the record goes back to what the file holds and
    // no keychain item has been touched.
    if (const Result<void> saved = thisDocument->save(); !saved) {
        before.applyTo(remote);
        m_content->showError("The server could not be saved: " + saved.error().message);
        return;
    }
    // The password is tried only if the pass-phrase was stored. The record and file already hold
    // the new values here, and the open sheet lets the user press Save to repeat the whole
    // sequence.
    const bool stored = KeychainStore::set(*remote.keyPassphrase, form->keyPassphraseField->text()) &&
                        KeychainStore::set(*remote.password, form->passwordField->text());
    if (!stored) {
        m_content->showError(QStringLiteral("The keychain cannot store this server's secrets. Unlock it and try "
                                            "again."));
        return;
    }
    // Called before done(), so the receiver has the edited record before the finished signal goes
    // out.
    if (saveNewDocument)
        saveNewDocument(thisDocument->remote);
    done(kSaved);
}

} // namespace kolvo
