#pragma once

#include "platform/ViewController.h"
#include "preferences/ServerListModel.h"

#include <QPointer>
#include <QString>

#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace kolvo {

class EditServerWindowController;
class KolvoGoAPI;
class KolvodInstallerViewController;
class NewServerWindowController;
class Remote;
class ServerDocument;
class SshTerminalView;

// The Servers pane: the servers in their display order (dragged to reorder), the selected
// server's detail (its agent's version, polled every 5 s through the server's open tunnel, the
// agent's install or uninstall command typed into an SSH terminal on the server), and adding,
// editing and removing servers through the setup sheets. Main thread only.
class ServerPreferencesViewController : public ViewController {
    Q_OBJECT
public:
    static constexpr int kVersionPollMs = 5000;
    static inline const QString kUnavailable = QStringLiteral("Unavailable");
    static inline const QString kInstall = QStringLiteral("Install");
    static inline const QString kUninstall = QStringLiteral("Uninstall");

    explicit ServerPreferencesViewController(QWidget* parent = nullptr);
    ~ServerPreferencesViewController() override;

    // Widgets, for the window and for tests.
    QTableView* tableView = nullptr;
    QLabel* kolvodVersionLabel = nullptr;
    QPushButton* kolvodUninstallButton = nullptr;
    QWidget* detailView = nullptr;
    QWidget* emptyView = nullptr;
    QWidget* emptyOptionsStackView = nullptr;
    QFrame* chooseServerOption = nullptr;
    QWidget* terminalContainer = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* editButton = nullptr;
    ServerListModel* model() const { return m_model; }

    QPointer<NewServerWindowController> newServerWindowController;
    QPointer<EditServerWindowController> editServerWindowController;
    // The last addition's installer page, with its terminal and shell; the pane keeps it,
    // hidden, once its sheet has gone, until the next addition replaces it.
    QPointer<KolvodInstallerViewController> kolvodInstallerViewController;
    QPointer<SshTerminalView> terminalView;
    std::unique_ptr<KolvoGoAPI> kolvoAPI;
    std::shared_ptr<ServerDocument> selectedDocument;
    QTimer* versionTimer = nullptr;
    std::shared_ptr<ServerDocument> newServer;

    // The list: reloads the rows, keeping the selected server selected (its detail goes on).
    void reloadData();
    void updateEmptyState();
    int selectedRow() const;

    // The detail.
    void tableViewSelectionDidChange();
    void clearDetail();
    void showServerDetail(const std::shared_ptr<ServerDocument>& document);
    void fetchVersion(const std::shared_ptr<ServerDocument>& document);
    void showVersion(qint64 version);
    void uninstallKolvod();

    // Adding, editing and removing.
    void addNewServer();
    void showInstaller(const std::shared_ptr<Remote>& remote);
    // Saves the new server's document; a save that fails is shown in the add sheet, which stays
    // open.
    void saveNewServer(const std::shared_ptr<Remote>& remote);
    void newServerDidSave(const std::shared_ptr<ServerDocument>& document);
    void newServerSheetDidEnd(int returnCode);
    void editServer();
    void editServerSheetDidEnd(int returnCode);
    void removeServer();
    // Removes the server: its tunnel, its keychain items, its file, then its detail and the
    // selection. A step that fails is shown on the pane's window and nothing after it is done.
    // True when the server is gone.
    bool deleteServer(const std::shared_ptr<ServerDocument>& document);

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

private:
    void buildList(QWidget* parent);
    void buildDetail(QWidget* parent);
    void buildEmptyView(QWidget* parent);
    void showRemovalFailure(const QString& name, const QString& why);

    ServerListModel* m_model = nullptr;
    // Counts the details shown: a version answer is shown only for the detail it was asked for.
    quint64 m_detailGeneration = 0;
    // A reload puts the selection back without the detail starting again.
    bool m_reloading = false;
    // The file of the selected row, when a row is selected.
    QString m_selectedPath;
};

} // namespace kolvo
