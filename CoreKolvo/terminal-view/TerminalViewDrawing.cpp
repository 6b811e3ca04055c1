// The paint pass: backgrounds of every row in the dirty area first, then glyphs, the cells the
// font cannot draw, underlines and strike-through. Row s spans y = s × cell height downwards.
#include "terminal-view/TerminalView.h"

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
    const QColor ground = reverse ? AttributeTable::inverseColor(m_layerBackground) : m_layerBackground;
    painter.fillRect(dirty, ground);

    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int s = first; s < last; ++s) {
        const LineRuns& line = lineRuns(yDisp + s);
        // Whole pixels, each edge rounded once, so neighbouring spans and rows meet without gaps
        // and the rasteriser takes its fast path for solid rectangles.
        const int top = static_cast<int>(std::lround(ch * s));
        const int bottom = static_cast<int>(std::lround(ch * (s + 1)));
        for (const BackgroundSpan& span : line.backgrounds) {
            const int left = static_cast<int>(std::lround(cw * span.column));
            const int right = static_cast<int>(std::lround(cw * (span.column + span.cells)));
            painter.fillRect(QRect(left, top, right - left, bottom - top), span.color);
        }
    }

    for (int s = first; s < last; ++s) {
        const LineRuns& line = lineRuns(yDisp + s);
        const qreal baseline = ch * s + m_baselineOffset;
        for (const GlyphBatch& batch : line.batches) {
            painter.setPen(batch.pen);
            painter.drawGlyphRun(QPointF(0, baseline), batch.glyphs);
        }
        for (const LineRun& run : line.runs) {
            if (!run.style.strikethrough && run.style.underline == Underline::none)
                continue;
            painter.setPen(run.pen);
            const qreal x0 = cw * run.column;
            const qreal x1 = cw * (run.column + run.cells);
            if (run.style.strikethrough)
                painter.drawLine(QLineF(x0, baseline + m_strikeY, x1, baseline + m_strikeY));
            if (run.style.underline != Underline::none) {
                painter.setPen(run.underlinePen);
                painter.drawLine(QLineF(x0, baseline + m_underlineY, x1, baseline + m_underlineY));
            }
        }
        for (const FallbackCell& cell : line.fallbacks) {
            const LineRun& run = line.runs[static_cast<std::size_t>(cell.run)];
            painter.setPen(run.style.foreground);
            painter.setFont(m_fontSet.face(run.style.face));
            painter.drawText(QPointF(cw * cell.column, baseline), cell.text);
        }
    }
}

} // namespace kolvo
