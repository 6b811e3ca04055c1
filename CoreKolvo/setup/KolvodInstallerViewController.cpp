/*
 * Shows a terminal on a new server with the agent's install line waiting in it. setRemote() does
 * the work: it looks up the access key, replaces any earlier terminal with one for the given
 * record, and asks AgentCommand for the line to type. The details button is independent of that
 * and opens a page below the configured web site.
 */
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
    auto* intro = new QLabel(QStringLiteral("Press Return in the terminal to install the Kolvo agent on your server. "
                                            "sudo may ask for your password."),
                             this);
    intro->setWordWrap(true);
    terminalContainerView = new QWidget(this);
    terminalContainerView->setObjectName(QStringLiteral("terminalContainerView"));
    terminalContainerView->setMinimumSize(460, 260);
    detailsButton = new QPushButton(QStringLiteral("About the Kolvo agent..."), this);
    detailsButton->setObjectName(QStringLiteral("viewKolvodDetailsButton"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(intro);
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
    // The record is kept even when the method stops here, so remote() returns it although no
    // terminal was opened for it.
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
    // The terminal is already open, so the user still gets a shell, just with nothing typed. Only
    // absent values stop here; a present but malformed one goes on to installerLine() and its
    // error is shown.
    if (!m_remote->operatingSystem || !m_remote->architecture)
        return;
    const Result<QString> line = AgentCommand::installerLine(*m_remote, *accessKey);
    if (!line) {
        // Nothing is typed; the user reads why where the line would have been.
        terminal->feed(line.error().message + QStringLiteral("\r\n"));
        return;
    }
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
