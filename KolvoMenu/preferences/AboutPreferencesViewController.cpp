/*
 * Builds the About pane and sends its buttons to the browser or the mail program. The addresses
 * are read from AppSettings at each click, turned into a QUrl by the static helpers and handed to
 * UrlOpener, so a changed setting takes effect without rebuilding the pane. An unusable web
 * address travels as an invalid QUrl, which openPage answers with a sheet instead of an attempt to
 * open it; openEmail does the same for an empty mail address.
 */
#include "preferences/AboutPreferencesViewController.h"

#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "preferences/Alert.h"
#include "preferences/BuildVersion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace kolvo {

// The widgets are children of the pane, so Qt deletes them with it and the raw pointers need no
// cleanup.
AboutPreferencesViewController::AboutPreferencesViewController(QWidget* parent) : ViewController(parent)
{
    setObjectName(QStringLiteral("AboutPreferencesViewController"));

    iconImageView = new QLabel(this);
    iconImageView->setObjectName(QStringLiteral("iconImageView"));
    // Fits the picture into a 128 by 128 box with its proportions kept; one that is not square
    // ends up smaller on one side.
    iconImageView->setPixmap(QPixmap(QStringLiteral(":/com.vestrel.KolvoMenu/MenubarIcon.png"))
                                 .scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    iconImageView->setAlignment(Qt::AlignCenter);
    auto* name = new QLabel(QStringLiteral("Kolvo"), this);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    // This text stays for good when the build has no build number; otherwise viewDidLoad replaces
    // it.
    buildNumberLabel = new QLabel(QStringLiteral("Version %1").arg(BuildVersion::version()), this);
    buildNumberLabel->setObjectName(QStringLiteral("buildNumberLabel"));
    buildNumberLabel->setAlignment(Qt::AlignCenter);
    buildNumberLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    websiteButton = new QPushButton(QStringLiteral("Web Site"), this);
    websiteButton->setObjectName(QStringLiteral("websiteButton"));
    documentationButton = new QPushButton(QStringLiteral("Support"), this);
    documentationButton->setObjectName(QStringLiteral("documentationButton"));
    emailButton = new QPushButton(QStringLiteral("E-mail Us"), this);
    emailButton->setObjectName(QStringLiteral("emailButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {websiteButton, documentationButton, emailButton})
        buttons->addWidget(button);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    // The free height is shared 1 to 2 between this stretch and the last one, so the block sits
    // above the middle of the pane.
    layout->addStretch(1);
    layout->addWidget(iconImageView);
    layout->addWidget(name);
    layout->addWidget(buildNumberLabel);
    layout->addSpacing(24);
    layout->addLayout(buttons);
    layout->addStretch(2);

    connect(websiteButton, &QPushButton::clicked, this, [this] { openWebsite(); });
    connect(documentationButton, &QPushButton::clicked, this, [this] { openDocumentation(); });
    connect(emailButton, &QPushButton::clicked, this, [this] { openEmail(); });
}

// Version 0.1.0 with build number v0.1.0-3-gabc1234 gives "Version 0.1.0 (v0.1.0-3-gabc1234)". On
// nullopt the constructor's text is left alone.
void AboutPreferencesViewController::viewDidLoad()
{
    if (const std::optional<QString> line =
            BuildVersion::versionLine(BuildVersion::version(), BuildVersion::buildNumber()))
        buildNumberLabel->setText(*line);
}

// StrictMode makes a malformed address an invalid QUrl instead of repairing it. The scheme test
// keeps out mailto, which is no page, even where isWebOrMail accepts it. An empty QUrl is the one
// sign of failure that supportPage and openPage look for.
QUrl AboutPreferencesViewController::homePage()
{
    const QUrl url(AppSettings::webSiteAddress().trimmed(), QUrl::StrictMode);
    return UrlOpener::isWebOrMail(url) && url.scheme() != QLatin1String("mailto") ? url : QUrl();
}

QUrl AboutPreferencesViewController::supportPage()
{
    QUrl url = homePage();
    if (!url.isValid())
        return {};
    // Trailing slashes go first so that none is doubled: the path /app// becomes
    // /app/support.html, and both an empty path and / become /support.html. Only the path is
    // replaced, so a query in the setting stays.
    QString path = url.path();
    while (path.endsWith('/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/support.html"));
    return url;
}

// The address is taken as it is; openEmail has trimmed it and ruled out an empty one. setPath
// reads it as decoded text, so a '?' in it is encoded and cannot start the query early.
QUrl AboutPreferencesViewController::supportMail(const QString& address)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    QUrlQuery query;
    // QUrlQuery expects values that are already percent-encoded: "Kolvo Support" goes in as
    // Kolvo%20Support, and an '&' in a text would not split the query.
    query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(kSupportSubject)));
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(kSupportBody)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// Shows at most one sheet: an invalid address never reaches UrlOpener, and a failed open shows the
// address so the user can open it by hand. The word in what only completes the first message.
void AboutPreferencesViewController::openPage(const QUrl& url, const QString& what)
{
    if (!url.isValid()) {
        Alert::beginSheet(window(), QMessageBox::Warning, QStringLiteral("No web site is set up."),
                          QStringLiteral("Set the web-site address in the settings to open the %1.").arg(what),
                          {QStringLiteral("OK")});
        return;
    }
    if (!UrlOpener::open(url))
        Alert::beginSheet(window(), QMessageBox::Warning, QStringLiteral("The web browser could not be opened."),
                          QStringLiteral("Open %1 in your browser.").arg(url.toDisplayString()),
                          {QStringLiteral("OK")});
}

void AboutPreferencesViewController::openWebsite()
{
    openPage(homePage(), QStringLiteral("home page"));
}

// The support page is derived from the web-site setting, so an unset one leads to the same sheet
// as for the home page.
void AboutPreferencesViewController::openDocumentation()
{
    openPage(supportPage(), QStringLiteral("support page"));
}

void AboutPreferencesViewController::openEmail()
{
    // Trimmed first, so a setting of nothing but spaces counts as empty.
    const QString address = AppSettings::supportEmail().trimmed();
    if (address.isEmpty()) {
        Alert::beginSheet(window(), QMessageBox::Warning, QStringLiteral("No support address is set up."),
                          QStringLiteral("Set the support e-mail address in the settings."), {QStringLiteral("OK")});
        return;
    }
    if (UrlOpener::open(supportMail(address)))
        return;
    // The address is part of the text, so the user can still write from another mail program.
    Alert::beginSheet(window(), QMessageBox::Warning, kEmailNotConfigured,
                      QStringLiteral("Sorry, I can't open your email client. Just fire off a message to ") + address +
                          QStringLiteral("."),
                      {QStringLiteral("OK")});
}

} // namespace kolvo
