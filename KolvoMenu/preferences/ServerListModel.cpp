/*
 * Serves the table straight from the saved server order and the server files, holding no rows of
 * its own. A drag carries a path instead of a row number, and the drop finds its row again by
 * searching the current order. Both dropMimeData and moveRows end in moveServer, where the order
 * is changed, saved and announced. Nothing here watches for changes made elsewhere, so those need
 * a call to reload.
 */
#include "preferences/ServerListModel.h"

#include "extensions/FileIcon.h"
#include "menu/Notifications.h"
#include "menu/RemoteManager.h"
#include "model/ServerDocument.h"
#include "platform/NotificationCenter.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QSize>

namespace kolvo {

ServerListModel::ServerListModel(QObject* parent) : QAbstractTableModel(parent) {}

// An empty reset is enough because no rows are stored. Views lose their selection in a reset, so a
// caller that wants it kept has to restore it.
void ServerListModel::reload()
{
    beginResetModel();
    endResetModel();
}

QString ServerListModel::pathAt(int row)
{
    const std::optional<QStringList> order = RemoteManager::getServerOrder();
    if (!order || row < 0 || row >= order->size())
        return {};
    return order->at(row);
}

int ServerListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    const std::optional<QStringList> order = RemoteManager::getServerOrder();
    return order ? int(order->size()) : 0;
}

int ServerListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // The size hint and the unsupported roles are answered first, so only the three roles below
    // cost a file read.
    if (role == Qt::SizeHintRole)
        return QSize(0, kRowHeight);
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::ToolTipRole)
        return {};
    const QString path = pathAt(index.row());
    if (path.isEmpty())
        return {};
    // Each row reads its file again: a file that is gone or unreadable shows an empty row.
    Result<std::unique_ptr<ServerDocument>> document = ServerDocument::fromFile(path);
    if (!document)
        return {};
    // A reference into the document, which lives until the function returns. Without a remote the
    // texts are empty, but the icon still shows.
    const std::shared_ptr<Remote>& remote = document.value()->remote;
    switch (role) {
    case Qt::DisplayRole:
        return remote ? remote->remoteName : QString();
    case Qt::ToolTipRole:
        return remote ? remote->userName + '@' + remote->remoteAddress : QString();
    default: {
        const QPixmap icon = FileIcon::icon(QFileInfo(path).fileName(), false);
        return icon.isNull() ? QVariant() : QVariant(QIcon(icon));
    }
    }
}

Qt::ItemFlags ServerListModel::flags(const QModelIndex& index) const
{
    // Only the gaps between rows (the invalid index) take drops: a drop onto a row is refused.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList ServerListModel::mimeTypes() const
{
    return {kServerPasteboardType};
}

QMimeData* ServerListModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    const QString path = pathAt(indexes.first().row());
    if (path.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(kServerPasteboardType, path.toUtf8());
    return data;
}

Qt::DropActions ServerListModel::supportedDragActions() const
{
    // The inherited removeRows removes nothing, so a view that tidies up after a move drag cannot
    // delete the row that has just moved.
    return Qt::MoveAction;
}

Qt::DropActions ServerListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool ServerListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                      const QModelIndex& parent) const
{
    // The row is not checked here, so a drop below the last row passes with -1 and dropMimeData
    // resolves it.
    return data && data->hasFormat(kServerPasteboardType) && action == Qt::MoveAction && !parent.isValid();
}

bool ServerListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                   const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const QString path = QString::fromUtf8(data->data(kServerPasteboardType));
    if (path.isEmpty())
        return false;
    // A drop on the empty space below the rows comes with row -1: it lands at the end.
    return moveServer(path, row < 0 ? rowCount() : row);
}

bool ServerListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                               const QModelIndex& destinationParent, int destinationChild)
{
    if (sourceParent.isValid() || destinationParent.isValid() || count != 1)
        return false;
    const QString path = pathAt(sourceRow);
    return !path.isEmpty() && moveServer(path, destinationChild);
}

bool ServerListModel::moveServer(const QString& path, int proposedRow)
{
    std::optional<QStringList> order = RemoteManager::getServerOrder();
    if (!order)
        return false;
    // The order may have changed since the drag began; a path no longer in it is refused.
    const int old = int(order->indexOf(path));
    if (old < 0)
        return false;
    // With A, B, C, D, dropping B (old 1) above row 3 gives destination 2 and A, C, B, D; dropping
    // D (old 3) above row 1 gives A, D, B, C.
    const int above = std::clamp(proposedRow, 0, int(order->size()));
    // The destination once the dragged row has been taken out.
    const int destination = above > old ? above - 1 : above;
    // For old 1, both above 1 and above 2 give destination 1. Qt does not allow beginMoveRows for
    // such a move, so it is skipped.
    const bool moves = destination != old;
    if (moves)
        beginMoveRows({}, old, old, {}, above);
    // Only the local copy changes here. The rows the views read change with the save, which
    // therefore stands between beginMoveRows and endMoveRows.
    order->move(old, destination);
    // Saved and announced also when the row stays where it was.
    RemoteManager::saveServerOrder(order);
    if (moves)
        endMoveRows();
    NotificationCenter::defaultCenter().post(kDidChangeServers, {{kReorderServerKey, QString()}});
    return true;
}

} // namespace kolvo
