#pragma once

#include "platform/ViewController.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace kolvo {

// The form that describes one server: name, address, user, port, key file, pass-phrase,
// password, and whether to connect with an existing key or have a new key pair made. It stores
// nothing: the add and edit sheets read and fill its fields directly. On its own it fills the key
// menu (the private keys with a public twin in ~/.ssh and in the key folder), sets the help
// texts, keeps the two radio buttons exclusive, warns when the new-key option is chosen, runs
// the key-file chooser and opens the security page. Every field has its outlet's name as its
// objectName ("serverNameField", "keySelectPopup", "newPrivateKeyRadio", ...). Main thread only.
class ServerFormViewController : public ViewController {
    Q_OBJECT
public:
    explicit ServerFormViewController(QWidget* parent = nullptr);

    static inline const QString kNoLocalKeys = QStringLiteral("No local keys found");
    static inline const QString kAddOtherKey = QStringLiteral("Add other key...");
    static inline const QString kChooserMessage = QStringLiteral("Please choose a private key file such as id_rsa.");
    // Shown under the key field while it names an RSA key (which libssh2 signs only with SHA-1,
    // refused by current servers); the edit sheet, which has no new-key option, says less.
    static inline const QString kRsaKeyWarning =
        QStringLiteral("RSA keys cannot be used here: choose an ed25519 or ECDSA key, or let Kolvo create a new key.");
    static inline const QString kRsaKeyWarningWithoutNewKey =
        QStringLiteral("RSA keys cannot be used here: choose an ed25519 or ECDSA key.");
    // The role of a key item's path in keySelectPopup (its text is the path too).
    static constexpr int kKeyPathRole = Qt::UserRole + 1;

    QLineEdit* serverNameField = nullptr;
    QLineEdit* serverAddressField = nullptr;
    QLineEdit* usernameField = nullptr;
    QLineEdit* sshPortField = nullptr;
    QLineEdit* privateKeyField = nullptr;
    QComboBox* keySelectPopup = nullptr;
    QPushButton* keySelectButton = nullptr;
    QLineEdit* keyPassphraseField = nullptr;
    QLineEdit* passwordField = nullptr;
    QToolButton* serverNameHelp = nullptr;
    QToolButton* serverAddressHelp = nullptr;
    QToolButton* usernameHelp = nullptr;
    QToolButton* sshPortHelp = nullptr;
    QToolButton* privateKeyHelp = nullptr;
    QToolButton* keyPassphraseHelp = nullptr;
    QToolButton* remotePasswordHelp = nullptr;
    QRadioButton* connectViaPrivateKeyRadio = nullptr;
    QRadioButton* newPrivateKeyRadio = nullptr;
    QPushButton* securityInfoButton = nullptr;
    // kRsaKeyWarning (kRsaKeyWarningWithoutNewKey while newPrivateKeyRadio is hidden), visible
    // while privateKeyField names an RSA key, whoever filled it.
    QLabel* privateKeyWarning = nullptr;

    // The port typed: an optional sign and decimal digits within 64 bits; any other text is 22.
    static qint64 portFromText(const QString& text);

    // The seven help texts, in the order of the help buttons above.
    static const QStringList& popupTexts();

    // Key menu items: the path into privateKeyField, item 0 shown again.
    void selectKey(int index);
    // "Add other key...": a non-native file chooser starting in ~/.ssh ("keyFileChooser"),
    // shown without blocking; OK puts the chosen path into privateKeyField.
    void selectKeyFile();
    void showTooltip(QWidget* sender);
    // Exclusive selection; the new-key option shows its warning ("newKeyWarning") on the
    // form's window each time it is clicked.
    void radioButtonClicked(QRadioButton* sender);
    // The site's "/support.html#secure" page, through UrlOpener.
    void securityInfoButtonClicked();

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void fillKeyMenu();
    void keyMenuActivated(int index);
    void updateKeyWarning();
};

} // namespace kolvo
