// The Servers pane's detail: the selected server's agent version, polled through its tunnel,
// and the agent's install or uninstall command typed into the server's terminal.
#include "connection/KolvoGoAPI.h"
#include "connection/KolvoLocalProcess.h"
#include "extensions/LayoutMode.h"
#include "menu/RemoteManager.h"
#include "model/ServerDocument.h"
#include "preferences/ServerListModel.h"
#include "preferences/ServerPreferencesViewController.h"
#include "setup/AgentCommand.h"
#include "setup/SshTerminalView.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace kolvo {

void ServerPreferencesViewController::tableViewSelectionDidChange()
{
    clearDetail();
    updateEmptyState();
    const int row = selectedRow();
    m_selectedPath = row < 0 ? QString() : ServerListModel::pathAt(row);
    if (row < 0)
        return;
    detailView->show();
    emptyView->hide();
    const QString path = m_selectedPath;
    if (path.isEmpty())
        return;
    std::shared_ptr<ServerDocument> document = RemoteManager::shared().documentForPath(path);
    if (!document)
        return;
    selectedDocument = document;
    showServerDetail(document);
}

void ServerPreferencesViewController::clearDetail()
{
    // Answers still on their way belong to the detail that goes now.
    ++m_detailGeneration;
    kolvodVersionLabel->clear();
    // The terminal and its shell go with it.
    if (terminalView) {
        terminalView->hide();
        terminalView->setParent(nullptr);
        terminalView->deleteLater();
    }
    terminalView = nullptr;
    // The title an earlier server's answer gave must not offer its command for the next one.
    kolvodUninstallButton->setText(kInstall);
    versionTimer->stop();
    versionTimer->disconnect(this);
    detailView->hide();
    emptyView->show();
    updateEmptyState();
}

void ServerPreferencesViewController::showServerDetail(const std::shared_ptr<ServerDocument>& document)
{
    fetchVersion(document);
    connect(versionTimer, &QTimer::timeout, this, [this, document] { fetchVersion(document); });
    versionTimer->start();
    updateEmptyState();
    if (!document->remote)
        return;
    // It logs in and opens the shell as it is made; failures show inside it.
    auto* terminal = new SshTerminalView(document->remote, QRect(), terminalContainer);
    terminal->setObjectName(QStringLiteral("terminalView"));
    terminalView = terminal;
    addSubview(terminalContainer, terminal, {LayoutMode::fill()});
    terminal->show();
    terminal->setFocus(Qt::OtherFocusReason);
}

void ServerPreferencesViewController::fetchVersion(const std::shared_ptr<ServerDocument>& document)
{
    if (!document || !document->remote)
        return;
    const Remote& remote = *document->remote;
    // The menu opens the tunnels; the pane only uses one that is open now. A closed tunnel
    // keeps the ports it had: asking there would reach nothing and offer "Install" for an agent
    // that runs.
    if (!remote.localProcess || remote.localProcess->state() != KolvoLocalProcess::State::open ||
        !remote.localProcess->restPort)
        return;
    const std::optional<QString> accessKey = remote.accessKeyValue();
    if (!accessKey)
        return;
    kolvoAPI = std::make_unique<KolvoGoAPI>(*remote.localProcess->restPort, *accessKey);
    QPointer<ServerPreferencesViewController> self(this);
    const quint64 generation = m_detailGeneration;
    // The request lives on in the HTTP session until its reply ends, whatever becomes of the
    // client; its answer counts only for the detail it was asked for.
    kolvoAPI->getVersion([self, generation](qint64 version) {
        if (self && self->m_detailGeneration == generation)
            self->showVersion(version);
    });
}

void ServerPreferencesViewController::showVersion(qint64 version)
{
    if (version < 1) {
        kolvodVersionLabel->setText(kUnavailable);
        kolvodUninstallButton->setText(kInstall);
        return;
    }
    kolvodUninstallButton->setText(kUninstall);
    kolvodUninstallButton->show();
    kolvodVersionLabel->setText(QString::number(version));
}

void ServerPreferencesViewController::uninstallKolvod()
{
    if (!terminalView || !selectedDocument || !selectedDocument->remote)
        return;
    const std::optional<QString> accessKey = selectedDocument->remote->accessKeyValue();
    if (!accessKey)
        return;
    const AgentCommand::Script script =
        kolvodUninstallButton->text() == kUninstall ? AgentCommand::Script::uninstall : AgentCommand::Script::install;
    const Result<QString> line = AgentCommand::paneLine(script, *accessKey);
    if (!line) {
        // Nothing is typed; the user reads why where the command would have run.
        terminalView->feed(QStringLiteral("\r\n") + line.error().message + QStringLiteral("\r\n"));
        return;
    }
    terminalView->sendString(*line);
}

} // namespace kolvo
