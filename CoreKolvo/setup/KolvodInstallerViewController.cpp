#include "setup/KolvodInstallerViewController.h"

#include "extensions/LayoutMode.h"
#include "model/Remote.h"
#include "platform/KeychainStore.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "setup/AgentCommand.h"
#include "setup/SshTerminalView.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kolvo {

KolvodInstallerViewController::KolvodInstallerViewController(QWidget* parent) : ViewController(parent)
{
    setObjectName(QStringLiteral("KolvodInstallerViewController"));
    introLabel = new QLabel(kPressReturn, this);
    introLabel->setObjectName(QStringLiteral("introLabel"));
    introLabel->setTextFormat(Qt::PlainText);
    introLabel->setWordWrap(true);
    terminalContainerView = new QWidget(this);
    terminalContainerView->setObjectName(QStringLiteral("terminalContainerView"));
    terminalContainerView->setMinimumSize(460, 260);
    detailsButton = new QPushButton(QStringLiteral("About the Kolvo agent..."), this);
    detailsButton->setObjectName(QStringLiteral("viewKolvodDetailsButton"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(introLabel);
    layout->addWidget(terminalContainerView, 1);
    layout->addWidget(detailsButton, 0, Qt::AlignLeft);
    connect(detailsButton, &QPushButton::clicked, this, &KolvodInstallerViewController::viewKolvodDetails);
}

KolvodInstallerViewController::~KolvodInstallerViewController() = default;

SshTerminalView* KolvodInstallerViewController::terminalView() const
{
    // Null before the first terminal opens and again once the view is destroyed, because QPointer
    // clears itself.
    return m_terminalView.data();
}

void KolvodInstallerViewController::setRemote(std::shared_ptr<Remote> remote)
{
    m_remote = std::move(remote);
    if (!m_remote || !m_remote->accessKey)
        return;
    const std::optional<QString> accessKey = KeychainStore::get(*m_remote->accessKey);
    if (!accessKey)
        return;
    loadViewIfNeeded();
    if (!terminalContainerView)
        return;
    if (m_terminalView)
        m_terminalView->deleteLater();
    auto* terminal = new SshTerminalView(m_remote, QRect(), terminalContainerView);
    m_terminalView = terminal;
    addSubview(terminalContainerView, terminal, {LayoutMode::fill()});
    terminal->show();
    terminal->setFocus(Qt::OtherFocusReason);
    // Without an operating system or an architecture the line builder says which is missing.
    const Result<QString> line = AgentCommand::installerLine(*m_remote, *accessKey);
    if (!line) {
        // Nothing is typed; the user reads why where the line would have been, and the page
        // does not ask for a Return that would run nothing.
        terminal->feed(line.error().message + QStringLiteral("\r\n"));
        introLabel->setText(kNothingTyped + line.error().message);
        return;
    }
    introLabel->setText(kPressReturn);
    terminal->sendString(*line);
}

void KolvodInstallerViewController::viewKolvodDetails()
{
    const QUrl url(AppSettings::webSiteAddress() + "/kolvod.html");
    // Without a configured site the address is just "/kolvod.html", which parses as a relative URL
    // but has no host, so nothing is opened.
    if (url.isValid() && !url.host().isEmpty())
        UrlOpener::open(url);
}

} // namespace kolvo
