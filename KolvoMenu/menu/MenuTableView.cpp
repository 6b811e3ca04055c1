/*
 * Keeps a vertical layout of row widgets in step with a vector of rows. A reload cuts both at a
 * given row, then asks the owner's callbacks for the count and, row by row, for the height and
 * then the widget. Layout position and vector index therefore name the same row, with a stretch
 * behind the last one.
 */
#include "menu/MenuTableView.h"

#include <QVBoxLayout>

namespace kolvo {

MenuTableView::MenuTableView(QWidget* parent)
    : QScrollArea(parent), m_body(new QWidget), m_layout(new QVBoxLayout(m_body))
{
    setObjectName(QStringLiteral("menuTableView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Rows are inserted ahead of this stretch, which takes the spare height and keeps a short list
    // at the top.
    m_layout->addStretch(1);
    setWidget(m_body);
    // A clear background: the popover's own colour shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_body->setAutoFillBackground(false);
}

void MenuTableView::reloadData()
{
    ++m_reloads;
    reloadRows(0);
}

void MenuTableView::takeRowsFrom(int first)
{
    first = std::clamp(first, 0, rowCount());
    for (size_t i = size_t(first); i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        if (!row.view)
            continue;
        row.view->hide();
        m_layout->removeWidget(row.view);
        row.view->deleteLater();
    }
    m_rows.resize(size_t(first));
}

void MenuTableView::reloadRows(int first)
{
    takeRowsFrom(first);
    const int count = numberOfRows ? numberOfRows() : 0;
    // The rows kept may outnumber the new count: with 5 rows, first 4 and a count of 2, rows 2 and
    // 3 go here and the loop adds none.
    if (count < rowCount())
        takeRowsFrom(count);
    for (int i = rowCount(); i < count; ++i) {
        Row row;
        row.height = heightOfRow ? heightOfRow(i) : 0;
        QWidget* view = viewForRow ? viewForRow(i) : nullptr;
        if (!view)
            view = new QWidget; // keeps the row's height
        view->setParent(m_body);
        view->setFixedHeight(row.height);
        m_layout->insertWidget(i, view);
        view->show();
        row.view = view;
        m_rows.push_back(row);
    }
}

QWidget* MenuTableView::view(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return m_rows[size_t(row)].view;
}

int MenuTableView::rowHeight(int row) const
{
    if (row < 0 || row >= rowCount())
        return 0;
    return m_rows[size_t(row)].height;
}

} // namespace kolvo
