// The mouse: reports to the host in the modes it asked for, selection gestures otherwise, the
// wheel through the scroll-back, and links (OSC 8) previewed and opened while Ctrl is held.
#include "terminal-view/TerminalView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <cmath>

namespace kolvo {

namespace {

using MouseEventKind = term::Terminal::MouseEventKind;

// A click further than this from the last one starts a new count.
constexpr int kClickSlop = 4;

// Qt substitutes another font when a family is not installed, so each candidate is checked with
// exactMatch; if none passes, the application font is used at the same 12 points.
QFont tryUrlFont()
{
    for (const char* family : {"Optima", "Helvetica", "Helvetica Neue"}) {
        QFont font(QString::fromLatin1(family), 12);
        if (QFontInfo(font).exactMatch())
            return font;
    }
    QFont font = QApplication::font();
    font.setPointSize(12);
    return font;
}

} // namespace

bool TerminalView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
        setAttribute(Qt::WA_InputMethodEnabled);
        break;
    case QEvent::ShortcutOverride: {
        // Control and Alt combinations are the program's: a window's shortcuts must not take them.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the combination as an ordinary key press.
        // Returning here keeps QWidget from handling the event again.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::Resize:
        // A resize ends the selection: the cells it covered move.
        endSelection();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Gives the cell in view coordinates, clamped to the screen, so a drag outside still yields an
// edge cell. Callers add yDisp for a buffer row. With 8 by 16 cells, the point (100, 40) is column
// 12, row 2.
term::Position TerminalView::calculateMouseHit(const QPointF& point) const
{
    const int col = static_cast<int>(point.x() / m_cellDimension.width());
    const double rowF = point.y() / m_cellDimension.height();
    // A point a cell or more above the view is the home cell, column included.
    if (rowF <= -1.0)
        return {0, 0};
    // Less than one cell above the view still counts as row 0 with its own column: at height 16, y
    // = -8 gives -0.5, which truncates to 0.
    const int row = std::max(0, static_cast<int>(rowF));
    return {std::clamp(col, 0, m_terminal->cols - 1), std::min(row, m_terminal->rows - 1)};
}

// Returns the text attached to the cell under the point, or nothing when the row has no line, the
// line ends before the column, or the cell carries no string payload.
std::optional<QString> TerminalView::getPayload(const QPointF& point) const
{
    const term::Position hit = calculateMouseHit(point);
    term::Buffer& buffer = m_terminal->buffer();
    const int row = buffer.yDisp + hit.row;
    if (row < 0 || row >= buffer.lines.count())
        return std::nullopt;
    const term::BufferLine& line = *buffer.lines[row];
    if (hit.col >= line.count())
        return std::nullopt;
    const std::any* payload = line.data[size_t(hit.col)].getPayload(m_terminal->payloadRegistry);
    if (!payload)
        return std::nullopt;
    // The pointer form of any_cast yields null for another stored type instead of throwing.
    if (const auto* text = std::any_cast<std::string>(payload))
        return QString::fromStdString(*text);
    return std::nullopt;
}

// Splits "key=value:key=value;link". For example, "id=a1;target" gives the link "target" and the
// parameter id = a1. Without a semicolon there is no link.
std::optional<TerminalView::LinkAndParams> TerminalView::urlAndParamsFrom(const QString& payload)
{
    // Empty pieces are kept here, so ";target", a link without parameters, still splits into two.
    const QStringList pieces = payload.split(QLatin1Char(';'));
    if (pieces.size() < 2)
        return std::nullopt;
    LinkAndParams result;
    result.link = pieces[1];
    for (const QString& part : pieces[0].split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QStringList pair = part.split(QLatin1Char('='), Qt::SkipEmptyParts);
        // A part that does not split into exactly two non-empty pieces, such as "id=" or "a=b=c",
        // is dropped.
        if (pair.size() == 2)
            result.params.insert(pair[0], pair[1]);
    }
    return result;
}

// The first call builds the label; later calls change only its text and size, so font, colours and
// corner stay as set until turnOffUrlPreview deletes it.
void TerminalView::previewUrl(const QString& payload)
{
    const std::optional<LinkAndParams> link = urlAndParamsFrom(payload);
    if (!link)
        return;
    if (!m_urlPreview) {
        m_urlPreview = new QLabel(this);
        m_urlPreview->setObjectName(QStringLiteral("urlPreview"));
        // The link is text from the host: it must be shown literally, not interpreted as rich
        // text.
        m_urlPreview->setTextFormat(Qt::PlainText);
        m_urlPreview->setFont(tryUrlFont());
        // A label normally leaves its background unpainted, and the terminal's text would show
        // through.
        m_urlPreview->setAutoFillBackground(true);
        QPalette colors = m_urlPreview->palette();
        // The terminal's colours, inverted.
        colors.setColor(QPalette::Window, nativeForegroundColor());
        colors.setColor(QPalette::WindowText, nativeBackgroundColor());
        m_urlPreview->setPalette(colors);
        m_urlPreview->setText(link->link);
        m_urlPreview->adjustSize();
        // The bottom-left corner, where it covers the least of what is being read.
        m_urlPreview->move(0, height() - m_urlPreview->height());
        m_urlPreview->show();
        return;
    }
    m_urlPreview->setText(link->link);
    m_urlPreview->adjustSize();
}

QLabel* TerminalView::urlPreview() const
{
    return m_urlPreview;
}

void TerminalView::turnOffUrlPreview()
{
    // Nothing resets the pointer by hand: it reads as null once the label is gone, which lets
    // previewUrl build a new one. Deleting when no label exists does nothing.
    delete m_urlPreview.data();
    m_commandActive = false;
}

// A cell without a payload leaves a preview already showing as it is.
void TerminalView::previewAt(const QPointF& point)
{
    if (const std::optional<QString> payload = getPayload(point))
        previewUrl(*payload);
}

void TerminalView::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier) {
        m_commandActive = true;
        // Moves without a button reach the view only with tracking on.
        startTracking();
        // A modifier change carries no mouse position, so the cursor is queried; a link under a
        // resting pointer is previewed at once.
        previewAt(mapFromGlobal(QCursor::pos()));
    } else if (m_commandActive) {
        turnOffUrlPreview();
    }
}

// Maps wheel notches to lines, keeping the sign: 0 or 1 gives 1 line, 2 to 5 give 3, 6 to 9 give
// 10, and 10 or more give a screenful, at least 20.
int TerminalView::calcScrollingVelocity(int delta) const
{
    const int d = std::abs(delta);
    int lines = 0;
    if (d < 2)
        lines = 1;
    else if (d < 6)
        lines = 3;
    else if (d < 10)
        lines = 10;
    else
        lines = std::max(m_terminal->rows, 20);
    return delta < 0 ? -lines : lines;
}

// Counts the click before offering the press to the host, so the count continues even while the
// host takes the mouse. Selection is touched only when the host does not take the press.
void TerminalView::pressed(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const QPoint pos = event->position().toPoint();
    // Distance is horizontal plus vertical: 3 right and 2 down make 5, over the limit, and start a
    // new count. Each press is compared with the one before it, not with the first.
    if (m_lastClickMs >= 0 && now - m_lastClickMs <= interval && (pos - m_lastClickPos).manhattanLength() <= kClickSlop)
        ++m_clickCount;
    else
        m_clickCount = 1;
    m_lastClickMs = now;
    m_lastClickPos = pos;

    const term::Position hit = calculateMouseHit(event->position());
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Cleared before reporting, so a press the host takes leaves no old cell for a later drag to
    // start from.
    m_pressCell.reset();
    if (m_terminal->reportMouseEvent(MouseEventKind::press, 0, mods & Qt::ShiftModifier, mods & Qt::AltModifier,
                                     mods & Qt::ControlModifier, hit.col, hit.row, allowMouseReporting))
        return;
    SelectionService& s = selection();
    const int yDisp = m_terminal->buffer().yDisp;
    // Stored as a buffer row, so scrolling the view before the drag begins does not shift the
    // starting point.
    m_pressCell = term::Position{hit.col, hit.row + yDisp};
    if (m_clickCount == 2) {
        s.selectAtDoubleClick(hit.col, hit.row + yDisp, m_terminal->buffer());
    } else if (m_clickCount == 1) {
        // A single click selects nothing by itself; without a selection to extend or drop, the
        // work is left to a following drag.
        if (!s.active())
            return;
        // extendTo, like anchorAt and moveEnd, is given the view row first, whereas the
        // double-click and whole-row calls take a row with yDisp added.
        if (mods & Qt::ShiftModifier)
            s.extendTo(hit.row, hit.col);
        else
            s.setActive(false);
    } else {
        s.selectWholeRow(hit.row + yDisp);
    }
}

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    pressed(event);
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the second press of a double click here instead; the counter sees it as a press.
    pressed(event);
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_pressCell.reset();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ControlModifier) {
        // Link opening does not depend on mouse reporting: a Ctrl release on a link asks the
        // delegate to open it and is then still offered to the host.
        if (const std::optional<QString> payload = getPayload(event->position())) {
            if (const std::optional<LinkAndParams> link = urlAndParamsFrom(*payload)) {
                if (m_terminalDelegate)
                    m_terminalDelegate->requestOpenLink(*this, link->link, link->params);
            }
        }
    }
    const term::Position hit = calculateMouseHit(event->position());
    m_terminal->reportMouseEvent(MouseEventKind::release, 0, mods & Qt::ShiftModifier, mods & Qt::AltModifier,
                                 mods & Qt::ControlModifier, hit.col, hit.row, allowMouseReporting);
}

void TerminalView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (m_commandActive)
        previewAt(event->position());
    const term::Position hit = calculateMouseHit(event->position());
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool control = mods & Qt::ControlModifier;
    if (!(event->buttons() & Qt::LeftButton)) {
        m_terminal->reportMouseEvent(MouseEventKind::motion, 0, shift, alt, control, hit.col, hit.row,
                                     allowMouseReporting);
        return;
    }
    if (m_terminal->reportMouseEvent(MouseEventKind::drag, 0, shift, alt, control, hit.col, hit.row,
                                     allowMouseReporting))
        return;
    // The host takes the mouse but not drags: the drag is neither reported nor selecting.
    if (allowMouseReporting && m_terminal->mouseMode() != term::Terminal::MouseMode::off)
        return;
    SelectionService& s = selection();
    if (!s.active()) {
        // The first drag event may arrive some cells away from the press, so the start is moved
        // back to the pressed cell; if that cell is no longer valid, the selection starts here.
        s.anchorAt(hit.row, hit.col);
        if (const std::optional<term::Position> press = pressCellInBuffer())
            s.setStart(*press);
        s.setActive(true);
    } else {
        s.moveEnd(hit.row, hit.col);
    }
}

std::optional<term::Position> TerminalView::pressCellInBuffer() const
{
    // A resize or a buffer switch since the press can leave the cell outside the lines.
    const term::Buffer& buffer = m_terminal->buffer();
    if (!m_pressCell || m_pressCell->row >= buffer.lines.count() || m_pressCell->col >= m_terminal->cols)
        return std::nullopt;
    return m_pressCell;
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    // One notch is 120 units; the wheel scrolls the scroll-back and is never reported.
    const double delta = event->angleDelta().y() / 120.0;
    // A purely horizontal wheel movement has no vertical part and scrolls nothing.
    if (delta == 0)
        return;
    // Fractions are cut off, but still scroll: 60 units are half a notch, become 0 and give 1
    // line; 360 units are 3 notches and give 3 lines.
    const int lines = std::abs(calcScrollingVelocity(static_cast<int>(std::abs(delta))));
    if (delta > 0)
        scrollUp(lines);
    else
        scrollDown(lines);
}

void TerminalView::leaveEvent(QEvent* event)
{
    // Ctrl may be released while the pointer is elsewhere, so leaving the view ends link mode
    // along with its preview.
    if (m_commandActive)
        turnOffUrlPreview();
    QWidget::leaveEvent(event);
}

} // namespace kolvo
