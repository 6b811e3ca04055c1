#pragma once

#include "platform/Result.h"
#include "platform/ViewController.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kolvo {

// The Options pane: start at login, send the system profile with update checks, the host the
// agent's scripts come from, and sign up for the newsletter. Main thread only.
class OptionsPreferencesViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kSubscribed = QStringLiteral("You've been subscribed! Thank you!");
    static inline const QString kSubscriptionFailed = QStringLiteral("Sorry, something went wrong. Can you try again?");
    static inline const QString kAgentDistributionHostRefused =
        QStringLiteral("Enter a host name such as agents.example.com, without https:// or a path.");

    explicit OptionsPreferencesViewController(QWidget* parent = nullptr);

    QLineEdit* emailField = nullptr;
    QProgressBar* progressIndicator = nullptr;
    QLabel* emailResponseField = nullptr;
    QCheckBox* sendStatsCheckbox = nullptr;
    QCheckBox* loginItemCheckbox = nullptr;
    QPushButton* subscribeButton = nullptr;
    QLineEdit* agentDistributionHostField = nullptr;
    QLabel* agentDistributionHostError = nullptr;

    void toggleSendingStats();
    void toggleLoginItem();
    void subscribeToNewsletter();
    void showSubscriptionResult(const Result<bool>& result);
    // Saves the field's trimmed text as the agent distribution host (empty clears it), or leaves
    // the setting as it was and shows why when the text is no plain host name.
    void saveAgentDistributionHost();

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    int m_running = 0;
};

} // namespace kolvo
