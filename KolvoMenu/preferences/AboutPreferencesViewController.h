#pragma once

#include "platform/ViewController.h"

#include <QUrl>

class QLabel;
class QPushButton;

namespace kolvo {

// The About pane: the version line, the maker's home and support pages, and a support e-mail.
// Pages and mail open through UrlOpener. Main thread only.
class AboutPreferencesViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kSupportSubject = QStringLiteral("Kolvo Support");
    static inline const QString kSupportBody = QStringLiteral("Hi! I have a support question...");
    static inline const QString kEmailNotConfigured = QStringLiteral("Email Not Configured?");

    explicit AboutPreferencesViewController(QWidget* parent = nullptr);

    QLabel* iconImageView = nullptr;
    QLabel* buildNumberLabel = nullptr;
    QPushButton* websiteButton = nullptr;
    QPushButton* documentationButton = nullptr;
    QPushButton* emailButton = nullptr;

    void openWebsite();
    void openDocumentation();
    void openEmail();

    // The pages and the mail address the actions open, from the settings; an invalid address
    // for a setting that is empty or no web address.
    static QUrl homePage();
    static QUrl supportPage();
    static QUrl supportMail(const QString& address);

protected:
    void viewDidLoad() override;

private:
    void openPage(const QUrl& url, const QString& what);
};

} // namespace kolvo
