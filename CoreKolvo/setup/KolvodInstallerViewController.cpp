#include "setup/KolvodInstallerViewController.h"

#include "model/Remote.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"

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
    return nullptr;
}

void KolvodInstallerViewController::setRemote(std::shared_ptr<Remote> remote)
{
    m_remote = std::move(remote);
}

void KolvodInstallerViewController::viewKolvodDetails()
{
    const QUrl url(AppSettings::webSiteAddress() + "/kolvod.html");
    if (url.isValid() && !url.host().isEmpty())
        UrlOpener::open(url);
}

} // namespace kolvo
