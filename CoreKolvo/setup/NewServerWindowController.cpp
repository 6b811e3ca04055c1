#include "setup/NewServerWindowController.h"

#include "catalog/CommandMatrix.h"
#include "catalog/LinuxCommand.h"
#include "connection/Interface.h"
#include "connection/KolvoLocalProcess.h"
#include "connection/SshCommandChannel.h"
#include "model/Remote.h"
#include "platform/Dispatch.h"
#include "platform/KeychainStore.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "setup/KolvodInstallerViewController.h"
#include "setup/NewServerViewController.h"
#include "setup/ServerFormViewController.h"
#include "setup/ServerNames.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kolvo {

namespace {

// What the error label says for a failed login: a refused host key in the SSH layer's own
// words (the user must act on it); anything else the sheet's fixed line, then on a line of its
// own the SSH layer's reason, so that a wrong password and a closed port read differently. The
// SSH layer names users, hosts and key files in its messages, never a password or pass-phrase.
QString loginFailureText(const Error& error)
{
    if (error.message.startsWith(QLatin1String("Host key verification failed")))
        return error.message;
    if (error.message.isEmpty())
        return NewServerWindowController::kCheckSettings;
    return NewServerWindowController::kCheckSettings + '\n' + error.message;
}

struct ProbeRow {
    // Searched for in the second line of the probe's output, with case respected.
    const char* contains;
    // True stores value as the operating system, false as the architecture.
    bool isOperatingSystem;
    const char* value;
};

// Tested in this order; a later match overwrites an earlier one. The agent's install script
// relies on these names ("aarch64" is "arm7").
constexpr ProbeRow kProbeTable[] = {
    {"Linux", true, "Linux"},  {"Darwin", true, "Darwin"}, {"x86_64", false, "amd64"},
    {"armv7l", false, "arm7"}, {"armv6l", false, "arm6"},  {"aarch64", false, "arm7"},
};

} // namespace

NewServerWindowController::NewServerWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NewServerWindowController"));
    setWindowTitle(QStringLiteral("Add Server"));
    setWindowModality(Qt::WindowModal);
    m_content = new NewServerViewController(this);
    m_next = new QPushButton(QStringLiteral("Next"), this);
    m_next->setObjectName(QStringLiteral("nextButton"));
    m_next->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    // With ActionRole a click does not close the dialog, which has to stay open through the probe
    // and the second page.
    buttons->addButton(m_next, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_content, 1);
    layout->addWidget(buttons);
    connect(m_next, &QPushButton::clicked, this, &NewServerWindowController::didTapNextButton);
    // The box's reject goes through reject(), which cancels.
    connect(buttons, &QDialogButtonBox::rejected, this, &NewServerWindowController::reject);
}

NewServerWindowController::~NewServerWindowController()
{
    // A sheet dropped in the middle of the new-key flow does not keep the password either.
    forgetPassword();
}

void NewServerWindowController::reject()
{
    didTapCancelButton();
}

void NewServerWindowController::didTapCancelButton()
{
    // Moved on before the session is dropped, so a callback still under way, or one set off by the
    // reset, finds its attempt out of date and leaves the closed sheet alone.
    ++m_attempt;
    m_interface.reset();
    forgetPassword();
    setChecking(false);
    done(kCancelled);
}

void NewServerWindowController::showError(const QString& text)
{
    m_content->showError(text);
}

void NewServerWindowController::didTapNextButton()
{
    if (!m_content)
        return;
    const QList<ViewController*> children = m_content->childViewControllers();
    if (children.isEmpty())
        return;
    // The type of the first child is the only record of which step the sheet is at; there is no
    // separate page counter.
    if (qobject_cast<ServerFormViewController*>(children.first()))
        runFormPage();
    else
        runInstallerPage();
}

void NewServerWindowController::runFormPage()
{
    ServerFormViewController* form = m_content->serverForm();
    m_content->hideError();
    const QString name = form->serverNameField->text();
    const QString address = form->serverAddressField->text();
    const QString user = form->usernameField->text();
    const qint64 port = ServerFormViewController::portFromText(form->sshPortField->text());
    const QString keyPath = form->privateKeyField->text();
    const QString passphrase = form->keyPassphraseField->text();
    const QString password = form->passwordField->text();
    // The form is read in full before anything starts, so later edits to the fields do not affect
    // the attempt under way.
    const bool newKey = form->newPrivateKeyRadio->isChecked();

    // Nothing is written for a name that is refused: the items and the file are keyed by it.
    if (const std::optional<QString> refused = ServerNames::refusal(name)) {
        fail(*refused);
        return;
    }
    // With a new key the first login has to use the password, as the server does not know the key
    // yet. installKey() switches the record to the key once it is in place.
    auto remote = std::make_shared<Remote>(name, address, user, port, keyPath, Remote::keyPhraseAccount(name),
                                           Remote::passwordAccount(name),
                                           newKey ? ConnectionProtocol::password : ConnectionProtocol::privateKey,
                                           std::nullopt, Remote::accessKeyAccount(name), std::nullopt, std::nullopt);
    // 65535 is the highest TCP port, so 70000 is refused here before anything is stored.
    if (!remote->isValid() || port > 65535) {
        fail(kCheckSettings);
        return;
    }

    // The new number comes first, so callbacks of the previous attempt are already stale when its
    // session goes. Clearing newRemote keeps the installer page from reporting a record left by an
    // earlier attempt.
    const quint64 attempt = ++m_attempt;
    m_interface.reset();
    newRemote.reset();
    // A password kept by an earlier new-key attempt under another name goes first.
    forgetPassword();
    // Stops at the first item that cannot be stored, so a failure may leave earlier items written.
    // The access key is made afresh on each attempt.
    const bool stored = KeychainStore::set(*remote->keyPassphrase, passphrase) &&
                        KeychainStore::set(*remote->password, password) &&
                        KeychainStore::set(*remote->accessKey, Remote::makeAccessKey());
    // Noted before stored is tested: the password may have been written even though the access key
    // was not, and fail() can remove it only if its account is known.
    if (newKey)
        m_passwordToForget = *remote->password;
    if (!stored) {
        fail(kKeychainFailed);
        return;
    }

    if (!newKey) {
        connectAndDetect(m_content, remote, false);
        return;
    }
    setChecking(true);
    QPointer<NewServerWindowController> self(this);
    // The result makes two hops: the outer callback only passes it on, and self is tested inside
    // the main-thread call, where the dialog cannot be destroyed between the test and the use.
    KolvoLocalProcess::generatePrivateKeyPair(*remote, [self, remote, attempt](ReturnType result) {
        // The report may come on another thread.
        dispatch::main([self, remote, attempt, result] {
            if (self)
                self->keyPairCompletion(result == ReturnType::Success, remote, attempt);
        });
    });
}

void NewServerWindowController::keyPairCompletion(bool made, std::shared_ptr<Remote> remote, quint64 attempt)
{
    // Making the key pair takes time, and Cancel may have come meanwhile; going on would open a
    // session for a closed sheet.
    if (!isCurrent(attempt))
        return;
    if (!made) {
        fail(kKeyPairFailed);
        return;
    }
    connectAndDetect(m_content, std::move(remote), true);
}

void NewServerWindowController::connectAndDetect(NewServerViewController* viewController,
                                                 std::shared_ptr<Remote> remote, bool newKey)
{
    if (!viewController || !remote)
        return;
    // Both callers arrive with their own attempt still current, so this number belongs to the
    // record passed in.
    const quint64 attempt = m_attempt;
    setChecking(true);
    m_interface = std::make_unique<Interface>(remote);
    // The sheet's deadline, not the session's generous default: a server that never answers
    // ends the probe with the error line within it.
    if (m_interface->ssh)
        m_interface->ssh->setTimeout(AppSettings::sshTimeout());
    QPointer<NewServerWindowController> self(this);
    m_interface->login([self, remote, newKey, attempt](Result<void> loggedIn) {
        // Cancel and a new form attempt change m_attempt before they drop m_interface, so while
        // the number still matches, the session used below exists.
        if (!self || !self->isCurrent(attempt))
            return;
        if (!loggedIn) {
            log("Failed to connect: " + loggedIn.error().message);
            self->fail(loginFailureText(loggedIn.error()));
            return;
        }
        self->m_interface->establishConnection([self, remote, newKey, attempt](std::optional<QString> output) {
            if (!self || !self->isCurrent(attempt))
                return;
            // The record is filled in before the branch because installKey() chooses its command
            // by the release found here.
            if (!applyProbe(*remote, output)) {
                self->fail(kCheckSettings);
                return;
            }
            if (newKey)
                self->installKey(remote, attempt);
            else
                self->finishProbe(remote);
        });
    });
}

// Takes the release from the first non-empty line and the platform from the second. For "Debian
// 12" followed by "Linux box 6.1 x86_64" the release is "Debian 12", the system "Linux" and the
// architecture "amd64".
bool NewServerWindowController::applyProbe(Remote& remote, const std::optional<QString>& output)
{
    // No output at all counts as success with fixed defaults, whereas output with fewer than two
    // non-empty lines is a failure.
    if (!output) {
        remote.linuxRelease = QStringLiteral("Unsupported");
        remote.operatingSystem = QStringLiteral("Linux");
        remote.architecture = QStringLiteral("amd64");
        return true;
    }
    QStringList lines;
    for (const QString& line : output->split('\n'))
        if (!line.isEmpty())
            lines << line;
    if (lines.size() < 2)
        return false;
    remote.linuxRelease = lines[0];
    // All rows are tried, since one line normally names both the system and the processor. Where
    // no row matches, the field keeps the value it had.
    for (const ProbeRow& row : kProbeTable) {
        if (!lines[1].contains(QLatin1String(row.contains)))
            continue;
        (row.isOperatingSystem ? remote.operatingSystem : remote.architecture) = QString::fromLatin1(row.value);
    }
    return true;
}

void NewServerWindowController::installKey(std::shared_ptr<Remote> remote, quint64 attempt)
{
    const std::optional<QString> folder = KolvoLocalProcess::savedKeyPath();
    if (!folder) {
        fail(kCheckSettings);
        return;
    }
    const QString privateKey = KolvoLocalProcess::privateKeyPath(*remote);
    QFile pub(privateKey + ".pub");
    // Only the public half is read, from the file beside the private key. It has to exist already,
    // which is why this step follows the key-pair step.
    if (!pub.open(QIODevice::ReadOnly)) {
        fail(kCheckSettings);
        return;
    }
    const QString publicKey = QString::fromUtf8(pub.readAll());
    const std::optional<QString> line =
        remote->linuxRelease ? CommandMatrix().command(LinuxCommand::publicKeySetup, *remote->linuxRelease,
                                                       {remote->userName, publicKey})
                             : std::nullopt;
    if (!line) {
        log("failed: no command to install the public key");
        fail(kCheckSettings);
        return;
    }
    QPointer<NewServerWindowController> self(this);
    // Sent over the session that logged in with the password. The record takes the key path and
    // the key protocol only after the command succeeds, so a failure leaves it set for password
    // login.
    m_interface->execute(*line, [self, remote, privateKey, attempt](Result<QString> outcome) {
        if (!self || !self->isCurrent(attempt))
            return;
        if (!outcome) {
            log("failed: " + outcome.error().message);
            self->fail(kCheckSettings);
            return;
        }
        log("Success: " + *outcome);
        remote->privateKey = privateKey;
        // Used once, as the form's warning promises.
        self->forgetPassword();
        remote->connectionProtocol = ConnectionProtocol::privateKey;
        self->finishProbe(remote);
    });
}

// Both paths of the probe end here. The spinner stops and newRemote is set before the callback
// runs, so a receiver that swaps in the installer page finds Next enabled and the record ready.
void NewServerWindowController::finishProbe(std::shared_ptr<Remote> remote)
{
    setChecking(false);
    newRemote = remote;
    // The session has done its work; let it go once this completion has returned.
    dispatch::main(this, [self = QPointer<NewServerWindowController>(this), attempt = m_attempt] {
        // The number is checked again because a new attempt may begin before this queued call
        // runs, and its session must not be dropped.
        if (self && self->isCurrent(attempt))
            self->m_interface.reset();
    });
    if (connectionInfoProvided)
        connectionInfoProvided(remote);
}

void NewServerWindowController::runInstallerPage()
{
    const QList<ViewController*> children = m_content->childViewControllers();
    // A page of some other kind makes Next do nothing.
    if (children.isEmpty() || !qobject_cast<KolvodInstallerViewController*>(children.first()))
        return;
    if (!newRemote) {
        m_content->showError(kServerError);
        return;
    }
    // The sheet does not close itself here; ending it is left to the receiver.
    if (kolvoInstallationCompleted)
        kolvoInstallationCompleted(newRemote);
}

void NewServerWindowController::fail(const QString& text)
{
    // Turns Next back on, so the user can correct the form and try again. The attempt number stays
    // as it is; the next attempt or Cancel moves it on.
    setChecking(false);
    // A failed new-key attempt keeps no password; the next Next stores it again.
    forgetPassword();
    m_content->showError(text);
}

void NewServerWindowController::setChecking(bool checking)
{
    if (checking)
        m_content->startSpinner();
    else
        m_content->stopSpinner();
    // Disabled while a check runs, so a second click cannot start an overlapping attempt. Cancel
    // stays available.
    m_next->setEnabled(!checking);
}

void NewServerWindowController::forgetPassword()
{
    // The account is cleared as it is taken, so repeated calls from fail(), Cancel and the
    // destructor remove the item once. It is set only for new-key attempts, so a password stored
    // for a server with an existing key stays in the keychain.
    if (const std::optional<QString> account = std::exchange(m_passwordToForget, std::nullopt))
        KeychainStore::remove(*account);
}

} // namespace kolvo
