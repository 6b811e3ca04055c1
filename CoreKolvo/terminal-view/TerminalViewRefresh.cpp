// Feeding, the coalesced redraw, the line runs of the rows the terminal marks, and bytes to the host.
#include "terminal-view/TerminalDebugView.h"
#include "terminal-view/TerminalView.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kolvo {

// ---- line runs

void TerminalView::buildLineRuns(LineRuns& out, int row, const term::BufferLine& line, int cols)
{
    // The terminal marks every row when the screen-wide reverse video flips, so each row built
    // after that follows the new flag.
    m_attributes.setScreenReverse(m_terminal->screenReverseVideo());
    std::optional<std::pair<int, int>> selected;
    if (m_selectionSpan)
        selected = selectedColumns(*m_selectionSpan, row, cols);
    m_builder->build(out, line, cols, m_cellDimension.width(), selected, m_selectedTextBackgroundColor);
}

const LineRuns& TerminalView::lineRuns(int row)
{
    ensureLineCapacity();
    return (*m_lineRuns)[std::clamp(row, 0, m_lineRuns->maxLength() - 1)];
}

void TerminalView::ensureLineCapacity()
{
    const int capacity = std::max(1, m_terminal->buffer().lines.maxLength());
    if (m_lineRuns->maxLength() < capacity)
        m_lineRuns->setMaxLength(capacity);
}

void TerminalView::fullBufferUpdate()
{
    ensureLineCapacity();
    term::Buffer& buffer = m_terminal->buffer();
    const int cols = m_terminal->cols;
    const int last = std::min(buffer.yDisp + m_terminal->rows, buffer.lines.count());
    for (int r = buffer.yDisp; r < last; ++r) {
        LineRuns& runs = (*m_lineRuns)[r];
        buildLineRuns(runs, r, *buffer.lines[r], cols);
    }
    m_lineRuns->setCount(std::min(m_terminal->rows, m_lineRuns->maxLength()));
}

void TerminalView::updateSelectionInBuffer()
{
    // A rebuild re-marks the visible rows from the current span, and an inactive one marks nothing.
    fullBufferUpdate();
}

// ---- input

void TerminalView::feed(std::span<const std::uint8_t> bytes)
{
    m_terminal->feed(bytes);
    queuePendingDisplay();
}

void TerminalView::feed(std::string_view text)
{
    m_terminal->feed(text);
    queuePendingDisplay();
}

void TerminalView::feed(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    feed(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// ---- refresh

void TerminalView::queuePendingDisplay()
{
    if (m_pendingDisplay)
        return;
    m_pendingDisplay = true;
    // One timer, owned by the view, so it cannot outlive the view.
    m_refreshTimer->start();
}

void TerminalView::runQueuedRefresh()
{
    updateDisplay(true);
    m_pendingDisplay = false;
}

void TerminalView::updateDisplay(bool notifyAccessibility)
{
    // A redraw outside the timer (a scroll) shows everything the waiting one would have.
    m_refreshTimer->stop();
    updateCursorPosition();
    const std::optional<std::pair<int, int>> range = m_terminal->getUpdateRange();
    if (!range) {
        m_pendingDisplay = false;
        // The cursor may have moved without a row changing: the overlay follows every update.
        if (m_debug)
            m_debug->refresh();
        return;
    }
    m_terminal->clearUpdateRange();

    const int rows = m_terminal->rows;
    // Marks may name rows past the screen; nothing there is drawn, and no line past the last is read.
    const int start = std::clamp(range->first, 0, rows - 1);
    const int end = std::clamp(range->second, 0, rows - 1);
    ensureLineCapacity();
    term::Buffer& buffer = m_terminal->buffer();
    const int cols = m_terminal->cols;
    for (int s = start; s <= end; ++s) {
        const int r = s + buffer.yDisp;
        if (r >= buffer.lines.count())
            break;
        buildLineRuns((*m_lineRuns)[r], r, *buffer.lines[r], cols);
    }

    const qreal cellHeight = m_cellDimension.height();
    const int top = static_cast<int>(std::floor(cellHeight * start));
    // The band of the last row reaches the bottom edge, so the strip below it is included.
    const int bottom = end == rows - 1 ? height() : static_cast<int>(std::ceil(cellHeight * (end + 1)));
    invalidate(QRect(0, top, width(), std::max(0, bottom - top)));

    m_pendingDisplay = false;
    if (m_debug)
        m_debug->refresh();
    if (notifyAccessibility)
        this->notifyAccessibility();
}

void TerminalView::invalidate(const QRect& area)
{
    update(area);
}

void TerminalView::notifyAccessibility()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent valueChanged(this, QVariant());
    QAccessible::updateAccessibility(&valueChanged);
    QAccessibleTextSelectionEvent selectionChanged(this, -1, -1);
    QAccessible::updateAccessibility(&selectionChanged);
}

void TerminalView::updateCursorPosition()
{
    if (!m_caretView)
        return;
    term::Buffer& buffer = m_terminal->buffer();
    const int line = buffer.yBase + buffer.y;
    if (line >= buffer.yDisp + m_terminal->rows) {
        m_caretView->hide();
        return;
    }
    if (!m_terminal->cursorHidden()) {
        m_caretView->raise();
        m_caretView->show();
    }
    // A cursor above the viewport lands above the top edge, out of sight. In the pending-wrap
    // position (x == cols) it stays on the last column rather than over the scroller.
    const qreal x = m_cellDimension.width() * std::min(buffer.x, m_terminal->cols - 1);
    const qreal y = m_cellDimension.height() * (line - buffer.yDisp);
    m_caretView->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

// ---- output

void TerminalView::send(std::span<const std::uint8_t> data)
{
    revealCursorRow();
    if (m_terminalDelegate)
        m_terminalDelegate->send(*this, data);
}

void TerminalView::send(const QString& txt)
{
    const QByteArray utf8 = txt.toUtf8();
    send(std::span(reinterpret_cast<const std::uint8_t*>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
}

void TerminalView::send(const std::vector<std::uint8_t>& data)
{
    send(std::span<const std::uint8_t>(data));
}

} // namespace kolvo
