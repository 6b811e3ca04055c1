// Cursor movement, erasing, inserting and deleting characters and lines, REP, tab clearing,
// saving and restoring the cursor, and the left and right margins.
//
// Every count from the host is cut to what the screen can hold before it is used, so no
// parameter can overflow the arithmetic or make a handler loop for long.
#include "terminal/Terminal.h"

#include <algorithm>

namespace kolvo::term {

namespace {

// Ps with 0 and absent meaning 1, cut to limit.
int count(const Params& pars, int limit)
{
    return std::clamp(pars[0], 1, std::max(limit, 1));
}

} // namespace

int Terminal::leftMargin() const
{
    return marginMode ? buffer().marginLeft : 0;
}

int Terminal::rightMargin() const
{
    return marginMode ? buffer().marginRight : cols - 1;
}

// ICH (ECMA-48 8.3.64).
void Terminal::cmdInsertChars(const Params& pars)
{
    Buffer& b = buffer();
    if (marginMode && (b.x < b.marginLeft || b.x > b.marginRight)) {
        return;
    }
    if (b.x >= cols) {
        return;
    }
    screenLine(b.y).insertCells(b.x, count(pars, cols), rightLimit(), eraseCell());
    updateRange(b.y);
}

// CUU (ECMA-48 8.3.22).
void Terminal::cmdCursorUp(const Params& pars)
{
    Buffer& b = buffer();
    const int top = b.y < b.scrollTop ? 0 : b.scrollTop;
    b.y = std::max(b.y - count(pars, rows), top);
}

// CUD (ECMA-48 8.3.19).
void Terminal::cmdCursorDown(const Params& pars)
{
    Buffer& b = buffer();
    const int bottom = b.y > b.scrollBottom ? rows - 1 : b.scrollBottom;
    b.y = std::min(b.y + count(pars, rows), bottom);
    if (b.x >= cols) {
        --b.x;
    }
}

// CNL (ECMA-48 8.3.20).
void Terminal::cmdCursorNextLine(const Params& pars)
{
    cmdCursorDown(pars);
    buffer().x = leftMargin();
}

// CPL (ECMA-48 8.3.13).
void Terminal::cmdCursorPrecedingLine(const Params& pars)
{
    cmdCursorUp(pars);
    buffer().x = leftMargin();
}

// CHA (ECMA-48 8.3.9).
void Terminal::cmdCursorCharAbsolute(const Params& pars)
{
    Buffer& b = buffer();
    const int p = count(pars, cols) - 1;
    const int base = m_originMode && marginMode ? b.marginLeft : 0;
    b.x = std::min(base + p, cols - 1);
}

// CUP (ECMA-48 8.3.21).
void Terminal::cmdCursorPosition(const Params& pars)
{
    const int row = std::min(pars[0], rows) - 1;
    const int col = pars.size() >= 2 ? std::clamp(pars[1], 1, cols) - 1 : 0;
    setCursor(col, row);
}

// CHT (ECMA-48 8.3.10).
void Terminal::cmdCursorForwardTab(const Params& pars)
{
    // HT n times; once at the right limit, more tabs change nothing.
    const int n = std::min(count(pars, cols), cols - 1);
    for (int k = 0; k < n; ++k) {
        cmdTab();
        if (buffer().x >= rightLimit())
            return;
    }
}

void Terminal::resetBufferLine(int y)
{
    BufferLine& line = screenLine(y);
    line.replaceCells(0, cols, eraseCell());
    line.isWrapped = false;
    updateRange(y);
}

// ED (ECMA-48 8.3.39), erasing with the current background.
void Terminal::cmdEraseInDisplay(const Params& pars)
{
    Buffer& b = buffer();
    switch (pars[0]) {
    case 0:
        updateRange(b.y);
        eraseInBufferLine(b.y, b.x, cols, b.x == 0);
        for (int r = b.y + 1; r < rows; ++r) {
            resetBufferLine(r);
        }
        updateRange(std::max(b.y, rows - 1));
        break;
    case 1:
        updateRange(b.y);
        eraseInBufferLine(b.y, 0, b.x + 1, true);
        if (b.x + 1 >= cols && b.y < rows - 1) {
            screenLine(b.y + 1).isWrapped = false;
        }
        for (int r = b.y - 1; r >= 0; --r) {
            resetBufferLine(r);
        }
        updateRange(0);
        break;
    case 2:
        updateRange(rows - 1);
        for (int r = rows - 1; r >= 0; --r) {
            resetBufferLine(r);
        }
        updateRange(0);
        break;
    case 3: {
        const int s = b.lines.count() - rows;
        if (s >= 1) {
            b.lines.dropFirst(s);
            b.linesTop = 0;
            b.yBase = std::max(b.yBase - s, 0);
            b.yDisp = std::max(b.yDisp - s, 0);
        }
        break;
    }
    default:
        break;
    }
}

// EL (ECMA-48 8.3.41).
void Terminal::cmdEraseInLine(const Params& pars)
{
    Buffer& b = buffer();
    switch (pars[0]) {
    case 0:
        eraseInBufferLine(b.y, b.x, cols, false);
        break;
    case 1:
        eraseInBufferLine(b.y, 0, b.x + 1, false);
        break;
    case 2:
        eraseInBufferLine(b.y, 0, cols, false);
        break;
    default:
        break;
    }
    updateRange(b.y);
}

// IL (ECMA-48 8.3.67).
void Terminal::cmdInsertLines(const Params& pars)
{
    Buffer& b = buffer();
    if (b.y < b.scrollTop || b.y > b.scrollBottom) {
        return;
    }
    const int n = count(pars, b.scrollBottom - b.y + 1);
    if (!marginMode) {
        shiftRegionLines(b.y, b.scrollBottom, n, false, eraseCell());
    } else if (b.x >= b.marginLeft && b.x <= b.marginRight) {
        shiftRegionColumns(b.y, b.scrollBottom, n, false, eraseCell());
    }
    updateRange(b.y, b.scrollBottom, false);
}

// DL (ECMA-48 8.3.32).
void Terminal::cmdDeleteLines(const Params& pars)
{
    restrictCursor(true);
    Buffer& b = buffer();
    if (b.y < b.scrollTop || b.y > b.scrollBottom) {
        return;
    }
    const int n = count(pars, b.scrollBottom - b.y + 1);
    if (!marginMode) {
        shiftRegionLines(b.y, b.scrollBottom, n, true, eraseCell());
    } else if (b.x >= b.marginLeft && b.x <= b.marginRight) {
        shiftRegionColumns(b.y, b.scrollBottom, n, true, eraseCell());
    }
    updateRange(b.y, b.scrollBottom, false);
}

// DCH (ECMA-48 8.3.26).
void Terminal::cmdDeleteChars(const Params& pars)
{
    Buffer& b = buffer();
    int n = count(pars, cols);
    if (marginMode) {
        if (b.x < b.marginLeft || b.x > b.marginRight) {
            return;
        }
        n = std::min(n, b.marginRight - b.x + 1);
    }
    if (b.x >= cols) {
        return;
    }
    screenLine(b.y).deleteCells(b.x, n, rightLimit(), eraseCell());
    updateRange(b.y);
}

// ECH (ECMA-48 8.3.38).
void Terminal::cmdEraseChars(const Params& pars)
{
    Buffer& b = buffer();
    screenLine(b.y).replaceCells(b.x, b.x + count(pars, cols), eraseCell());
    updateRange(b.y);
}

// CBT (ECMA-48 8.3.7): stops at column 0 whatever the count.
void Terminal::cmdCursorBackwardTab(const Params& pars)
{
    Buffer& b = buffer();
    if (b.x > cols) {
        return;
    }
    const int n = count(pars, cols);
    for (int k = 0; k < n && b.x > 0; ++k) {
        int previous = 0;
        for (int c = std::min(b.x, static_cast<int>(b.tabStops.size())) - 1; c >= 1; --c) {
            if (b.tabStops[static_cast<std::size_t>(c)]) {
                previous = c;
                break;
            }
        }
        b.x = previous;
    }
    b.x = std::min(b.x, cols - 1);
}

// HPA (ECMA-48 8.3.57).
// In origin mode it counts from the left margin and stays within the margins, as CUP does.
void Terminal::cmdCharPosAbsolute(const Params& pars)
{
    Buffer& b = buffer();
    setCursor(count(pars, cols) - 1, m_originMode ? b.y - b.scrollTop : b.y);
}

// HPR (ECMA-48 8.3.59).
void Terminal::cmdHPositionRelative(const Params& pars)
{
    Buffer& b = buffer();
    b.x = std::min(b.x + count(pars, cols), cols - 1);
}

// REP (ECMA-48 8.3.103): at most one screen's worth of cells, however large the count.
void Terminal::cmdRepeatPrecedingCharacter(const Params& pars)
{
    Buffer& b = buffer();
    CharData cell = CharData::Null;
    if (b.x > 0) {
        const BufferLine& line = screenLine(b.y);
        int col = std::min(b.x, cols) - 1;
        // Left of the cursor after a wide character lies its second column: repeat the character.
        if (col >= 1 && line[col].code == 0 && line[col - 1].width == 2) {
            --col;
        }
        cell = line[col];
    }
    const int n = count(pars, cols * rows);
    for (int k = 0; k < n; ++k) {
        insertCharacter(cell);
    }
    updateRange(buffer().y);
}

// VPA (ECMA-48 8.3.158).
// In origin mode it counts from the top margin and stays within the region, as CUP does.
void Terminal::cmdLinePosAbsolute(const Params& pars)
{
    Buffer& b = buffer();
    const int x = std::min(b.x, cols - 1);
    setCursor(m_originMode && marginMode ? x - b.marginLeft : x, count(pars, rows) - 1);
}

// VPR (ECMA-48 8.3.160).
void Terminal::cmdVPositionRelative(const Params& pars)
{
    Buffer& b = buffer();
    b.y = std::min(b.y + count(pars, rows), rows - 1);
    if (b.x >= cols) {
        --b.x;
    }
}

// HVP (ECMA-48 8.3.63): the same as CUP, so origin mode keeps the cursor inside the region.
void Terminal::cmdHVPosition(const Params& pars)
{
    cmdCursorPosition(pars);
}

// TBC (ECMA-48 8.3.154).
void Terminal::cmdTabClear(const Params& pars)
{
    Buffer& b = buffer();
    if (pars[0] == 0) {
        if (b.x < static_cast<int>(b.tabStops.size())) {
            b.tabStops[static_cast<std::size_t>(b.x)] = false;
        }
    } else if (pars[0] == 3) {
        std::fill(b.tabStops.begin(), b.tabStops.end(), false);
    }
}

// DECSC, and SCOSC while left/right margin mode is off.
void Terminal::cmdSaveCursor()
{
    Buffer& b = buffer();
    b.savedX = b.x;
    b.savedY = b.y;
    b.savedAttr = m_curAttr;
    b.savedCharset = m_charsets.charset;
    m_savedWraparound = m_wraparound;
    m_savedOriginMode = m_originMode;
    m_savedMarginMode = marginMode;
    m_savedReverseWraparound = m_reverseWraparound;
}

// DECRC and SCORC. The saved position may predate a resize: it is clamped into the screen.
void Terminal::cmdRestoreCursor()
{
    Buffer& b = buffer();
    b.x = std::clamp(b.savedX, 0, cols - 1);
    b.y = std::clamp(b.savedY, 0, rows - 1);
    m_curAttr = b.savedAttr;
    m_charsets.charset = b.savedCharset;
    m_originMode = m_savedOriginMode;
    marginMode = m_savedMarginMode;
    m_wraparound = m_savedWraparound;
    m_reverseWraparound = m_savedReverseWraparound;
}

// DECSLRM (only while left/right margin mode is on).
void Terminal::cmdSetMargins(const Params& pars)
{
    Buffer& b = buffer();
    const int r = pars.size() >= 2 ? pars[1] : cols;
    const int right = std::min(std::max(r - 1, 0), cols - 1);
    const int left = std::min(right, std::max(pars[0] - 1, 0));
    b.marginLeft = left;
    b.marginRight = right;
}

} // namespace kolvo::term
