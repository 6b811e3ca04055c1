/*
 * Draws a diagnostic picture of the terminal's active buffer, reading it afresh on each paint and
 * keeping no copy. The constructor builds the label and registers the widget with the terminal
 * view; refresh() then sets the label's text at once and leaves the rows to a later paintEvent().
 * Painting turns each ring position into one text row through lineText() and threeDigits().
 */
#include "terminal-view/TerminalDebugView.h"

#include "terminal-view/TerminalView.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

namespace kolvo {

namespace {

// Stops at the shorter of cols and the line's own count. A cell with code 0 becomes one space, so
// blank cells keep their place in the row.
QString lineText(const term::BufferLine& line, int cols, const term::GraphemeTable& graphemes)
{
    QString text;
    for (int c = 0; c < cols && c < line.count(); ++c) {
        const term::CharData& cell = line[c];
        if (cell.code == 0) {
            text += QLatin1Char(' ');
            continue;
        }
        const std::u32string ch = cell.getCharacter(graphemes);
        text += QString::fromUcs4(ch.data(), static_cast<qsizetype>(ch.size()));
    }
    return text;
}

// Pads to at least three digits: 7 gives 007, while 1234 stays whole.
QString threeDigits(int n)
{
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

} // namespace

TerminalDebugView::TerminalDebugView(const QRect& frame, TerminalView& terminalView, QWidget* parent)
    : QWidget(parent), m_terminalView(&terminalView),
      m_font(FontSet::firstInstalled({"Lucida Sans Typewriter", "Courier"}, 8))
{
    setGeometry(frame);
    m_dbg = new QLabel(QStringLiteral("WAITING"), this);
    m_dbg->setObjectName(QStringLiteral("dbg"));
    m_dbg->setTextFormat(Qt::PlainText);
    m_dbg->setFont(m_font);
    m_dbg->setGeometry(0, 8, frame.width(), 14);
    terminalView.setDebugView(this);
    m_height = QFontMetricsF(m_font).boundingRect(QLatin1Char('W')).height();
}

QString TerminalDebugView::statusText() const
{
    // The QPointer turns null when the terminal view is destroyed, and the status is then empty.
    if (!m_terminalView)
        return QString();
    const term::Buffer& b = m_terminalView->getTerminal().buffer();
    return QStringLiteral("x: %1 y: %2 yDisp: %3 yBase: %4 clc: %5 startIndex: %6")
        .arg(b.x)
        .arg(b.y)
        .arg(b.yDisp)
        .arg(b.yBase)
        .arg(b.lines.maxLength())
        .arg(b.lines.startIndex());
}

void TerminalDebugView::refresh()
{
    update();
    m_dbg->setText(statusText());
}

void TerminalDebugView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    // With a height of 0 the baseline would never advance, and every row would land on the same
    // spot.
    if (!m_terminalView || m_height <= 0)
        return;
    const term::Terminal& terminal = m_terminalView->getTerminal();
    term::Buffer& b = terminal.buffer();
    const int slots = b.lines.maxLength();
    painter.setFont(m_font);
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(m_font);
    // Top-down: slot i's row ends (i + 1) rows below the top edge.
    for (int i = 0; i < slots; ++i) {
        const qreal baseline = m_height * (i + 1) - metrics.descent();
        if (baseline - m_height > height())
            break;
        const QString marks = QString(i == b.yDisp ? QLatin1Char('D') : QLatin1Char(' ')) +
                              QString(i == b.yBase ? QLatin1Char('B') : QLatin1Char(' '));
        // The line in storage slot i, then the line at logical position i.
        const int logicalOfSlot = ((i - b.lines.startIndex()) % slots + slots) % slots;
        // C++ remainders keep the sign, hence the added slots above: with 5 slots and startIndex
        // 3, slot 1 gives -2, then logical position 3. The list is indexed by logical position, so
        // the slot number can't be used directly.
        const QString stored = logicalOfSlot < b.lines.count() && b.lines.hasElement(logicalOfSlot)
                                   ? lineText(*b.lines[logicalOfSlot], terminal.cols, terminal.graphemeTable)
                                   : QStringLiteral("<empty>");
        const QString logical = i < b.lines.count() && b.lines.hasElement(i)
                                    ? lineText(*b.lines[i], terminal.cols, terminal.graphemeTable)
                                    : QStringLiteral("<empty>");
        // The second number is the slot holding logical position i: with 5 slots and startIndex 3,
        // row 4 starts with [004:002].
        const QString text = QLatin1Char('[') + threeDigits(i) + QLatin1Char(':') +
                             threeDigits((b.lines.startIndex() + i) % slots) + QLatin1Char(']') + marks + stored +
                             QStringLiteral("[") + threeDigits(i) + QLatin1Char(']') + marks + logical;
        painter.drawText(QPointF(0, baseline), text);
    }
}

} // namespace kolvo
