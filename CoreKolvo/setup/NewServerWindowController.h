#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace kolvo {

class Interface;
class NewServerViewController;
class Remote;

// The add-server sheet (objectName "NewServerWindowController"): a window-modal dialog whose
// content is a NewServerViewController showing the server form, with Next and Cancel.
//
// How the Servers pane drives it:
//   auto* sheet = qobject_cast<NewServerWindowController*>(
//       ServersStoryboard::instantiateController(ServersStoryboard::kNewServerWindowController, window));
//   sheet->connectionInfoProvided = [..](std::shared_ptr<Remote> r) { queue showInstaller(r) };
//   sheet->kolvoInstallationCompleted = [..](std::shared_ptr<Remote> r) { saveNewServer(r) };
//   connect(sheet, &QDialog::finished, pane, &...::newServerSheetDidEnd);   // -1002 or 0
//   sheet->open();
// showInstaller: contentViewController()->showPage(installer) and then installer->setRemote(r).
// After a successful save the pane ends the sheet with sheet->done(kSaved) (-1002); when the
// save fails it calls sheet->showError(message) and leaves the sheet open. Cancel (or Escape)
// ends it with 0. Both callbacks run on the main thread; the record handed to
// connectionInfoProvided is the one later handed to kolvoInstallationCompleted.
//
// Next on the form: refuses an unusable or taken name, or an invalid record, before anything is
// written; stores the pass-phrase, password and a fresh access key in the keychain; makes a key
// pair when asked; then logs in and probes over SSH on the SSH layer's threads (the spinner
// turns and Next is disabled meanwhile) with AppSettings::sshTimeout() as the deadline; installs
// the new public key when asked. Every failure is shown in the error label; a failed login with
// the SSH layer's reason on a line after the fixed text (a refused host key in the SSH layer's
// words alone). In the new-key flow the password item is deleted once the key is installed, and
// also on failure and on Cancel.
class NewServerWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSaved = -1002;
    static constexpr int kCancelled = 0;
    static inline const QString kCheckSettings = QStringLiteral("Unable to connect! Check settings.");
    static inline const QString kKeyPairFailed = QStringLiteral("Unable to generate key pair.");
    static inline const QString kServerError = QStringLiteral("Server error. Cancel and try again?");
    static inline const QString kKeychainFailed =
        QStringLiteral("The keychain cannot store this server's secrets. Unlock it and try again.");

    explicit NewServerWindowController(QWidget* parent = nullptr);
    ~NewServerWindowController() override;

    std::function<void(std::shared_ptr<Remote>)> connectionInfoProvided;
    std::function<void(std::shared_ptr<Remote>)> kolvoInstallationCompleted;

    NewServerViewController* contentViewController() const { return m_content; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* cancelButton() const { return m_cancel; }

    void didTapNextButton();
    void didTapCancelButton();
    void connectAndDetect(NewServerViewController* viewController, std::shared_ptr<Remote> remote, bool newKey);
    // Shows text in the error label (the pane's failed save).
    void showError(const QString& text);

    // The record's release, operating system and architecture from the probe's output (absent:
    // the defaults); false when the output has fewer than two lines.
    static bool applyProbe(Remote& remote, const std::optional<QString>& output);

    void reject() override; // Escape and the window's close button cancel

private:
    void runFormPage();
    void runInstallerPage();
    void keyPairCompletion(bool made, std::shared_ptr<Remote> remote, quint64 attempt);
    void installKey(std::shared_ptr<Remote> remote, quint64 attempt);
    void finishProbe(std::shared_ptr<Remote> remote);
    void fail(const QString& text);
    void setChecking(bool checking);
    void forgetPassword();
    bool isCurrent(quint64 attempt) const { return attempt == m_attempt; }

    NewServerViewController* m_content = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
    std::shared_ptr<Remote> newRemote;
    std::unique_ptr<Interface> m_interface;
    quint64 m_attempt = 0;                     // results of an earlier Next are dropped
    std::optional<QString> m_passwordToForget; // the new-key flow's password item
};

} // namespace kolvo
