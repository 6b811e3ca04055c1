/*
 * Builds the Options pane, where each control saves its setting as soon as the user acts, with no
 * separate confirming step. The boxes are filled in viewDidLoad and the host field in
 * viewDidAppear; a login item that could not be changed is read back from disk, while a refused
 * host stays in the field with a message. A newsletter sign-up is asynchronous:
 * subscribeToNewsletter starts it, showSubscriptionResult ends it, and the count of running
 * sign-ups they share decides whether the progress bar shows.
 */
#include "preferences/OptionsPreferencesViewController.h"

#include "connection/Mailchimp.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "preferences/Alert.h"
#include "preferences/LoginItemWrapper.h"
#include "setup/AgentCommand.h"

#include <QCheckBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kolvo {

OptionsPreferencesViewController::OptionsPreferencesViewController(QWidget* parent) : ViewController(parent)
{
    setObjectName(QStringLiteral("OptionsPreferencesViewController"));

    loginItemCheckbox = new QCheckBox(QStringLiteral("Start Kolvo when you log in"), this);
    loginItemCheckbox->setObjectName(QStringLiteral("loginItemCheckbox"));
    sendStatsCheckbox = new QCheckBox(QStringLiteral("Send anonymous system statistics with update checks"), this);
    sendStatsCheckbox->setObjectName(QStringLiteral("sendStatsCheckbox"));

    auto* agentHostLabel = new QLabel(QStringLiteral("Agent distribution host:"), this);
    agentDistributionHostField = new QLineEdit(this);
    agentDistributionHostField->setObjectName(QStringLiteral("agentDistributionHostField"));
    agentDistributionHostField->setPlaceholderText(QStringLiteral("agents.example.com"));
    agentHostLabel->setBuddy(agentDistributionHostField);
    agentDistributionHostError = new QLabel(this);
    agentDistributionHostError->setObjectName(QStringLiteral("agentDistributionHostError"));
    agentDistributionHostError->setTextFormat(Qt::PlainText);
    agentDistributionHostError->setWordWrap(true);
    QFont small = agentDistributionHostError->font();
    // A font sized in pixels reports -1 as its point size and cannot be scaled this way, so it is
    // kept; a 10 point font becomes 9.
    if (small.pointSizeF() > 0) {
        small.setPointSizeF(small.pointSizeF() * 0.9);
        agentDistributionHostError->setFont(small);
    }
    // A hidden label takes no room in the layout, so the message appears between the field and the
    // newsletter part only when there is one.
    agentDistributionHostError->hide();

    auto* newsletter = new QLabel(QStringLiteral("Get news about Kolvo by e-mail:"), this);
    emailField = new QLineEdit(this);
    emailField->setObjectName(QStringLiteral("emailField"));
    emailField->setPlaceholderText(QStringLiteral("you@example.org"));
    subscribeButton = new QPushButton(QStringLiteral("Sign Up"), this);
    subscribeButton->setObjectName(QStringLiteral("subscribeButton"));
    progressIndicator = new QProgressBar(this);
    progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    progressIndicator->setRange(0, 0); // spins while a sign-up runs
    progressIndicator->setTextVisible(false);
    progressIndicator->setMaximumWidth(80);
    progressIndicator->hide();
    emailResponseField = new QLabel(this);
    emailResponseField->setObjectName(QStringLiteral("emailResponseField"));
    emailResponseField->setTextFormat(Qt::PlainText);
    emailResponseField->hide();

    auto* signUp = new QHBoxLayout;
    signUp->addWidget(emailField, 1);
    signUp->addWidget(subscribeButton);
    signUp->addWidget(progressIndicator);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 30, 40, 30);
    layout->setSpacing(12);
    layout->addWidget(loginItemCheckbox);
    layout->addWidget(sendStatsCheckbox);
    layout->addSpacing(24);
    layout->addWidget(agentHostLabel);
    layout->addWidget(agentDistributionHostField);
    layout->addWidget(agentDistributionHostError);
    layout->addSpacing(24);
    layout->addWidget(newsletter);
    layout->addLayout(signUp);
    layout->addWidget(emailResponseField);
    layout->addStretch(1);

    // clicked is emitted for the user's clicks but not for setChecked, so filling the boxes in
    // viewDidLoad or setting one back after a failure does not run the handlers again.
    connect(loginItemCheckbox, &QCheckBox::clicked, this, [this] { toggleLoginItem(); });
    connect(sendStatsCheckbox, &QCheckBox::clicked, this, [this] { toggleSendingStats(); });
    connect(subscribeButton, &QPushButton::clicked, this, [this] { subscribeToNewsletter(); });
    // Return in the field does the same as the button. Neither is disabled during a sign-up, so
    // several can run at once.
    connect(emailField, &QLineEdit::returnPressed, this, [this] { subscribeToNewsletter(); });
    // Return and leaving the field both end an edit; either saves.
    connect(agentDistributionHostField, &QLineEdit::editingFinished, this, [this] { saveAgentDistributionHost(); });
}

void OptionsPreferencesViewController::viewDidLoad()
{
    loginItemCheckbox->setChecked(LoginItemWrapper::isEnabled());
    const Updater* updater = Updater::shared();
    // Without a shared updater the box is shown unticked.
    sendStatsCheckbox->setChecked(updater && updater->sendsSystemProfile());
}

void OptionsPreferencesViewController::viewDidAppear()
{
    // Read on every show: the setting may have changed while the pane was away.
    agentDistributionHostField->setText(AppSettings::agentDistributionHost());
    // The field shows the stored host again, so a message about an earlier refused text no longer
    // applies.
    agentDistributionHostError->hide();
}

// Can run twice for one edit, on Return and again on leaving the field; the second run just stores
// the same text. setText does not emit editingFinished, so writing the field here does not call
// back.
void OptionsPreferencesViewController::saveAgentDistributionHost()
{
    const QString host = agentDistributionHostField->text().trimmed();
    // Empty is let through before the host name check because it is a valid choice: it clears the
    // setting.
    if (!host.isEmpty() && !AgentCommand::isPlainHostName(host)) {
        // The refused text stays in the field so it can be corrected.
        agentDistributionHostError->setText(kAgentDistributionHostRefused);
        agentDistributionHostError->show();
        return;
    }
    AppSettings::setAgentDistributionHost(host);
    // Shows the text as stored, without the spaces that were trimmed off.
    agentDistributionHostField->setText(host);
    agentDistributionHostError->clear();
    agentDistributionHostError->hide();
}

// Runs after the click has already changed the box, so isChecked is the state the user wants.
void OptionsPreferencesViewController::toggleLoginItem()
{
    const bool wanted = loginItemCheckbox->isChecked();
    if (LoginItemWrapper::setEnabled(wanted))
        return;
    // The box shows what will happen at the next login, not what was asked for.
    loginItemCheckbox->setChecked(LoginItemWrapper::isEnabled());
    Alert::beginSheet(window(), QMessageBox::Warning,
                      wanted ? QStringLiteral("Kolvo could not be set to start at login.")
                             : QStringLiteral("Kolvo could not be kept from starting at login."),
                      QStringLiteral("Check that you can write to %1.").arg(LoginItemWrapper::autostartPath()),
                      {QStringLiteral("OK")});
}

void OptionsPreferencesViewController::toggleSendingStats()
{
    // With no updater there is nowhere to store the choice.
    if (Updater* updater = Updater::shared())
        updater->setSendsSystemProfile(sendStatsCheckbox->isChecked());
}

// The count goes up before the request starts, so it is right even if the answer arrives during
// the call. With two sign-ups running it is 2; the first answer lowers it to 1 and the bar stays,
// the second to 0 and the bar goes.
void OptionsPreferencesViewController::subscribeToNewsletter()
{
    ++m_running;
    progressIndicator->show();
    emailResponseField->hide();
    // Becomes null when the pane is destroyed, so an answer that arrives later is dropped instead
    // of reaching a deleted object.
    QPointer<OptionsPreferencesViewController> self(this);
    Mailchimp::subscribe(emailField->text(), [self](Result<bool> result) {
        if (self)
            self->showSubscriptionResult(result);
    });
}

// Only ok() picks the text; with several sign-ups running, the last answer to arrive is the one
// left on show.
void OptionsPreferencesViewController::showSubscriptionResult(const Result<bool>& result)
{
    emailResponseField->setText(result.ok() ? kSubscribed : kSubscriptionFailed);
    emailResponseField->show();
    // Kept at zero or above, so a call without a matching subscribeToNewsletter cannot upset the
    // count for later sign-ups.
    m_running = std::max(0, m_running - 1);
    progressIndicator->setVisible(m_running > 0);
}

} // namespace kolvo
