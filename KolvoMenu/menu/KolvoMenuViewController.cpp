/*
 * Runs the popover's content: a title bar, a table of rows and a tool bar, with the tunnels and
 * dashboard sockets behind the server rows. The table pulls its rows through rowCount(),
 * heightOfRow() and viewForRow(), which share the m_rows snapshot that rowCount() takes. A server
 * change leads to reloadMenus(), which closes the connections, rebuilds the rows and then has
 * openAllTunnels() ask for the tunnels. An answer comes back through tunnelOutcome(), which starts
 * the row's sockets or shows a failure. Closing raises m_generation, so an answer to an earlier
 * request is dropped.
 */
#include "menu/KolvoMenuViewController.h"

#include "dashboard/DashboardViewController.h"
#include "dashboard/MaskView.h"
#include "dashboard/ToolbarButton.h"
#include "dashboard/ToolbarView.h"
#include "extensions/ViewExtensions.h"
#include "menu/AppDelegate.h"
#include "menu/DashboardTableCellView.h"
#include "menu/MenuTableView.h"
#include "menu/NewsTableViewCell.h"
#include "menu/Notifications.h"
#include "menu/RemoteManager.h"
#include "model/Remote.h"
#include "platform/Application.h"
#include "platform/Appearance.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NamedColor.h"
#include "platform/NotificationCenter.h"
#include "preferences/PreferencesWindowController.h"
#include "preferences/ServerPreferencesViewController.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace kolvo {

KolvoMenuViewController* KolvoMenuViewController::freshController()
{
    return new KolvoMenuViewController;
}

KolvoMenuViewController::KolvoMenuViewController(QWidget* parent) : ViewController(parent)
{
    setObjectName(QStringLiteral("KolvoMenuViewController"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    titlebarView = new ToolbarView(this);
    titlebarView->setObjectName(QStringLiteral("titlebarView"));
    titlebarView->setFixedHeight(kTitleBarHeight);
    auto* titleRow = new QHBoxLayout(titlebarView);
    titleRow->setContentsMargins(12, 0, 12, 0);
    titleLabel = new QLabel(titlebarView);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(namedFont(QStringLiteral("AvenirNext"), QFont::Bold, 12));
    titleRow->addWidget(titleLabel);
    column->addWidget(titlebarView);

    menuTableView = new MenuTableView(this);
    // The table holds no server data of its own: these three callbacks must be set before its
    // first reload.
    menuTableView->numberOfRows = [this] { return rowCount(); };
    menuTableView->heightOfRow = [this](int row) { return heightOfRow(row); };
    menuTableView->viewForRow = [this](int row) { return viewForRow(row); };
    column->addWidget(menuTableView, 1);

    toolbarDividerView = new QWidget(this);
    toolbarDividerView->setObjectName(QStringLiteral("toolbarDividerView"));
    toolbarDividerView->setFixedHeight(1);
    column->addWidget(toolbarDividerView);

    toolbarView = new ToolbarView(this);
    toolbarView->setObjectName(QStringLiteral("toolbarView"));
    // One pixel less than the full height, because the divider above takes that pixel: the two
    // together are kToolbarHeight high.
    toolbarView->setFixedHeight(kToolbarHeight - 1);
    auto* tools = new QHBoxLayout(toolbarView);
    tools->setContentsMargins(6, 0, 6, 0);
    addServerButton = new ToolbarButton(toolbarView);
    addServerButton->setObjectName(QStringLiteral("addServerButton"));
    addServerButton->setText(QStringLiteral("+"));
    addServerButton->setToolTip(QStringLiteral("Add a server"));
    settingsButton = new ToolbarButton(toolbarView);
    settingsButton->setObjectName(QStringLiteral("settingsButton"));
    settingsButton->setText(QStringLiteral("\u2699"));
    for (ToolbarButton* button : {addServerButton, settingsButton}) {
        QFont font = button->font();
        font.setPixelSize(15);
        button->setFont(font);
    }
    tools->addWidget(addServerButton);
    tools->addStretch(1);
    tools->addWidget(settingsButton);
    column->addWidget(toolbarView);

    connect(addServerButton, &QToolButton::clicked, this, [this] { addNewServer(); });
    connect(settingsButton, &QToolButton::clicked, this, [this] { showSettingsMenu(); });
}

KolvoMenuViewController::~KolvoMenuViewController() = default;

// Only exactly one server gets the singular: 1 gives "KOLVO • 1 SERVER", while 0 gives "KOLVO • 0
// SERVERS".
QString KolvoMenuViewController::titleFor(qsizetype servers)
{
    return QStringLiteral("KOLVO \u2022 ") + QString::number(servers) + QStringLiteral(" SERVER") +
           (servers == 1 ? QString() : QStringLiteral("S"));
}

int KolvoMenuViewController::serverCount() const
{
    return int(RemoteManager::shared().documents().size());
}

void KolvoMenuViewController::viewDidLoad()
{
    titleLabel->setText(titleFor(serverCount()));
    links::fetchNews(this, [this](std::vector<NewsDataModel> news) { showNews(std::move(news)); });
    setupSettingsMenu();
    QPointer<KolvoMenuViewController> self(this);
    // Whoever posts kDidChangeServers, this class included, gets the rows rebuilt and the tunnels
    // restarted through reloadMenus().
    m_reloadMenusNotification =
        NotificationCenter::defaultCenter().observe(kDidChangeServers, [self](const Notification&) {
            if (self)
                self->reloadMenus();
        });
    m_appearanceObserver = NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(Appearance::kChangedNotification), [this](const Notification&) { updateAppearance(); });
}

void KolvoMenuViewController::viewDidAppear()
{
    updateAppearance();
}

void KolvoMenuViewController::updateAppearance()
{
    setBackgroundColour(toolbarDividerView, NamedColor::named(QStringLiteral("ToolbarDivider")).value_or(Qt::black));
    // The glyphs take the text colour: without vibrancy behind them, "DefaultBackground" would
    // paint them in the tool bar's own colour.
    const QColor tintColour = NamedColor::named(QStringLiteral("PrimaryText")).value_or(Qt::black);
    for (ToolbarButton* button : {addServerButton, settingsButton}) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, tintColour);
        button->setPalette(palette);
    }
    setTextColour(titleLabel, NamedColor::named(QStringLiteral("PrimaryText")));
    // The dashboards are rebuilt too, not just recoloured: the post reaches reloadMenus() through
    // the observer set in viewDidLoad(). Each appearance change, and each viewDidAppear(),
    // therefore closes the tunnels and opens them again.
    NotificationCenter::defaultCenter().post(kDidChangeServers);
}

void KolvoMenuViewController::reloadMenus()
{
    // The connections close before the rows are replaced, because the sockets are reached through
    // the cells of the current rows. The tunnels are asked for after the reload, because
    // tunnelOutcome() needs the new cells in place. Without a delegate the rows and title are
    // still renewed, but no tunnel is opened.
    closeAllConnections();
    menuTableView->reloadData();
    titleLabel->setText(titleFor(serverCount()));
    if (AppDelegate* delegate = AppDelegate::current()) {
        delegate->setPopoverSize();
        openAllTunnels();
    }
}

// Ends a showing: the tunnels close, the sockets of each dashboard row are dropped, and answers
// still on their way are made stale. The rows themselves stay, so the dashboards can be connected
// again by openAllTunnels().
void KolvoMenuViewController::closeAllConnections()
{
    RemoteManager::shared().closeAllTunnels();
    for (int row = 0; row < menuTableView->rowCount(); ++row) {
        if (DashboardTableCellView* cell = dashboardCell(row); cell && cell->dashboardVC())
            cell->dashboardVC()->dropSockets();
    }
    // Outcomes of the requests made so far belong to a showing that has ended.
    ++m_generation;
    // With the list empty, the next success for a row counts as its first and starts the sockets
    // again.
    m_connectedRows.clear();
}

// Stamps a request with the generation, row and server it was made for. The ticket does not keep
// the server alive: tunnelOutcome() has to lock its reference and gives up when the server is
// gone.
KolvoMenuViewController::TunnelTicket KolvoMenuViewController::ticketForRow(int row,
                                                                            const std::shared_ptr<Remote>& remote) const
{
    return TunnelTicket{m_generation, row, remote};
}

// Asks for a tunnel for every document, not only for those with a row. The tickets number the rows
// by displayOrder(), the same order viewForRow() uses, so an answer finds its cell.
void KolvoMenuViewController::openAllTunnels()
{
    RemoteManager& manager = RemoteManager::shared();
    const RemoteManager::DocumentList documents = manager.documents();
    const QStringList order = displayOrder();
    QPointer<KolvoMenuViewController> self(this);
    for (const auto& document : documents) {
        // A document that the saved order does not list gets row -1 from indexOf(), and
        // tunnelOutcome() ignores its answer.
        const TunnelTicket ticket = ticketForRow(int(order.indexOf(document->filePath())), document->remote);
        if (!document->remote) {
            dispatch::main(this, [this, ticket] { tunnelOutcome(ticket, false); });
            continue;
        }
        // The outcome is handled on a later turn of the menu's own thread, and not at all once
        // the menu is gone (a tunnel that ends with the program reports a failure then).
        manager.openTunnel(document->remote, [self, ticket](bool connected) {
            if (!self)
                return;
            dispatch::main(self.data(), [self, ticket, connected] {
                if (self)
                    self->tunnelOutcome(ticket, connected);
            });
        });
    }
}

void KolvoMenuViewController::tunnelOutcome(const TunnelTicket& ticket, bool connected)
{
    // A ticket made in generation 3 is worthless once closeAllConnections() has moved on to 4,
    // even if its tunnel did open.
    if (ticket.generation != m_generation || ticket.row < 0)
        return;
    DashboardTableCellView* cell = dashboardCell(ticket.row);
    const std::shared_ptr<Remote> remote = ticket.remote.lock();
    // The row may have been rebuilt for another server since the request, so the cell must still
    // hold the very same Remote object, not just sit at the same row.
    if (!cell || !remote || cell->remote() != remote)
        return;
    const auto started = std::find(m_connectedRows.begin(), m_connectedRows.end(), ticket.row);
    if (connected) {
        // The same tunnel reported twice (each showing asks twice): its sockets run already.
        if (started != m_connectedRows.end())
            return;
        m_connectedRows.push_back(ticket.row);
    } else if (started != m_connectedRows.end()) {
        // A tunnel that fails after it was connected is forgotten here, so that a later success
        // starts the sockets again instead of passing for a repeat.
        m_connectedRows.erase(started);
    }
    updateDashboard(connected, ticket.row);
}

// Null for the empty row, the news row and a row without a view, since the cast fails for them;
// callers use this to skip such rows.
DashboardTableCellView* KolvoMenuViewController::dashboardCell(int row) const
{
    return qobject_cast<DashboardTableCellView*>(menuTableView->view(row));
}

// Carries an accepted outcome to the row's dashboard. A failure only puts up the message; a
// success takes the mask off and then starts both sockets, which need the tunnel.
void KolvoMenuViewController::updateDashboard(bool connected, int row)
{
    DashboardTableCellView* cell = dashboardCell(row);
    if (!cell || !cell->dashboardVC())
        return;
    DashboardViewController* dashboard = cell->dashboardVC();
    if (!connected) {
        dashboard->showFailure(QStringLiteral("The socket tunnel could not be opened"));
        return;
    }
    dashboard->hideMask();
    dashboard->startDashboardSocket();
    dashboard->startStatusSocket();
}

QStringList KolvoMenuViewController::displayOrder()
{
    // The order is saved at start-up; should it be gone since, the servers are listed as the
    // folder lists them rather than not at all.
    if (std::optional<QStringList> order = RemoteManager::getServerOrder())
        return *order;
    QStringList paths;
    for (const auto& document : RemoteManager::shared().documents())
        paths.append(document->filePath());
    return paths;
}

int KolvoMenuViewController::rowCount() const
{
    // The table asks for the count first: one reading of the folder and the order serves the
    // whole reload (each reading lists the folder).
    m_rows.documents = RemoteManager::shared().documents();
    m_rows.order = displayOrder();
    const int servers = int(m_rows.documents.size());
    // The empty placeholder counts as a row, and so does the one news row: no servers and no news
    // give 1, three servers with unseen news give 4.
    return std::max(servers, 1) + (unseenNews() ? 1 : 0);
}

// Reads the snapshot from rowCount(), so the two agree within a reload. Server rows come first;
// with no servers row 0 is the placeholder, and what remains is the news row.
int KolvoMenuViewController::heightOfRow(int row) const
{
    const int servers = int(m_rows.documents.size());
    if (row < servers)
        return kDashboardRowHeight;
    if (servers == 0 && row == 0)
        return kEmptyRowHeight;
    return newsRowHeight();
}

// Server rows follow the saved order, not the order of the documents: row 2 shows the document
// whose path is third in the list. A row has no view when the order is shorter than the list of
// documents, when its path matches no document, or when the document has no remote.
QWidget* KolvoMenuViewController::viewForRow(int row)
{
    const int servers = int(m_rows.documents.size());
    if (row < servers) {
        if (row >= m_rows.order.size())
            return nullptr;
        const auto found = std::find_if(m_rows.documents.begin(), m_rows.documents.end(), [&](const auto& document) {
            return document->filePath() == m_rows.order.at(row);
        });
        if (found == m_rows.documents.end() || !(*found)->remote)
            return nullptr;
        const std::shared_ptr<ServerDocument>& document = *found;
        auto* cell = new DashboardTableCellView;
        cell->configure(document->remote);
        return cell;
    }
    if (servers == 0 && row == 0)
        return new EmptyTableCellView;
    const std::optional<NewsDataModel> news = unseenNews();
    if (!news)
        return nullptr;
    auto* cell = new NewsTableViewCell;
    cell->configure(*news);
    cell->didActOnNews = [this] { newsActedOn(); };
    return cell;
}

// Only the first unseen item is ever shown; the next one takes its place once that one has been
// seen.
std::optional<NewsDataModel> KolvoMenuViewController::unseenNews() const
{
    for (const NewsDataModel& item : newsItems) {
        if (!item.hasBeenSeen())
            return item;
    }
    return std::nullopt;
}

int KolvoMenuViewController::newsRowHeight() const
{
    const std::optional<NewsDataModel> news = unseenNews();
    if (!news)
        return 0;
    // The height depends on the item's content, so a throwaway cell is filled and measured at the
    // popover's width. AppDelegate::setPopoverSize() adds the same figure to the popover's height.
    NewsTableViewCell measure;
    measure.configure(*news);
    return measure.fittingHeight(AppDelegate::kPopoverWidth);
}

void KolvoMenuViewController::resizePopover()
{
    if (AppDelegate* delegate = AppDelegate::current())
        delegate->setPopoverSize();
}

void KolvoMenuViewController::newsActedOn()
{
    // The cell whose button brought us here is deleted only after its click handler returns.
    menuTableView->reloadData();
    if (AppDelegate::current()) {
        resizePopover();
        // The reload above replaced the dashboards, and the new ones have no sockets yet; this
        // post leads to reloadMenus(), which opens the tunnels again.
        NotificationCenter::defaultCenter().post(kDidChangeServers);
    }
}

// The news row comes right after the server rows or the placeholder: row 3 for three servers, row
// 1 for none. The items are stored first because both the row and the popover's size are worked
// out from them.
void KolvoMenuViewController::showNews(std::vector<NewsDataModel> news)
{
    newsItems = std::move(news);
    // A full reload would replace every dashboard and leave them without sockets; the news row
    // is the only one that changes.
    menuTableView->reloadRows(std::max(serverCount(), 1));
    resizePopover();
}

void KolvoMenuViewController::setupSettingsMenu()
{
    settingsMenu = new QMenu(this);
    settingsMenu->setObjectName(QStringLiteral("settingsMenu"));
    QAction* preferences =
        settingsMenu->addAction(QStringLiteral("Preferences..."), this, [this] { showPreferences(); });
    preferences->setObjectName(QStringLiteral("preferencesAction"));
    settingsMenu->addSeparator();
    QAction* quit = settingsMenu->addAction(QStringLiteral("Quit"), this, [this] { quitApplication(); });
    quit->setObjectName(QStringLiteral("quitAction"));
}

// Opens the menu with its first action, Preferences, at the mouse pointer. The menu does not exist
// until viewDidLoad() has run.
void KolvoMenuViewController::showSettingsMenu()
{
    if (settingsMenu)
        settingsMenu->popup(QCursor::pos(), settingsMenu->actions().value(0));
}

void KolvoMenuViewController::showPreferences()
{
    // While the window is open the program is a regular one: hiding the popover then keeps the
    // tunnels the window's Servers pane polls.
    Application::setActivationPolicy(Application::ActivationPolicy::regular);
    // The window's controller is made on first use and kept, so a later call brings the same
    // window back, switched to its Servers pane.
    if (!preferencesWindowController)
        preferencesWindowController = std::make_unique<PreferencesWindowController>();
    else
        preferencesWindowController->showServerPreferences();
    preferencesWindowController->show();
    preferencesWindowController->raise();
    preferencesWindowController->activateWindow();
}

void KolvoMenuViewController::addNewServer()
{
    // This must come first: it creates the controller that the next lines use without a null
    // check.
    showPreferences();
    if (preferencesWindowController->serverPrefsVC)
        preferencesWindowController->serverPrefsVC->addNewServer();
}

// The Quit action and the signal notifier in main() both end here. The connections close before
// the event loop is told to stop; aboutToQuit then runs closeAllConnections() once more through
// the delegate, so it has to bear being called twice.
void KolvoMenuViewController::quitApplication()
{
    closeAllConnections();
    QCoreApplication::quit();
}

} // namespace kolvo
