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

namespace {

// Solid lines of neighbouring runs in one colour, filled as one whole-pixel band: a rectangle
// fill is far cheaper than a stroked line, and most underlined text is a run of runs.
class LineBand {
public:
    LineBand(QPainter& painter, int top, int height) : m_painter(painter), m_top(top), m_height(height) {}
    ~LineBand() { flush(); }
    LineBand(const LineBand&) = delete;
    LineBand& operator=(const LineBand&) = delete;

    void add(int left, int right, const QColor& color)
    {
        if (m_right == left && color == m_color) {
            m_right = right;
            return;
        }
        flush();
        m_left = left;
        m_right = right;
        m_color = color;
    }
    void flush()
    {
        if (m_right > m_left)
            m_painter.fillRect(QRect(m_left, m_top, m_right - m_left, m_height), m_color);
        m_left = m_right = 0;
    }

private:
    QPainter& m_painter;
    int m_top;
    int m_height;
    int m_left = 0;
    int m_right = 0;
    QColor m_color;
};

} // namespace

void TerminalView::drawLines(QPainter& painter, const LineRuns& line, qreal baseline)
{
    const qreal cw = m_cellDimension.width();
    const int width = static_cast<int>(m_lineWidth);
    const auto bandTop = [&](qreal offset) {
        return static_cast<int>(std::lround(baseline + offset - m_lineWidth / 2));
    };
    LineBand underline(painter, bandTop(m_underlineY), width);
    LineBand strike(painter, bandTop(m_strikeY), width);
    for (const LineRun& run : line.runs) {
        if (!run.style.strikethrough && run.style.underline == Underline::none)
            continue;
        const int x0 = static_cast<int>(std::lround(cw * run.column));
        const int x1 = static_cast<int>(std::lround(cw * (run.column + run.cells)));
        if (run.style.strikethrough)
            strike.add(x0, x1, run.style.foreground);
        if (run.style.underline == Underline::single) {
            underline.add(x0, x1, run.style.foreground);
        } else if (run.style.underline == Underline::dashed) {
            underline.flush();
            painter.setPen(run.underlinePen);
            const qreal y = bandTop(m_underlineY) + m_lineWidth / 2;
            painter.drawLine(QLineF(x0, y, x1, y));
        }
    }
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

    // What no run covers: the strip below the last row and the area right of the grid. The runs'
    // backgrounds cover every cell, so the grid itself is filled once, by them.
    const QColor ground = reverse ? AttributeTable::inverseColor(m_layerBackground) : m_layerBackground;
    const int gridWidth = static_cast<int>(std::lround(cw * m_terminal->cols));
    const int gridHeight = static_cast<int>(std::lround(ch * rows));
    const QRect area = rect().united(dirty);
    for (const QRect& part : {QRect(gridWidth, 0, area.width() - gridWidth, area.height()),
                              QRect(0, gridHeight, gridWidth, area.height() - gridHeight)}) {
        const QRect shown = part & dirty;
        if (!shown.isEmpty())
            painter.fillRect(shown, ground);
    }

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
        drawLines(painter, line, baseline);
        for (const FallbackCell& cell : line.fallbacks) {
            const LineRun& run = line.runs[static_cast<std::size_t>(cell.run)];
            painter.setPen(run.style.foreground);
            painter.setFont(m_fontSet.face(run.style.face));
            painter.drawText(QPointF(cw * cell.column, baseline), cell.text);
        }
    }
}

} // namespace kolvo
