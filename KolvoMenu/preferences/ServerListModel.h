#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace kolvo {

// The Servers pane's list: row i is the server whose file is element i of the saved display
// order, read afresh whenever the view asks (there is no cache: every reload shows the order and
// the files as they are). Rows are dragged within the list under the type
// "com.vestrel.KolvoDocumentType", carrying the file's path; a drop between rows (or below the
// last) moves the server there, saves the order and posts "didChangeServers" with
// "reorderServer"; a drop onto a row is refused. Main thread only.
class ServerListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static inline const QString kServerPasteboardType = QStringLiteral("com.vestrel.KolvoDocumentType");
    static constexpr int kRowHeight = 70;
    static constexpr int kIconSize = 48;

    explicit ServerListModel(QObject* parent = nullptr);

    // Tells the views that every row may have changed.
    void reload();
    // The path of a row in the saved order, or an empty string.
    static QString pathAt(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // Moves one row to just above destinationChild (the row count: to the end), as a drop there.
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                  int destinationChild) override;

private:
    bool moveServer(const QString& path, int proposedRow);
};

} // namespace kolvo
