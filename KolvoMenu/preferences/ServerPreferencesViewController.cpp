/*
 * Builds the Servers pane, with the list and its buttons on the left and either the selected
 * server's detail or a hint panel on the right. A change of selection runs
 * tableViewSelectionDidChange, which tears down the old detail before it shows the next.
 * reloadData refreshes the list without that teardown: it clears and restores the selection under
 * m_reloading, so the terminal and poll of a server that is still listed carry on. Across a reload
 * the selected server is known by m_selectedPath, since its row number may change.
 */
#include "preferences/ServerPreferencesViewController.h"

#include "connection/KolvoGoAPI.h"
#include "menu/RemoteManager.h"
#include "model/ServerDocument.h"
#include "preferences/ServerListModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace kolvo {

ServerPreferencesViewController::ServerPreferencesViewController(QWidget* parent) : ViewController(parent)
{
    setObjectName(QStringLiteral("ServerPreferencesViewController"));
    // Made before buildList, which hands the model to the table.
    m_model = new ServerListModel(this);
    // The timer is only set up here. showServerDetail connects its timeout to a fetch for the
    // chosen server and starts it; clearDetail stops and disconnects it.
    versionTimer = new QTimer(this);
    versionTimer->setObjectName(QStringLiteral("versionTimer"));
    versionTimer->setInterval(kVersionPollMs);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    auto* list = new QWidget(this);
    buildList(list);
    list->setFixedWidth(240);
    layout->addWidget(list);
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    detailView = new QWidget(right);
    detailView->setObjectName(QStringLiteral("detailView"));
    buildDetail(detailView);
    emptyView = new QWidget(right);
    emptyView->setObjectName(QStringLiteral("emptyView"));
    buildEmptyView(emptyView);
    // Both views share one column and one is hidden while the other shows, so the visible one
    // fills the whole height.
    rightLayout->addWidget(detailView, 1);
    rightLayout->addWidget(emptyView, 1);
    layout->addWidget(right, 1);
}

// Defaulted here, where KolvoGoAPI is a complete type: destroying a unique_ptr to it, such as
// make_unique gives kolvoAPI, needs the full definition.
ServerPreferencesViewController::~ServerPreferencesViewController() = default;

void ServerPreferencesViewController::buildList(QWidget* parent)
{
    tableView = new QTableView(parent);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setModel(m_model);
    // One row at a time: selectedRow and the model's mimeData both look only at the first row they
    // are given.
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->horizontalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->hide();
    // Fixed rows take the default section size and ignore the model's size hint. At 70 pixels, a
    // 48-pixel icon leaves 22 to spare.
    tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView->verticalHeader()->setDefaultSectionSize(ServerListModel::kRowHeight);
    tableView->setIconSize(QSize(ServerListModel::kIconSize, ServerListModel::kIconSize));
    tableView->setShowGrid(false);
    tableView->setDragEnabled(true);
    tableView->setAcceptDrops(true);
    tableView->setDropIndicatorShown(true);
    // InternalMove accepts only moves that start in this table. With overwrite mode off, drops can
    // land between rows, which is where the model takes them.
    tableView->setDragDropMode(QAbstractItemView::InternalMove);
    tableView->setDefaultDropAction(Qt::MoveAction);
    tableView->setDragDropOverwriteMode(false);

    addButton = new QPushButton(QStringLiteral("+"), parent);
    addButton->setObjectName(QStringLiteral("addButton"));
    addButton->setToolTip(QStringLiteral("Add a server"));
    removeButton = new QPushButton(QStringLiteral("\u2212"), parent);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setToolTip(QStringLiteral("Remove the selected server"));
    editButton = new QPushButton(QStringLiteral("Edit..."), parent);
    editButton->setObjectName(QStringLiteral("editButton"));
    editButton->setToolTip(QStringLiteral("Edit the selected server"));

    for (QPushButton* button : {addButton, removeButton})
        button->setFixedWidth(36);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton);
    buttons->addStretch(1);
    buttons->addWidget(editButton);
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView, 1);
    layout->addLayout(buttons);

    // setModel gives the table a new selection model, so this connection must come after it. The
    // m_reloading check keeps the clearing and reselecting of a reload from being taken for the
    // user's choice.
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_reloading)
            tableViewSelectionDidChange();
    });
    // The first click of the pair has already selected the row, so editServer finds that server's
    // document in place.
    connect(tableView, &QTableView::doubleClicked, this, [this] { editServer(); });
    connect(addButton, &QPushButton::clicked, this, [this] { addNewServer(); });
    // The button stays enabled without a selection; removeServer itself returns when there is no
    // document to remove.
    connect(removeButton, &QPushButton::clicked, this, [this] { removeServer(); });
    connect(editButton, &QPushButton::clicked, this, [this] { editServer(); });
}

void ServerPreferencesViewController::buildDetail(QWidget* parent)
{
    auto* caption = new QLabel(QStringLiteral("Agent version:"), parent);
    kolvodVersionLabel = new QLabel(parent);
    kolvodVersionLabel->setObjectName(QStringLiteral("kolvodVersionLabel"));
    kolvodVersionLabel->setTextFormat(Qt::PlainText);
    kolvodVersionLabel->setMinimumWidth(90);
    // The button's text is also its state: uninstallKolvod compares it with kUninstall to pick the
    // script. Any new wording has to go through the two constants, or the choice goes wrong.
    kolvodUninstallButton = new QPushButton(kInstall, parent);
    kolvodUninstallButton->setObjectName(QStringLiteral("kolvodUninstallButton"));
    kolvodUninstallButton->setToolTip(
        QStringLiteral("Types the agent's install or uninstall command into the terminal"));
    // The container outlives the terminals: showServerDetail puts a new one inside it for a server
    // with a remote, and clearDetail takes it out again.
    terminalContainer = new QWidget(parent);
    terminalContainer->setObjectName(QStringLiteral("terminalContainer"));
    terminalContainer->setMinimumHeight(200);

    auto* top = new QHBoxLayout;
    top->addWidget(caption);
    top->addWidget(kolvodVersionLabel);
    top->addStretch(1);
    top->addWidget(kolvodUninstallButton);
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(terminalContainer, 1);

    connect(kolvodUninstallButton, &QPushButton::clicked, this, [this] { uninstallKolvod(); });
}

void ServerPreferencesViewController::buildEmptyView(QWidget* parent)
{
    emptyOptionsStackView = new QWidget(parent);
    emptyOptionsStackView->setObjectName(QStringLiteral("emptyOptionsStackView"));
    auto* stack = new QVBoxLayout(emptyOptionsStackView);
    stack->setSpacing(16);

    auto* addOption = new QFrame(emptyOptionsStackView);
    addOption->setObjectName(QStringLiteral("addServerOption"));
    addOption->setFrameShape(QFrame::StyledPanel);
    auto* addLayout = new QVBoxLayout(addOption);
    auto* addText = new QLabel(QStringLiteral("Add a server: Kolvo logs in over SSH, installs its agent and then "
                                              "shows the server's dashboard in the tray."),
                               addOption);
    addText->setWordWrap(true);
    auto* addOptionButton = new QPushButton(QStringLiteral("Add Server..."), addOption);
    addOptionButton->setObjectName(QStringLiteral("addServerOptionButton"));
    addLayout->addWidget(addText);
    addLayout->addWidget(addOptionButton, 0, Qt::AlignLeft);
    connect(addOptionButton, &QPushButton::clicked, this, [this] { addNewServer(); });
    stack->addWidget(addOption);

    chooseServerOption = new QFrame(emptyOptionsStackView);
    chooseServerOption->setObjectName(QStringLiteral("chooseServerOption"));
    chooseServerOption->setFrameShape(QFrame::StyledPanel);
    auto* chooseLayout = new QVBoxLayout(chooseServerOption);
    auto* chooseText = new QLabel(QStringLiteral("Choose a server in the list to see its agent and open a "
                                                 "terminal on it."),
                                  chooseServerOption);
    chooseText->setWordWrap(true);
    chooseLayout->addWidget(chooseText);
    // It is not in the stack's layout yet. updateEmptyState adds and shows it once there is a
    // server to choose.
    chooseServerOption->hide();

    auto* layout = new QVBoxLayout(parent);
    // The stretches of 1 and 2 share out the spare height: of 300 spare pixels, 100 go above the
    // options and 200 below.
    layout->addStretch(1);
    layout->addWidget(emptyOptionsStackView);
    layout->addStretch(2);
}

void ServerPreferencesViewController::viewDidLoad()
{
    detailView->hide();
    emptyView->show();
}

void ServerPreferencesViewController::viewDidAppear()
{
    updateEmptyState();
}

void ServerPreferencesViewController::viewDidDisappear()
{
    // The terminal stays connected; only the poll stops, until the next selection.
    versionTimer->stop();
}

void ServerPreferencesViewController::updateEmptyState()
{
    // The cast holds because buildEmptyView gives this widget a QVBoxLayout; another kind of
    // layout there would break it.
    auto* stack = static_cast<QVBoxLayout*>(emptyOptionsStackView->layout());
    const std::optional<QStringList> order = RemoteManager::getServerOrder();
    // Taken out first, so that repeated calls never leave it in the layout twice. Removing a
    // widget the layout does not hold does nothing.
    stack->removeWidget(chooseServerOption);
    if (order && !order->isEmpty()) {
        stack->addWidget(chooseServerOption);
        chooseServerOption->show();
    } else {
        chooseServerOption->hide();
    }
}

// Gives -1 when nothing is selected, which tableViewSelectionDidChange takes as a deselection.
int ServerPreferencesViewController::selectedRow() const
{
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ServerPreferencesViewController::reloadData()
{
    // The row's server, not its number: the files may have changed under the table.
    const QString selectedPath = m_selectedPath;
    const bool hadSelection = !selectedPath.isEmpty();
    // The flag must cover everything from the clearing to selectRow. Either one can emit
    // selectionChanged, and handling it would run clearDetail, ending the terminal's shell
    // although the same server stays selected.
    m_reloading = true;
    tableView->selectionModel()->clearSelection();
    m_model->reload();
    int row = -1;
    if (hadSelection) {
        // If the selected server was at row 2 and the one at row 0 has gone, its path is now found
        // at row 1, and that row is selected.
        const std::optional<QStringList> order = RemoteManager::getServerOrder();
        row = order ? int(order->indexOf(selectedPath)) : -1;
    }
    if (row >= 0)
        tableView->selectRow(row);
    // The clearing above went unhandled because of the flag, so a server that has vanished needs
    // the direct call below. selectedRow then gives -1, which closes the detail and empties
    // m_selectedPath.
    m_reloading = false;
    // The selected server is no longer listed: its detail goes as with any deselection.
    if (hadSelection && row < 0)
        tableViewSelectionDidChange();
}

} // namespace kolvo
