#include "setup/ServerFormViewController.h"

#include "connection/SshSession.h"
#include "model/Remote.h"
#include "platform/DataFolders.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace kolvo {

namespace {

// Marks the "Add other key..." item among the key menu's items.
constexpr int kAddOtherKeyRole = Qt::UserRole + 2;

// The parent owns the returned edit through Qt's object tree, so the form's member pointers are
// never deleted by hand.
QLineEdit* field(QWidget* parent, const char* name, bool masked = false)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QToolButton* helpButton(QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QStringLiteral("?"));
    button->setAutoRaise(true);
    return button;
}

// The key menu is as wide as its own title, which it shows again after every choice: sized to
// its longest path it would squeeze the key field beside it down to a few characters. Its list
// still opens wide enough for the whole paths.
class KeyMenu : public QComboBox {
public:
    using QComboBox::QComboBox;

    QSize sizeHint() const override { return titleSize(); }
    QSize minimumSizeHint() const override { return titleSize(); }

    void showPopup() override
    {
        QAbstractItemView* list = view();
        list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                              style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list));
        QComboBox::showPopup();
    }

private:
    QSize titleSize() const
    {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText = count() > 0 ? itemText(0) : QString();
        const QFontMetrics metrics = fontMetrics();
        const QSize text(metrics.horizontalAdvance(option.currentText), qMax(metrics.height(), 14) + 2);
        return style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this);
    }
};

// Adding the two widgets to the layout makes them children of the box, although they were created
// with the form as parent. The stretch of 1 gives spare width to the main widget, so the help
// button keeps its own size.
QWidget* row(QWidget* parent, QWidget* main, QWidget* help)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(main, 1);
    layout->addWidget(help);
    return box;
}

} // namespace

// Entry i becomes the tooltip of help button i in viewDidLoad. A new help button therefore needs
// its text at the same position here. The list is built on the first call, and the returned
// reference stays valid afterwards.
const QStringList& ServerFormViewController::popupTexts()
{
    static const QStringList texts{
        QStringLiteral("Choose a name for your server. This value appears in Kolvo just to tell it apart from your "
                       "other servers, and you can change it later."),
        QStringLiteral("The server address can be a domain name or IP address."),
        QStringLiteral("This is the name of the user account on the server that you wish to login as."),
        QStringLiteral("If your SSH server uses a port other than the default (22), enter it here."),
        QStringLiteral("The location of your private key. By default this is located in your home directory, but "
                       "you can specify another file if you wish."),
        QStringLiteral("If your private key uses a pass-phrase, enter it here."),
        QStringLiteral("If you're using a password to log in, enter it here."),
    };
    return texts;
}

ServerFormViewController::ServerFormViewController(QWidget* parent) : ViewController(parent)
{
    setObjectName(QStringLiteral("ServerFormViewController"));
    buildForm();
}

void ServerFormViewController::buildForm()
{
    serverNameField = field(this, "serverNameField");
    serverAddressField = field(this, "serverAddressField");
    usernameField = field(this, "usernameField");
    sshPortField = field(this, "sshPortField");
    sshPortField->setPlaceholderText(QStringLiteral("22"));
    privateKeyField = field(this, "privateKeyField");
    keyPassphraseField = field(this, "keyPassphraseField", true);
    passwordField = field(this, "passwordField", true);

    keySelectPopup = new KeyMenu(this);
    keySelectPopup->setObjectName(QStringLiteral("keySelectPopup"));
    // The menu's own first item: the popup shows it again after every choice.
    keySelectPopup->addItem(QStringLiteral("Choose a key"));
    keySelectButton = new QPushButton(QStringLiteral("Key"), this);
    keySelectButton->setObjectName(QStringLiteral("keySelectButton"));
    keySelectButton->hide();

    serverNameHelp = helpButton(this, "serverNameHelp");
    serverAddressHelp = helpButton(this, "serverAddressHelp");
    usernameHelp = helpButton(this, "usernameHelp");
    sshPortHelp = helpButton(this, "sshPortHelp");
    privateKeyHelp = helpButton(this, "privateKeyHelp");
    keyPassphraseHelp = helpButton(this, "keyPassphraseHelp");
    remotePasswordHelp = helpButton(this, "remotePasswordHelp");

    connectViaPrivateKeyRadio = new QRadioButton(QStringLiteral("Connect with an existing private key"), this);
    connectViaPrivateKeyRadio->setObjectName(QStringLiteral("connectViaPrivateKeyRadio"));
    newPrivateKeyRadio =
        new QRadioButton(QStringLiteral("Create a new key pair and install it with my password"), this);
    newPrivateKeyRadio->setObjectName(QStringLiteral("newPrivateKeyRadio"));
    // The form keeps the pair exclusive itself, so the new-key option can warn on every click.
    connectViaPrivateKeyRadio->setAutoExclusive(false);
    newPrivateKeyRadio->setAutoExclusive(false);
    connectViaPrivateKeyRadio->setChecked(true);

    securityInfoButton = new QPushButton(QStringLiteral("How Kolvo keeps your server secure..."), this);
    securityInfoButton->setObjectName(QStringLiteral("securityInfoButton"));
    securityInfoButton->setFlat(true);

    privateKeyWarning = new QLabel(kRsaKeyWarning, this);
    privateKeyWarning->setObjectName(QStringLiteral("privateKeyWarning"));
    privateKeyWarning->setTextFormat(Qt::PlainText);
    privateKeyWarning->setWordWrap(true);
    privateKeyWarning->hide();

    auto* keyRow = new QWidget(this);
    auto* keyColumn = new QVBoxLayout(keyRow);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    auto* keyLayout = new QHBoxLayout();
    keyLayout->addWidget(privateKeyField, 1);
    keyLayout->addWidget(keySelectPopup);
    keyLayout->addWidget(privateKeyHelp);
    keyColumn->addLayout(keyLayout);
    keyColumn->addWidget(privateKeyWarning);

    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Name:"), row(this, serverNameField, serverNameHelp));
    form->addRow(QStringLiteral("Address:"), row(this, serverAddressField, serverAddressHelp));
    form->addRow(QStringLiteral("User:"), row(this, usernameField, usernameHelp));
    form->addRow(QStringLiteral("SSH port:"), row(this, sshPortField, sshPortHelp));
    form->addRow(QString(), connectViaPrivateKeyRadio);
    form->addRow(QStringLiteral("Private key:"), keyRow);
    form->addRow(QStringLiteral("Pass-phrase:"), row(this, keyPassphraseField, keyPassphraseHelp));
    form->addRow(QString(), newPrivateKeyRadio);
    form->addRow(QStringLiteral("Password:"), row(this, passwordField, remotePasswordHelp));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(securityInfoButton, 0, Qt::AlignLeft);

    const QList<QToolButton*> helps{serverNameHelp, serverAddressHelp, usernameHelp,      sshPortHelp,
                                    privateKeyHelp, keyPassphraseHelp, remotePasswordHelp};
    for (QToolButton* help : helps)
        connect(help, &QToolButton::clicked, this, [this, help] { showTooltip(help); });
    connect(connectViaPrivateKeyRadio, &QRadioButton::clicked, this,
            [this] { radioButtonClicked(connectViaPrivateKeyRadio); });
    connect(newPrivateKeyRadio, &QRadioButton::clicked, this, [this] { radioButtonClicked(newPrivateKeyRadio); });
    connect(keySelectPopup, &QComboBox::activated, this, &ServerFormViewController::keyMenuActivated);
    connect(securityInfoButton, &QPushButton::clicked, this, &ServerFormViewController::securityInfoButtonClicked);
    // Every way the key gets there (the menu, the chooser, typing, the edit sheet's filling)
    // goes through the field's text.
    connect(privateKeyField, &QLineEdit::textChanged, this, &ServerFormViewController::updateKeyWarning);
    // The edit sheet hides the new-key option, which the warning then no longer offers.
    newPrivateKeyRadio->installEventFilter(this);
}

void ServerFormViewController::updateKeyWarning()
{
    const QString path = privateKeyField->text();
    const bool rsa = !path.isEmpty() && SshSession::isRsaKeyFile(path, path + ".pub");
    privateKeyWarning->setText(newPrivateKeyRadio->isHidden() ? kRsaKeyWarningWithoutNewKey : kRsaKeyWarning);
    privateKeyWarning->setVisible(rsa);
}

bool ServerFormViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == newPrivateKeyRadio &&
        (event->type() == QEvent::HideToParent || event->type() == QEvent::ShowToParent))
        updateKeyWarning();
    return ViewController::eventFilter(watched, event);
}

// "2222" gives 2222 and "+80" gives 80, while "" and "ssh" give 22. Twenty nines match the pattern
// but overflow 64 bits, which leaves ok false and also gives 22. The port range is not applied
// here: "70000" returns 70000, so a caller that needs 1 to 65535 checks that itself.
qint64 ServerFormViewController::portFromText(const QString& text)
{
    // The pattern must cover the whole text. Without it, toLongLong would also accept digits with
    // spaces around them.
    static const QRegularExpression number(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    bool ok = false;
    const qint64 port = number.match(text).hasMatch() ? text.toLongLong(&ok, 10) : 0;
    return ok ? port : 22;
}

// Meant to run once per form, because fillKeyMenu appends to the menu without clearing it first.
void ServerFormViewController::viewDidLoad()
{
    fillKeyMenu();
    const QList<QToolButton*> helps{serverNameHelp, serverAddressHelp, usernameHelp,      sshPortHelp,
                                    privateKeyHelp, keyPassphraseHelp, remotePasswordHelp};
    for (int i = 0; i < helps.size(); ++i)
        helps[i]->setToolTip(popupTexts().at(i));
}

// Separators count as items. With two keys in ~/.ssh and one in the key folder, the items are 0
// the prompt, 1 and 2 the first keys, 3 a separator, 4 the other key, 5 a separator and 6
// kAddOtherKey. Handlers therefore go by an item's role and not by a fixed index.
void ServerFormViewController::fillKeyMenu()
{
    const QStringList sshKeys = Remote::localPrivateKeys(QDir::homePath() + "/.ssh/");
    const QStringList ownKeys = Remote::localPrivateKeys(DataFolders::keys() + "/");
    auto addKeys = [this](const QStringList& keys) {
        for (const QString& key : keys) {
            keySelectPopup->addItem(key);
            keySelectPopup->setItemData(keySelectPopup->count() - 1, key, kKeyPathRole);
        }
    };
    addKeys(sshKeys);
    if (!ownKeys.isEmpty()) {
        keySelectPopup->insertSeparator(keySelectPopup->count());
        addKeys(ownKeys);
    }
    // The notice is the field's real text, not a placeholder, so code reading the field gets
    // kNoLocalKeys. Disabling stops typing only; setText from the file chooser still replaces it.
    if (sshKeys.isEmpty() && ownKeys.isEmpty()) {
        privateKeyField->setText(kNoLocalKeys);
        privateKeyField->setEnabled(false);
    }
    keySelectPopup->insertSeparator(keySelectPopup->count());
    keySelectPopup->addItem(kAddOtherKey);
    keySelectPopup->setItemData(keySelectPopup->count() - 1, true, kAddOtherKeyRole);
    keySelectPopup->setCurrentIndex(0);
}

// The prompt and the separators carry neither role, so choosing the prompt does nothing.
void ServerFormViewController::keyMenuActivated(int index)
{
    if (keySelectPopup->itemData(index, kAddOtherKeyRole).toBool()) {
        // Reset before the chooser opens, so the menu shows its prompt again even if the chooser
        // is cancelled.
        keySelectPopup->setCurrentIndex(0);
        selectKeyFile();
    } else if (keySelectPopup->itemData(index, kKeyPathRole).isValid()) {
        selectKey(index);
    }
}

// An index outside the menu, or an item without a key path, yields an empty path and leaves the
// field as it was.
void ServerFormViewController::selectKey(int index)
{
    const QString path = keySelectPopup->itemData(index, kKeyPathRole).toString();
    if (path.isEmpty())
        return;
    privateKeyField->setText(QUrl::fromLocalFile(path).toLocalFile());
    keySelectPopup->setCurrentIndex(0);
}

void ServerFormViewController::selectKeyFile()
{
    const QString ssh = QDir::homePath() + "/.ssh";
    auto* chooser = new QFileDialog(this, kChooserMessage, QDir(ssh).exists() ? ssh : QDir::homePath());
    chooser->setObjectName(QStringLiteral("keyFileChooser"));
    // The filter below is applied by Qt's own dialog; a native one may ignore it.
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setFileMode(QFileDialog::ExistingFile);
    // Hidden entries are needed to reach ~/.ssh from the home folder, and directories stay listed
    // so the user can move between them.
    chooser->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    // Its own window, not a sheet: the form's window stays usable behind it.
    chooser->setWindowModality(Qt::NonModal);
    // Each call makes a new chooser that deletes itself. The deletion is deferred, so the pointer
    // is still valid in the accepted handler below.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::accepted, this, [this, chooser] {
        const QStringList files = chooser->selectedFiles();
        privateKeyField->setText(files.isEmpty() ? QString() : files.first());
    });
    chooser->show();
}

// Shows the help at the pointer on a click, without the hover delay. Until viewDidLoad has set the
// tooltips, a click does nothing.
void ServerFormViewController::showTooltip(QWidget* sender)
{
    if (!sender || sender->toolTip().isEmpty())
        return;
    QToolTip::showText(QCursor::pos(), sender->toolTip(), sender);
}

// With auto-exclusion off, clicking a checked button unchecks it, so both states are set again
// from the sender. The sender must be one of the two buttons; any other value would clear both.
void ServerFormViewController::radioButtonClicked(QRadioButton* sender)
{
    newPrivateKeyRadio->setChecked(sender == newPrivateKeyRadio);
    connectViaPrivateKeyRadio->setChecked(sender == connectViaPrivateKeyRadio);
    // When the form is itself the top-level window the selection still changes, but no warning is
    // shown.
    if (sender != newPrivateKeyRadio || !window() || window() == this)
        return;
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Connect with private key"),
                                  QStringLiteral("Connect with private key"), QMessageBox::NoButton, window());
    alert->setObjectName(QStringLiteral("newKeyWarning"));
    alert->setInformativeText(QStringLiteral("Kolvo will create a new private key, and install it on your server. "
                                             "To permit this, provide your user password. It will not be kept after "
                                             "this use."));
    alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, which is why the alert lives on the heap and deletes itself on close. Its
    // result is not read: the new-key option is already selected by then.
    alert->open();
}

void ServerFormViewController::securityInfoButtonClicked()
{
    QUrl url(AppSettings::webSiteAddress() + "/support.html");
    url.setFragment(QStringLiteral("secure"));
    // The host is tested as well because a bare path such as "/support.html" counts as a valid
    // URL.
    if (url.isValid() && !url.host().isEmpty())
        UrlOpener::open(url);
}

} // namespace kolvo
