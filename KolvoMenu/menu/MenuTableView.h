#pragma once

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace kolvo {

// The popover's one-column table: rows of widgets of fixed heights, made anew by reloadData()
// from the three callbacks of its owner. Rows taken out by a reload are hidden at once and
// deleted on a later turn of the main loop, so a row whose own button reloads the table is
// still there when the button's handler returns. Main thread only.
class MenuTableView : public QScrollArea {
    Q_OBJECT
public:
    explicit MenuTableView(QWidget* parent = nullptr);

    std::function<int()> numberOfRows;
    std::function<int(int row)> heightOfRow;
    // The row's widget (the table takes it), or nullptr for a row without one.
    std::function<QWidget*(int row)> viewForRow;

    void reloadData();
    // Makes the rows from `first` on anew and keeps the ones before it.
    void reloadRows(int first);
    // Rows made by the last reload.
    int rowCount() const { return int(m_rows.size()); }
    // The row's widget; nothing for a row out of range or without one.
    QWidget* view(int row) const;
    int rowHeight(int row) const;
    // Reloads so far (for tests).
    int reloadCount() const { return m_reloads; }

private:
    void takeRowsFrom(int first);

    struct Row {
        QPointer<QWidget> view;
        int height = 0;
    };
    QWidget* m_body;
    QVBoxLayout* m_layout;
    std::vector<Row> m_rows;
    int m_reloads = 0;
};

} // namespace kolvo
