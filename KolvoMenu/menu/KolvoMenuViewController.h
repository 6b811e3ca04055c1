#pragma once

#include "menu/AgentLinks.h"
#include "platform/ViewController.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;

namespace kolvo {

class DashboardTableCellView;
class MenuTableView;
class ObserverToken;
class PreferencesWindowController;
class Remote;
class ServerDocument;
class ToolbarButton;
class ToolbarView;

// The popover's content: a title with the number of servers, one live dashboard row per server
// in the display order (or the empty row), a row for the first unseen news item, and a tool
// bar with the add-server and settings buttons. It opens every server's tunnel when the popover
// shows and closes them all on request. Main thread only.
class KolvoMenuViewController : public ViewController {
    Q_OBJECT
public:
    static constexpr int kDashboardRowHeight = 100;
    static constexpr int kEmptyRowHeight = 140;
    static inline const QString kUnableToConnect = QStringLiteral("Unable to connect! Please check server settings.");

    // The one controller of the program.
    static KolvoMenuViewController* freshController();
    explicit KolvoMenuViewController(QWidget* parent = nullptr);
    ~KolvoMenuViewController() override;

    // "KOLVO • 3 SERVERS"
    static QString titleFor(qsizetype servers);

    void updateAppearance();
    void reloadMenus();
    void closeAllConnections();
    void openAllTunnels();
    // Unmasks the row's dashboard and starts its sockets, or masks it with kUnableToConnect.
    void updateDashboard(bool connected, int row);

    // Where a tunnel request's outcome goes: the row it was made for, in the table that was
    // shown when it was made, for that server. An outcome for an earlier table or showing (a
    // reload or a close happened since), or for a row that now shows another server, is dropped.
    struct TunnelTicket {
        quint64 generation = 0;
        int row = -1;
        std::weak_ptr<Remote> remote;
    };
    TunnelTicket ticketForRow(int row, const std::shared_ptr<Remote>& remote) const;
    void tunnelOutcome(const TunnelTicket& ticket, bool connected);

    void showNews(std::vector<NewsDataModel> news);
    std::optional<NewsDataModel> unseenNews() const;
    // The news row's height at the popover's width; 0 without an unseen item.
    int newsRowHeight() const;

    void setupSettingsMenu();
    void showSettingsMenu();
    void showPreferences();
    void addNewServer();
    void quitApplication();

    // Widgets, for the program and tests.
    ToolbarView* titlebarView = nullptr;
    QLabel* titleLabel = nullptr;
    MenuTableView* menuTableView = nullptr;
    ToolbarView* toolbarView = nullptr;
    QWidget* toolbarDividerView = nullptr;
    ToolbarButton* addServerButton = nullptr;
    ToolbarButton* settingsButton = nullptr;
    QMenu* settingsMenu = nullptr;
    // Made on the first request for the preferences, kept for the program's life.
    std::unique_ptr<PreferencesWindowController> preferencesWindowController;
    std::vector<NewsDataModel> newsItems;

    // The dashboard cell of a row, if that row shows one.
    DashboardTableCellView* dashboardCell(int row) const;

    static constexpr int kTitleBarHeight = 32;
    static constexpr int kToolbarHeight = 24;

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    static QStringList displayOrder();
    int serverCount() const;
    int rowCount() const;
    int heightOfRow(int row) const;
    QWidget* viewForRow(int row);
    void newsActedOn();
    void resizePopover();

    // The servers and their order as the table's current reload reads them.
    struct RowSource {
        std::vector<std::shared_ptr<ServerDocument>> documents;
        QStringList order;
    };
    mutable RowSource m_rows;

    std::unique_ptr<ObserverToken> m_reloadMenusNotification;
    std::unique_ptr<ObserverToken> m_appearanceObserver;
    // Counts tables and showings: a tunnel outcome carries the value of its request.
    quint64 m_generation = 0;
    // Rows of the current generation whose dashboards started their sockets.
    std::vector<int> m_connectedRows;
};

} // namespace kolvo
