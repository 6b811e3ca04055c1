/*
 * Sets up, resets and resizes the terminal, keeps its colours and titles, and records which rows
 * need redrawing. Redraw marks gather in a view-relative range, a scroll-invariant range and a set
 * of rows until clearUpdateRange empties them, so a host reads them first and clears afterwards.
 * Code that changes the size or sets all marks at once also forgets the last marked row, or a
 * later mark could be skipped. Setters store the new value before they call the delegate, so a
 * delegate that asks back sees the new state.
 */
#include "terminal/Terminal.h"

#include "terminal/TerminalLog.h"

#include <algorithm>
#include <cstdlib>

namespace kolvo::term {

// The default answer accepts the colour by setting it on the terminal again. That call comes back
// while m_settingFgColor is set, so it stores the colour and returns instead of calling the
// delegate once more.
void TerminalDelegate::setForegroundColor(Terminal& source, const Color& color)
{
    source.setForegroundColor(color);
}

void TerminalDelegate::setBackgroundColor(Terminal& source, const Color& color)
{
    source.setBackgroundColor(color);
}

std::pair<Color, Color> TerminalDelegate::getColors(Terminal& source)
{
    return {source.foregroundColor(), source.backgroundColor()};
}

// Each of the three colour lists is built from the one before, so their declaration order in the
// class matters. The parser is configured before setup, which already calls the delegate.
Terminal::Terminal(TerminalDelegate& delegate, const TerminalOptions& initialOptions)
    : TerminalHost(initialOptions), m_tdel(delegate),
      m_installedColors(Color::defaultPalette.begin(), Color::defaultPalette.end()),
      m_defaultAnsiColors(Color::setupDefaultAnsiColors(m_installedColors)), m_ansiColors(m_defaultAnsiColors)
{
    m_cc.send8bit = false;
    configureParser();
    setup(false);
}

Terminal::~Terminal() = default;

void Terminal::setup(bool isReset)
{
    // The size comes from options, not from the current cols and rows, and is set before the
    // buffers are made because they share these fields.
    cols = std::max(options.cols, MINIMUM_COLS);
    rows = std::max(options.rows, MINIMUM_ROWS);
    m_dirtyRows.resize(static_cast<std::size_t>(rows), false);
    m_lastMarkedRow = INT_MIN;
    m_scrollMarksValid = false;

    if (!m_buffers) {
        m_buffers = std::make_unique<BufferSet>(*this);
    } else if (isReset) {
        // Only a reset touches existing buffers; a repeated call with isReset false keeps their
        // text and restores just the modes and margins.
        m_buffers->reset();
        m_buffers->activateNormalBuffer(false);
    }

    m_cursorHidden = false;
    m_applicationKeypad = false;
    m_applicationCursor = false;
    m_originMode = false;
    marginMode = false;
    m_insertMode = false;
    m_bracketedPasteMode = false;
    m_wraparound = true;
    m_charsets = GraphicSets{};
    m_curAttr = CharData::defaultAttribute;

    // The delegate is called here in the middle of set-up: the buffers exist by now, but the
    // margins below are not yet restored.
    setMouseMode(MouseMode::off);

    Buffer& b = buffer();
    // Both margins are inclusive, so the whole screen of 24 rows is 0 to 23.
    b.scrollTop = 0;
    b.scrollBottom = rows - 1;
    b.marginLeft = 0;
    b.marginRight = cols - 1;

    m_cc.send8bit = false;
    m_conformance = TerminalConformance::vt500;
    m_allow80To132 = true;
    m_xtermTitleSetUtf = m_xtermTitleSetHex = m_xtermTitleQueryUtf = m_xtermTitleQueryHex = false;
    m_hyperLinkTracking.reset();
    m_cursorBlink = false;
    m_hostCurrentDirectory.reset();
    m_lineFeedMode = options.convertEol;
}

void Terminal::resetToInitialState()
{
    // Since setup takes its size from options, the current size is written there first; otherwise
    // the reset could change it.
    options.rows = rows;
    options.cols = cols;
    // The flag is cleared by setup without a call to the delegate's showCursor, so it is put back
    // to stay in step with what the delegate was last told.
    const bool hidden = m_cursorHidden;
    setup(true);
    m_cursorHidden = hidden;
    // The fresh normal buffer took the alternate buffer's cursor, which may be anywhere (even
    // stale from long ago): a full reset homes the cursor.
    buffer().x = 0;
    buffer().y = 0;
    refresh(0, rows - 1);
}

void Terminal::resize(int requestedCols, int requestedRows)
{
    resize(requestedCols, requestedRows, NormalBuffer::resize);
}

// The column switch of DEC mode 3 ends in a full reset, which replaces the normal buffer by a
// blank one: re-wrapping its scroll-back and screen to the new width first would be thrown away.
// So the normal buffer is not resized but replaced by a blank one of the new size at once; the
// alternate buffer keeps its text and is resized as ever.
void Terminal::resizeBeforeFullReset(int requestedCols)
{
    resize(requestedCols, rows, NormalBuffer::replace);
}

// The shared body of both kinds of resize. An unchanged size, after raising to the minimums,
// returns before anything is touched, so even the replacing kind then leaves the normal buffer as
// it is.
void Terminal::resize(int requestedCols, int requestedRows, NormalBuffer normal)
{
    const int newCols = std::max(requestedCols, MINIMUM_COLS);
    const int newRows = std::max(requestedRows, MINIMUM_ROWS);
    if (newCols == cols && newRows == rows) {
        return;
    }
    // Kept because setupTabStops needs the old width after cols has been overwritten.
    const int oldCols = cols;
    const bool normalActive = !m_buffers->isAlternateActive();
    if (normal == NormalBuffer::resize) {
        m_buffers->resize(newCols, newRows);
    } else {
        m_buffers->alt->resize(newCols, newRows);
    }
    cols = newCols;
    rows = newRows;
    options.cols = newCols;
    options.rows = newRows;
    m_dirtyRows.resize(static_cast<std::size_t>(rows), false);
    m_lastMarkedRow = INT_MIN;
    m_scrollMarksValid = false;
    if (normal == NormalBuffer::replace) {
        // Made for the size just set.
        m_buffers->reset();
        // The active pointer would otherwise still refer to the normal buffer that was just
        // replaced. When the alternate buffer was active, it stays so.
        if (normalActive) {
            m_buffers->active = m_buffers->normal;
        }
    }
    m_buffers->normal->setupTabStops(oldCols);
    m_buffers->alt->setupTabStops(oldCols);
    refresh(0, rows - 1);
}

// The current palette is overwritten too, so single colours changed since the last installation
// are lost.
void Terminal::installPalette(std::span<const Color> colors)
{
    if (colors.size() != 16) {
        return;
    }
    m_installedColors.assign(colors.begin(), colors.end());
    m_defaultAnsiColors = Color::setupDefaultAnsiColors(m_installedColors);
    m_ansiColors = m_defaultAnsiColors;
}

// Looks in the default palette and not in m_ansiColors, so colours changed at run time do not
// affect it.
std::optional<SixelHost::Rgb16> Terminal::defaultAnsiColor(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_defaultAnsiColors.size())) {
        return std::nullopt;
    }
    const Color& c = m_defaultAnsiColors[static_cast<std::size_t>(index)];
    return Rgb16{c.red, c.green, c.blue};
}

// The flag breaks the circle with a delegate that sets the colour from within its callback: the
// inner call only stores, so the colour the delegate chose last stands.
void Terminal::setForegroundColor(const Color& color)
{
    m_foregroundColor = color;
    if (m_settingFgColor) {
        return;
    }
    m_settingFgColor = true;
    m_tdel.setForegroundColor(*this, m_foregroundColor);
    m_settingFgColor = false;
}

void Terminal::setBackgroundColor(const Color& color)
{
    m_backgroundColor = color;
    if (m_settingBgColor) {
        return;
    }
    m_settingBgColor = true;
    m_tdel.setBackgroundColor(*this, m_backgroundColor);
    m_settingBgColor = false;
}

void Terminal::setMouseMode(MouseMode mode)
{
    m_mouseMode = mode;
    m_tdel.mouseModeChanged(*this);
}

// A null termName means xterm-256color. Of this process's own variables only the listed ones are
// passed on, and only when set; PATH, for instance, is left out.
std::vector<std::string> Terminal::getEnvironmentVariables(const std::string* termName)
{
    std::vector<std::string> env;
    env.push_back("TERM=" + (termName ? *termName : std::string("xterm-256color")));
    env.push_back("LANG=en_US.UTF-8");
    for (const char* name : {"LOGNAME", "USER", "DISPLAY", "LC_TYPE", "HOME"}) {
        if (const char* value = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    return env;
}

// Silent unless a host turns logging on, as m_silentLog starts out true.
void Terminal::log(std::string_view text) const
{
    if (m_silentLog) {
        return;
    }
    std::string line = "Info: ";
    line += text;
    term::log(line);
}

// ---- replies

void Terminal::sendResponse(std::string_view text)
{
    m_tdel.send(*this, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The delegate gets a view of the caller's bytes, so it must copy what it wants to keep after the
// call.
void Terminal::sendResponse(std::span<const std::uint8_t> bytes)
{
    m_tdel.send(*this, bytes);
}

// ---- redraw tracking

void Terminal::markRange(int y, bool scrolling, bool updateDirtySet)
{
    // Remembers just the kind of mark that the shortcut in updateRange tests for; a scrolling mark
    // or one that skips the dirty set must not make a later full mark return early.
    if (!scrolling && updateDirtySet) {
        m_lastMarkedRow = y;
        m_lastMarkedYDisp = buffer().yDisp;
    }
    // This range counts lines from the view's top line: with yDisp 100, row 5 is 105. The two
    // ranges can differ in whether they hold anything: row -1 at yDisp 10 enters this one as 9 but
    // not the view-relative one below.
    if (!scrolling) {
        const long long v = static_cast<long long>(buffer().yDisp) + y;
        if (v >= 0) {
            m_scrollInvariantRefreshStart = std::min(m_scrollInvariantRefreshStart, v);
            m_scrollInvariantRefreshEnd = std::max(m_scrollInvariantRefreshEnd, v);
        }
    }
    if (y >= 0) {
        m_refreshStart = std::min<long long>(m_refreshStart, y);
        m_refreshEnd = std::max<long long>(m_refreshEnd, y);
    }
    if (updateDirtySet) {
        if (y >= 0 && y < static_cast<int>(m_dirtyRows.size())) {
            m_dirtyRows[static_cast<std::size_t>(y)] = true;
        } else {
            m_dirtyOther.insert(y);
        }
    }
}

// Marking the two ends is enough to widen the ranges, and passing false for the dirty set leaves
// the single-row shortcut out of it. The loop then marks each row, so refresh(0, 23) makes two
// range updates and 24 row marks.
void Terminal::updateRange(int startLine, int endLine, bool scrolling)
{
    updateRange(startLine, scrolling, false);
    updateRange(endLine, scrolling, false);
    for (int row = startLine; row <= endLine; ++row) {
        if (row >= 0 && row < static_cast<int>(m_dirtyRows.size())) {
            m_dirtyRows[static_cast<std::size_t>(row)] = true;
        } else {
            m_dirtyOther.insert(row);
        }
    }
}

void Terminal::refresh(int startRow, int endRow)
{
    updateRange(startRow, endRow, false);
}

// Assigns both ranges instead of widening them, so earlier marks outside the screen drop out of
// them; rows held in m_dirtyOther stay.
void Terminal::updateFullScreen()
{
    const long long yDisp = buffer().yDisp;
    // The shortcuts' rows may lie outside the range this sets.
    m_lastMarkedRow = INT_MIN;
    m_scrollMarksValid = false;
    m_refreshStart = 0;
    m_refreshEnd = rows - 1;
    m_scrollInvariantRefreshStart = yDisp;
    m_scrollInvariantRefreshEnd = yDisp + rows - 1;
    std::fill(m_dirtyRows.begin(), m_dirtyRows.end(), true);
}

// LLONG_MAX and -1 are the empty state, chosen so that the first min and max with a real row
// replace both.
std::optional<std::pair<int, int>> Terminal::getUpdateRange() const
{
    if (m_refreshStart == LLONG_MAX && m_refreshEnd == -1) {
        return std::nullopt;
    }
    return std::pair{static_cast<int>(m_refreshStart), static_cast<int>(m_refreshEnd)};
}

std::optional<std::pair<int, int>> Terminal::getScrollInvariantUpdateRange() const
{
    if (m_scrollInvariantRefreshStart == LLONG_MAX && m_scrollInvariantRefreshEnd == -1) {
        return std::nullopt;
    }
    return std::pair{static_cast<int>(m_scrollInvariantRefreshStart), static_cast<int>(m_scrollInvariantRefreshEnd)};
}

std::set<int> Terminal::changedLines() const
{
    std::set<int> lines = m_dirtyOther;
    for (std::size_t row = 0; row < m_dirtyRows.size(); ++row) {
        if (m_dirtyRows[row]) {
            lines.insert(static_cast<int>(row));
        }
    }
    return lines;
}

// The shortcuts must be dropped along with the marks: if row 5 was marked last and stayed
// remembered, the next change to row 5 would return early and never be reported.
void Terminal::clearUpdateRange()
{
    m_lastMarkedRow = INT_MIN;
    m_scrollMarksValid = false;
    m_refreshStart = LLONG_MAX;
    m_refreshEnd = -1;
    m_scrollInvariantRefreshStart = LLONG_MAX;
    m_scrollInvariantRefreshEnd = -1;
    std::fill(m_dirtyRows.begin(), m_dirtyRows.end(), false);
    m_dirtyOther.clear();
}

// ---- queries

BufferLine* Terminal::getLine(int row)
{
    if (row < 0 || row >= rows) {
        return nullptr;
    }
    // The row counts from the top of the view, so this follows scrolling back, while screenLine
    // does not. The buffer owns the line and scrolling may reuse it as a blank one, so the pointer
    // should not be held across further input.
    return &lineAt(buffer().yDisp + row);
}

// Here linesTop is the number of the first line held: with linesTop 200 and 524 lines, rows 200 to
// 723 are valid and row 200 is index 0.
BufferLine* Terminal::getScrollInvariantLine(int row)
{
    const Buffer& b = buffer();
    if (row < b.linesTop || row >= b.linesTop + b.lines.count()) {
        return nullptr;
    }
    return &lineAt(row - b.linesTop);
}

std::optional<CharData> Terminal::getCharData(int col, int row)
{
    if (col < 0 || col >= cols) {
        return std::nullopt;
    }
    BufferLine* line = getLine(row);
    if (!line) {
        return std::nullopt;
    }
    return (*line)[col];
}

std::optional<std::u32string> Terminal::getCharacter(int col, int row)
{
    const std::optional<CharData> cell = getCharData(col, row);
    if (!cell) {
        return std::nullopt;
    }
    // A cell may stand for a whole cluster of characters, whose text is in graphemeTable.
    return cell->getCharacter(graphemeTable);
}

// The row counts from yBase, not from the view's top, so it matches getLine only while the view is
// not scrolled back.
std::pair<int, int> Terminal::getCursorLocation() const
{
    return {buffer().x, buffer().y};
}

int Terminal::getTopVisibleRow() const
{
    return buffer().yDisp;
}

// The delegate hears only of real changes, and the flag is set before the call, so calling this
// again from the callback does nothing.
void Terminal::showCursor()
{
    if (m_cursorHidden) {
        m_cursorHidden = false;
        m_tdel.showCursor(*this);
    }
}

void Terminal::hideCursor()
{
    if (!m_cursorHidden) {
        m_cursorHidden = true;
        m_tdel.hideCursor(*this);
    }
}

void Terminal::garbageCollectPayload()
{
    // Payloads and grapheme clusters alike: the terminal keeps no cell outside its buffers.
    m_buffers->collectUnreferenced();
}

// Collecting scans the buffers, so the next run waits until the count reaches twice what survived,
// and at least 1024. With 900 survivors the threshold becomes 1800; with 300 it stays at 1024. A
// fixed threshold would scan again and again once about that many codes were really in use.
void Terminal::maybeCollect()
{
    if (payloadRegistry.liveCount() + graphemeTable.size() < m_collectThreshold) {
        return;
    }
    m_buffers->collectUnreferenced();
    const std::size_t live = static_cast<std::size_t>(payloadRegistry.liveCount()) + graphemeTable.size();
    m_collectThreshold = std::max(2 * live, kMinCollectThreshold);
}

// The text is stored and passed on as given; the limit of kMaxTitleLength is not applied here, so
// it has to be enforced before the call. The same holds for setIconTitle.
void Terminal::setTitle(const std::string& text)
{
    m_terminalTitle = text;
    m_tdel.setTerminalTitle(*this, text);
}

void Terminal::setIconTitle(const std::string& text)
{
    m_iconTitle = text;
    m_tdel.setTerminalIconTitle(*this, text);
}

} // namespace kolvo::term
