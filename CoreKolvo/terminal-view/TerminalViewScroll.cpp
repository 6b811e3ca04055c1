// The viewport over the scroll-back and the scroller at the right edge.
#include "platform/Log.h"
#include "terminal-view/TerminalView.h"

#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace kolvo {

namespace {

// Compares identity, not content: the active buffer is the alternate one if both are the same
// object.
bool inAlternateBuffer(const term::Terminal& terminal)
{
    return &terminal.buffer() == terminal.buffers().alt.get();
}

} // namespace

void TerminalView::setupScroller()
{
    m_scroller = new QScrollBar(Qt::Vertical, this);
    m_scroller->setObjectName(QStringLiteral("scroller"));
    // Clicking the scroller must not take keyboard focus from the terminal.
    m_scroller->setFocusPolicy(Qt::NoFocus);
    m_scroller->setEnabled(false);
    m_scroller->setRange(0, 0);
    // This signal comes before the slider applies an action, and setValue does not emit it, so
    // positions set by updateScroller do not return as scroll requests.
    connect(m_scroller, &QScrollBar::actionTriggered, this, &TerminalView::scrollerActivated);
    layoutScroller();
}

int TerminalView::scrollerWidth() const
{
    return m_scroller ? m_scroller->width() : 0;
}

void TerminalView::layoutScroller()
{
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroller);
    m_scroller->setGeometry(width() - extent, 0, extent, height());
}

// The visible share of the buffer: 25 rows of 100 lines give 0.25. The floor of 0.01 holds for
// very long buffers, an empty one counts as fully visible, and the alternate buffer gives 0.
double TerminalView::scrollThumbsize() const
{
    if (inAlternateBuffer(*m_terminal))
        return 0;
    const int count = m_terminal->buffer().lines.count();
    return std::max(0.01, count > 0 ? static_cast<double>(m_terminal->rows) / count : 1.0);
}

double TerminalView::scrollPosition() const
{
    const term::Buffer& buffer = m_terminal->buffer();
    if (inAlternateBuffer(*m_terminal) || buffer.yDisp < 1)
        return 0;
    const int maxScroll = buffer.lines.count() - m_terminal->rows;
    // Also catches a buffer no longer than the screen, so the division below always has a positive
    // divisor. With 100 lines and 24 rows maxScroll is 76, and yDisp 38 gives 0.5.
    if (buffer.yDisp >= maxScroll)
        return 1.0;
    return static_cast<double>(buffer.yDisp) / maxScroll;
}

bool TerminalView::canScroll() const
{
    const term::Buffer& buffer = m_terminal->buffer();
    if (inAlternateBuffer(*m_terminal) || !buffer.hasScrollback)
        return false;
    return m_terminal->rows < buffer.lines.count();
}

// The common path of the viewport moves here. It does not clamp, so callers must pass a valid top
// row; an unchanged row returns without notifying the delegate.
void TerminalView::scrollTo(int row, bool notifyAccessibility)
{
    term::Buffer& buffer = m_terminal->buffer();
    if (buffer.yDisp == row)
        return;
    buffer.yDisp = row;
    // Every row of the screen, the last one included and nothing past it.
    const int rows = m_terminal->rows;
    // Each screen row now shows another line, and updateDisplay rebuilds only marked rows, so all
    // are marked first, after yDisp is set.
    m_terminal->updateRange(0, rows - 1, false);
    updateDisplay(notifyAccessibility);
    if (m_terminalDelegate)
        m_terminalDelegate->scrolled(*this, scrollPosition());
    updateScroller();
    update();
}

void TerminalView::revealCursorRow()
{
    const term::Buffer& buffer = m_terminal->buffer();
    const int cursorLine = buffer.y + buffer.yBase;
    if (cursorLine >= buffer.yDisp && cursorLine < buffer.yDisp + m_terminal->rows)
        return;
    scrollTo(buffer.yBase, true);
}

void TerminalView::scrollUp(int lines)
{
    scrollTo(std::max(m_terminal->buffer().yDisp - lines, 0), true);
}

void TerminalView::pageUp()
{
    scrollUp(m_terminal->rows);
}

void TerminalView::scrollDown(int lines)
{
    const term::Buffer& buffer = m_terminal->buffer();
    const int maxScroll = buffer.lines.count() - m_terminal->rows;
    // maxScroll is negative when the buffer is shorter than the screen; the outer max turns that
    // into 0.
    scrollTo(std::max(std::min(maxScroll, buffer.yDisp + lines), 0), true);
}

void TerminalView::pageDown()
{
    scrollDown(m_terminal->rows);
}

void TerminalView::scrollToPosition(double position)
{
    const term::Buffer& buffer = m_terminal->buffer();
    const int maxScroll = std::max(0, buffer.lines.count() - m_terminal->rows);
    // Must precede the cast below: NaN passes through clamp, and converting it to int is
    // undefined. Infinities are ignored as well, not clamped.
    if (!std::isfinite(position))
        return;
    // Truncation means only 1.0 reaches the bottom: with maxScroll 76, 0.99 gives 75.
    const int n = std::clamp(static_cast<int>(std::trunc(maxScroll * std::clamp(position, 0.0, 1.0))), 0, maxScroll);
    if (n == buffer.yDisp)
        return;
    // Set just for the duration of scrollTo, which includes its call to the delegate.
    m_userScrolling = true;
    scrollTo(n, true);
    m_userScrolling = false;
}

void TerminalView::updateScroller()
{
    if (!m_scroller || !m_terminal)
        return;
    const term::Buffer& buffer = m_terminal->buffer();
    const bool enabled = canScroll();
    const int maxScroll = enabled ? std::max(0, buffer.lines.count() - m_terminal->rows) : 0;
    const ScrollerState state{enabled, maxScroll, std::max(1, m_terminal->rows),
                              enabled ? std::clamp(buffer.yDisp, 0, maxScroll) : 0};
    // Output at the bottom of a full scroll-back reports every line; the scroller stays as it is.
    if (state == m_scrollerState)
        return;
    m_scrollerState = state;
    const QSignalBlocker blocker(m_scroller);
    m_scroller->setEnabled(state.enabled);
    // The range goes before the value, since setValue clamps to the current range: growing from 50
    // to 76 with the value set first would leave the knob at 50.
    m_scroller->setRange(0, state.maximum);
    m_scroller->setPageStep(state.page);
    m_scroller->setSingleStep(1);
    m_scroller->setValue(state.value);
}

void TerminalView::scrollerActivated(int action)
{
    switch (static_cast<QAbstractSlider::SliderAction>(action)) {
    case QAbstractSlider::SliderMove: {
        // The knob: the slider's position is the top row it was dragged to.
        const int maxScroll = std::max(0, m_terminal->buffer().lines.count() - m_terminal->rows);
        const int row = std::clamp(m_scroller->sliderPosition(), 0, maxScroll);
        m_userScrolling = true;
        scrollTo(row, true);
        m_userScrolling = false;
        break;
    }
    // Page steps, as from a click beside the knob, move the viewport by one screen; the single
    // steps below are only logged.
    case QAbstractSlider::SliderPageStepSub:
        pageUp();
        break;
    case QAbstractSlider::SliderPageStepAdd:
        scrollDown(m_terminal->rows);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        log(QStringLiteral("Scroller .decrementLine clicked"));
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        log(QStringLiteral("Scroller .incrementLine clicked"));
        break;
    case QAbstractSlider::SliderNoAction:
        log(QStringLiteral("Scroller .noPart clicked"));
        break;
    default:
        log(QStringLiteral("Scroller: New value introduced"));
        break;
    }
    // The slider would apply the action itself after this; it shows where the viewport is instead.
    m_scroller->setSliderPosition(std::clamp(m_terminal->buffer().yDisp, m_scroller->minimum(), m_scroller->maximum()));
}

// Updates the scroller and tells the delegate, but draws nothing; for fed output the redraw comes
// from the refresh that feed queues.
void TerminalView::scrolled(term::Terminal&, int)
{
    updateScroller();
    if (m_terminalDelegate)
        m_terminalDelegate->scrolled(*this, scrollPosition());
}

} // namespace kolvo
