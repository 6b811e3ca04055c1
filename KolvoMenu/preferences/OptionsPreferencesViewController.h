#pragma once

#include "platform/Result.h"
#include "platform/ViewController.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kolvo {

// The Options pane: start at login, send the system profile with update checks, and sign up
// for the newsletter. Main thread only.
class OptionsPreferencesViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kSubscribed = QStringLiteral("You've been subscribed! Thank you!");
    static inline const QString kSubscriptionFailed = QStringLiteral("Sorry, something went wrong. Can you try again?");

    explicit OptionsPreferencesViewController(QWidget* parent = nullptr);

    QLineEdit* emailField = nullptr;
    QProgressBar* progressIndicator = nullptr;
    QLabel* emailResponseField = nullptr;
    QCheckBox* sendStatsCheckbox = nullptr;
    QCheckBox* loginItemCheckbox = nullptr;
    QPushButton* subscribeButton = nullptr;

    void toggleSendingStats();
    void toggleLoginItem();
    void subscribeToNewsletter();
    void showSubscriptionResult(const Result<bool>& result);

protected:
    void viewDidLoad() override;

private:
    int m_running = 0;
};

} // namespace kolvo
