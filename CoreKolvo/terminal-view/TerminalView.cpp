// Construction, set-up, cell metrics, the grid's size, focus, colours and the terminal's events.
#include "terminal-view/TerminalView.h"

#include "terminal-view/TerminalDebugView.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <cmath>

namespace kolvo {

TerminalView::TerminalView(QWidget* parent) : QWidget(parent)
{
    construct(QRect(0, 0, 0, 0), std::nullopt);
}

TerminalView::TerminalView(const QRect& frame, const std::optional<QFont>& font, QWidget* parent) : QWidget(parent)
{
    construct(frame, font);
}

TerminalView::~TerminalView()
{
    // The timer is a child and goes with the view, so a queued refresh never runs on a view that
    // is gone; stopping it here also keeps it from firing while the children are torn down.
    if (m_refreshTimer)
        m_refreshTimer->stop();
}

void TerminalView::construct(const QRect& frame, const std::optional<QFont>& font)
{
    m_fontSet = FontSet(font ? *font : FontSet::defaultFont());
    m_selectedTextBackgroundColor = palette().color(QPalette::Active, QPalette::Highlight);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::IBeamCursor);
    setGeometry(frame);
    m_handledSize = frame.size();

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setTimerType(Qt::PreciseTimer);
    m_refreshTimer->setInterval(kRefreshMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &TerminalView::runQueuedRefresh);

    setupScroller();
    setupOptions();
}

void TerminalView::setupOptions()
{
    setupTerminal(width() - scrollerWidth(), height());
    m_layerBackground = nativeBackgroundColor();
}

void TerminalView::measureCell()
{
    const QFontMetricsF metrics(m_fontSet.normal);
    // The real advance: the cells must match where the glyphs' own advances would put them.
    const qreal cellWidth = std::max<qreal>(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
    const qreal leading = std::max<qreal>(0.0, metrics.leading());
    const qreal cellHeight = std::max<qreal>(1.0, std::ceil(metrics.ascent() + metrics.descent() + leading));
    m_cellDimension = QSizeF(cellWidth, cellHeight);
    m_baselineOffset = cellHeight - std::ceil(metrics.descent() + leading);
    m_lineWidth = std::max<qreal>(1.0, std::round(metrics.lineWidth()));
    // Kept inside the cell, so the row below never covers it.
    m_underlineY = std::min<qreal>(metrics.underlinePos(), cellHeight - m_baselineOffset - m_lineWidth / 2);
    m_strikeY = -metrics.strikeOutPos();
    m_glyphs = std::make_unique<GlyphSource>(m_fontSet);
}

void TerminalView::resetCaches()
{
    m_attributes.reset();
}

void TerminalView::setupTerminal(int width, int height)
{
    resetCaches();
    measureCell();
    term::TerminalOptions options = term::TerminalOptions::defaults();
    options.cols = static_cast<int>(width / m_cellDimension.width());
    options.rows = static_cast<int>(height / m_cellDimension.height());
    options.convertEol = m_convertEol;
    if (m_terminal) {
        m_terminal->options = options;
        m_terminal->setup(false);
    } else {
        m_terminal = std::make_unique<term::Terminal>(*this, options);
    }
    m_attributes.setPalette(&m_terminal->ansiColors());
    m_builder = std::make_unique<LineRunBuilder>(m_attributes, *m_glyphs, m_terminal->graphemeTable);
    m_builder->setLineWidth(m_lineWidth);
    m_terminal->setBackgroundColor(term::Color::defaultBackground);
    m_terminal->setForegroundColor(term::Color::defaultForeground);

    m_lineRuns = std::make_unique<term::CircularList<LineRuns>>(m_terminal->buffer().lines.maxLength());
    m_lineRuns->makeEmpty = [this](int slot) {
        // The list never moves its start, so a slot is the line's index.
        LineRuns runs;
        term::Buffer& buffer = m_terminal->buffer();
        if (slot < buffer.lines.count())
            buildLineRuns(runs, slot, *buffer.lines[slot], m_terminal->cols);
        else
            buildLineRuns(runs, slot, term::BufferLine(m_terminal->cols), m_terminal->cols);
        return runs;
    };
    fullBufferUpdate();

    const QRect caretFrame(0, 0, static_cast<int>(std::ceil(m_cellDimension.width())),
                           static_cast<int>(m_cellDimension.height()));
    if (m_caretView) {
        m_caretView->resize(caretFrame.size());
    } else {
        m_caretView = new CaretView(caretFrame, this);
        m_caretView->setFocused(m_hasFocus);
        m_caretView->updateView();
    }
    m_search = std::make_unique<term::SearchService>(*m_terminal);
    updateCursorPosition();
    update();
}

void TerminalView::setConvertEol(bool convert)
{
    m_convertEol = convert;
    m_terminal->options.convertEol = convert;
    // LNM, an ANSI mode: no intermediate.
    if (convert)
        m_terminal->setMode(20, {});
    else
        m_terminal->resetMode(20, {});
}

void TerminalView::setTerminalFont(const QFont& font)
{
    m_fontSet = FontSet(font);
    resetCaches();
    measureCell();
    m_builder = std::make_unique<LineRunBuilder>(m_attributes, *m_glyphs, m_terminal->graphemeTable);
    m_builder->setLineWidth(m_lineWidth);
    // The whole width: unlike a frame change, the scroller is not taken off here.
    resizeGrid(static_cast<int>(width() / m_cellDimension.width()),
               static_cast<int>(height() / m_cellDimension.height()));
    if (m_caretView)
        m_caretView->resize(static_cast<int>(std::ceil(m_cellDimension.width())),
                            static_cast<int>(m_cellDimension.height()));
    updateCursorPosition();
}

void TerminalView::resetFontSize()
{
    m_fontSet = FontSet(FontSet::defaultFont());
}

void TerminalView::resizeGrid(int cols, int rows)
{
    m_terminal->resize(cols, rows);
    // The terminal's own size, after its minimum: the host never hears of 0 or fewer.
    if (m_terminalDelegate)
        m_terminalDelegate->sizeChanged(*this, m_terminal->cols, m_terminal->rows);
    updateScroller();
    m_terminal->resetToInitialState();
    fullBufferUpdate();
    updateCursorPosition();
    update();
}

QRect TerminalView::getOptimalFrameSize() const
{
    const qreal w = m_cellDimension.width() * m_terminal->cols + scrollerWidth();
    const qreal h = m_cellDimension.height() * m_terminal->rows;
    return QRect(0, 0, static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void TerminalView::setFrame(const QRect& frame)
{
    m_inSetFrame = true;
    setGeometry(frame);
    m_inSetFrame = false;
    layoutScroller();
    updateScroller();
    frameChanged();
}

void TerminalView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutScroller();
    updateScroller();
    // setFrame handles its own size; a hidden widget hears of a size it already handled when shown.
    if (m_inSetFrame || event->size() == m_handledSize)
        return;
    frameChanged();
}

void TerminalView::frameChanged()
{
    m_handledSize = size();
    const int rows = static_cast<int>(height() / m_cellDimension.height());
    const int cols = static_cast<int>((width() - scrollerWidth()) / m_cellDimension.width());
    if (cols != m_terminal->cols || rows != m_terminal->rows) {
        m_terminal->resize(cols, rows);
        fullBufferUpdate();
    }
    // The terminal's size after its minimum of 2 x 1, not the frame's quotient, which can be 0
    // or negative for a frame smaller than a cell or narrower than the scroller.
    if (m_terminalDelegate)
        m_terminalDelegate->sizeChanged(*this, m_terminal->cols, m_terminal->rows);
    updateScroller();
    updateCursorPosition();
    update();
}

// ---- focus

void TerminalView::setTerminalHasFocus(bool focus)
{
    m_hasFocus = focus;
    if (m_caretView) {
        m_caretView->setFocused(focus);
        m_caretView->updateView();
    }
}

void TerminalView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    setTerminalHasFocus(true);
}

void TerminalView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    setTerminalHasFocus(false);
}

// ---- colours

void TerminalView::setNativeForegroundColor(const QColor& color)
{
    if (m_settingFg)
        return;
    m_settingFg = true;
    m_attributes.setNativeColors(color, m_attributes.nativeBackground());
    if (m_terminal) {
        m_terminal->setForegroundColor(AttributeTable::fromQColor(color, term::Color::defaultForeground));
        // A host's change shows without waiting for the program's next output.
        queuePendingDisplay();
    }
    m_settingFg = false;
}

void TerminalView::setNativeBackgroundColor(const QColor& color)
{
    if (m_settingBg)
        return;
    m_settingBg = true;
    m_attributes.setNativeColors(m_attributes.nativeForeground(), color);
    if (m_terminal) {
        m_terminal->setBackgroundColor(AttributeTable::fromQColor(color, term::Color::defaultForeground));
        queuePendingDisplay();
    }
    m_settingBg = false;
}

void TerminalView::configureNativeColors()
{
    setNativeForegroundColor(palette().color(QPalette::Active, QPalette::Text));
    setNativeBackgroundColor(palette().color(QPalette::Active, QPalette::Base));
}

QColor TerminalView::caretColor() const
{
    return m_caretView ? m_caretView->caretColor() : QColor();
}

void TerminalView::setCaretColor(const QColor& color)
{
    if (!m_caretView)
        return;
    m_caretView->setCaretColor(color);
    m_caretView->updateView();
}

void TerminalView::installColors(std::span<const term::Color> colors)
{
    m_terminal->installPalette(colors);
    m_attributes.reset();
    m_terminal->updateFullScreen();
    queuePendingDisplay();
}

// ---- term::TerminalDelegate

void TerminalView::showCursor(term::Terminal&)
{
    if (m_caretView && m_caretView->isHidden())
        m_caretView->show();
}

void TerminalView::hideCursor(term::Terminal&)
{
    if (m_caretView)
        m_caretView->hide();
}

void TerminalView::setTerminalTitle(term::Terminal&, const std::string& title)
{
    if (m_terminalDelegate)
        m_terminalDelegate->setTerminalTitle(*this, QString::fromStdString(title));
}

void TerminalView::setTerminalIconTitle(term::Terminal&, const std::string&) {}

std::optional<std::vector<std::uint8_t>> TerminalView::windowCommand(term::Terminal&,
                                                                     const term::WindowManipulationCommand&)
{
    return std::nullopt;
}

void TerminalView::sizeChanged(term::Terminal& source)
{
    // The terminal resized itself (an 80/132-column switch).
    if (m_terminalDelegate)
        m_terminalDelegate->sizeChanged(*this, source.cols, source.rows);
    updateScroller();
}

void TerminalView::send(term::Terminal&, std::span<const std::uint8_t> data)
{
    // Replies and reports go out as they are, without moving the viewport.
    if (m_terminalDelegate)
        m_terminalDelegate->send(*this, data);
}

void TerminalView::linefeed(term::Terminal& source)
{
    endSelection();
    if (m_selectionSpan) {
        m_selectionSpan.reset();
        selectionChanged(source);
    }
}

void TerminalView::bufferActivated(term::Terminal&)
{
    updateScroller();
}

void TerminalView::bell(term::Terminal&)
{
    if (m_terminalDelegate)
        m_terminalDelegate->bell(*this);
}

void TerminalView::selectionChanged(term::Terminal&)
{
    syncSelectionSpan();
    updateSelectionInBuffer();
    update();
}

bool TerminalView::isProcessTrusted(term::Terminal&)
{
    return true;
}

void TerminalView::startTracking()
{
    setMouseTracking(true);
}

void TerminalView::deregisterTrackingInterest()
{
    if (!m_commandActive && m_terminal && m_terminal->mouseMode() != term::Terminal::MouseMode::anyEvent)
        setMouseTracking(false);
}

void TerminalView::mouseModeChanged(term::Terminal& source)
{
    // Motion reports need every move, not only those with a button held. The terminal calls
    // this from its constructor, before the view holds it: `source` is the one to ask.
    if (source.mouseMode() == term::Terminal::MouseMode::anyEvent)
        startTracking();
    else if (m_terminal && !m_commandActive)
        setMouseTracking(false);
}

void TerminalView::colorChanged(term::Terminal& source, std::optional<int> idx)
{
    m_attributes.dropPalette(idx);
    m_attributes.dropAttributes();
    source.updateFullScreen();
}

void TerminalView::setForegroundColor(term::Terminal& source, const term::Color& color)
{
    setNativeForegroundColor(AttributeTable::toQColor(color));
    m_attributes.dropAttributes();
    source.updateFullScreen();
}

void TerminalView::setBackgroundColor(term::Terminal& source, const term::Color& color)
{
    setNativeBackgroundColor(AttributeTable::toQColor(color));
    m_attributes.dropAttributes();
    source.updateFullScreen();
}

} // namespace kolvo
