/*
 * Hosts the server form inside the edit sheet and loads it from the document's record. The
 * constructor builds the form as the first child; when the view appears, the document is handed to
 * the enclosing sheet and the fields are filled. setDocument() therefore has to come before the
 * show, since a show without a document fills nothing.
 */
#include "setup/EditServerViewController.h"

#include "extensions/LayoutMode.h"
#include "model/ServerDocument.h"
#include "platform/KeychainStore.h"
#include "setup/EditServerWindowController.h"
#include "setup/ServerFormViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kolvo {

namespace {

// An item the keychain does not return becomes an empty string, so the field is blank instead of
// the filling being stopped.
QString secret(const std::optional<QString>& account)
{
    return KeychainStore::get(account.value_or(QString())).value_or(QString());
}

} // namespace

EditServerViewController::EditServerViewController(QWidget* parent) : SheetContentViewController(parent)
{
    setObjectName(QStringLiteral("EditServerViewController"));
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("containerView"));
    container->setMinimumSize(460, 300);
    auto* form = new ServerFormViewController(container);
    addChildViewController(form);
    addSubview(container, form, {LayoutMode::fill()});
    form->loadViewIfNeeded();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(container, 1);
    layout->addWidget(errorLabel);
}

void EditServerViewController::findForm()
{
    const QList<ViewController*> children = childViewControllers();
    // The cast gives null when the first child is some other controller, so users of serverFormVC
    // test it first.
    serverFormVC = children.isEmpty() ? nullptr : qobject_cast<ServerFormViewController*>(children.first());
}

void EditServerViewController::viewDidLoad()
{
    findForm();
    if (serverFormVC)
        serverFormVC->newPrivateKeyRadio->hide();
}

void EditServerViewController::viewDidAppear()
{
    if (!m_document)
        return;
    auto* sheet = qobject_cast<EditServerWindowController*>(window());
    if (!sheet)
        return;
    // The sheet's Save does nothing until it has this document, so it is passed on even when the
    // record is absent and no field can be filled.
    sheet->thisDocument = m_document;
    findForm();
    if (!m_document->remote || !serverFormVC)
        return;
    // Runs on each appearance, so text typed but not saved is replaced by the record's values when
    // the sheet is shown again.
    fillForm();
}

void EditServerViewController::fillForm()
{
    const Remote& remote = *m_document->remote;
    ServerFormViewController& form = *serverFormVC;
    form.serverNameField->setText(remote.remoteName);
    form.serverAddressField->setText(remote.remoteAddress);
    form.usernameField->setText(remote.userName);
    form.sshPortField->setText(QString::number(remote.sshPort));
    form.privateKeyField->setText(remote.privateKey);
    form.keyPassphraseField->setText(secret(remote.keyPassphrase));
    form.passwordField->setText(secret(remote.password));
    form.connectViaPrivateKeyRadio->setChecked(remote.connectionProtocol == ConnectionProtocol::privateKey);
}

} // namespace kolvo
