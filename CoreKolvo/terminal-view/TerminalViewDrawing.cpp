// The paint pass: backgrounds of every row in the dirty area first, then glyphs, the cells the
// font cannot draw, underlines and strike-through. Row s spans y = s × cell height downwards.
#include "terminal-view/TerminalView.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kolvo {

void TerminalView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawTerminalContents(painter, event->rect());
}

void TerminalView::drawTerminalContents(QPainter& painter, const QRect& dirty)
{
    const qreal cw = m_cellDimension.width();
    const qreal ch = m_cellDimension.height();
    const int rows = m_terminal->rows;
    const int yDisp = m_terminal->buffer().yDisp;
    const int first = std::clamp(static_cast<int>(std::floor(dirty.top() / ch)), 0, rows);
    const int last = std::clamp(static_cast<int>(std::ceil((dirty.bottom() + 1) / ch)), 0, rows);
    const bool reverse = m_attributes.screenReverse();

    // What no run covers: the strip below the last row and the area under the scroller.
    const QColor& ground = reverse ? m_attributes.nativeForeground() : m_layerBackground;
    painter.fillRect(dirty, ground);

    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int s = first; s < last; ++s) {
        const LineRuns& line = lineRuns(yDisp + s);
        const qreal top = ch * s;
        for (const LineRun& run : line.runs) {
            const QColor& background = run.selection.isValid() ? run.selection : run.style.background;
            painter.fillRect(QRectF(cw * run.column, top, cw * run.cells, ch), background);
        }
    }

    const QFontMetricsF metrics(m_fontSet.normal);
    const qreal lineWidth = std::max<qreal>(1.0, std::round(metrics.lineWidth()));
    const qreal underlineY = std::min<qreal>(metrics.underlinePos(), ch - m_baselineOffset - lineWidth / 2);
    const qreal strikeY = -metrics.strikeOutPos();
    QPen pen;
    pen.setWidthF(lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    for (int s = first; s < last; ++s) {
        const LineRuns& line = lineRuns(yDisp + s);
        const qreal baseline = ch * s + m_baselineOffset;
        for (const LineRun& run : line.runs) {
            pen.setColor(run.style.foreground);
            pen.setStyle(Qt::SolidLine);
            painter.setPen(pen);
            if (!run.glyphs.glyphIndexes().isEmpty())
                painter.drawGlyphRun(QPointF(0, baseline), run.glyphs);
            const qreal x0 = cw * run.column;
            const qreal x1 = cw * (run.column + run.cells);
            if (run.style.strikethrough)
                painter.drawLine(QLineF(x0, baseline + strikeY, x1, baseline + strikeY));
            if (run.style.underline != Underline::none) {
                if (run.style.underline == Underline::dashed)
                    pen.setDashPattern({2.0 / lineWidth, 2.0 / lineWidth});
                painter.setPen(pen);
                painter.drawLine(QLineF(x0, baseline + underlineY, x1, baseline + underlineY));
            }
        }
        for (const FallbackCell& cell : line.fallbacks) {
            const LineRun& run = line.runs[static_cast<std::size_t>(cell.run)];
            pen.setColor(run.style.foreground);
            pen.setStyle(Qt::SolidLine);
            painter.setPen(pen);
            painter.setFont(m_fontSet.face(run.style.face));
            painter.drawText(QPointF(cw * cell.column, baseline), cell.text);
        }
    }
}

} // namespace kolvo
