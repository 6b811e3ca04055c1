// Scrolling inside the scroll region: the one routine that scrolls up by a line, IND, RI, SU, SD,
// DECSTBM and the column scrolls DECBI and DECFI.
#include "terminal/Terminal.h"

#include <algorithm>

namespace kolvo::term {

Attribute Terminal::eraseAttr() const
{
    return Attribute{Attribute::Color::defaultColor(), m_curAttr.bg, CharacterStyle::none};
}

CharData Terminal::eraseCell() const
{
    CharData cell = CharData::Null;
    cell.attribute = eraseAttr();
    return cell;
}

void Terminal::scroll(bool isWrapped)
{
    Buffer& b = buffer();
    const Attribute erase = eraseAttr();
    if (m_blankLine.count() != cols || m_blankLine[0].attribute != erase) {
        CharData fill = CharData::Null;
        fill.attribute = erase;
        m_blankLine = BufferLine(cols, fill, false);
    }
    m_blankLine.isWrapped = isWrapped;

    auto& lines = b.lines;
    const int top = b.yBase + b.scrollTop;
    const int bottom = b.yBase + b.scrollBottom;
    const bool full = lines.isFull();

    if (b.scrollTop != 0 || !b.hasScrollback) {
        // A region below the first row, or a buffer without scroll-back: the region's top line
        // is dropped and nothing enters the scroll-back, so yBase never moves here (the
        // alternate buffer's list may hold more slots than rows after a resize). The dropped
        // line object is reused as the new bottom line when nothing else holds it.
        std::shared_ptr<BufferLine> reused = lines[top];
        if (bottom > top) {
            lines.shiftElements(top + 1, bottom - top, -1);
        }
        // Held here only, and by its slot when a one-row region did not shift it away.
        if (reused.use_count() == (bottom > top ? 1 : 2)) {
            reused->copyFrom(m_blankLine);
            lines.set(bottom, std::move(reused));
        } else {
            lines.set(bottom, std::make_shared<BufferLine>(m_blankLine));
        }
    } else {
        if (bottom == lines.count() - 1) {
            if (!full) {
                lines.push(std::make_shared<BufferLine>(m_blankLine));
            } else {
                lines.recycle();
                lines[lines.count() - 1]->copyFrom(m_blankLine);
            }
        } else {
            // Rows below the region stay in place; the region's top line goes into the scroll-back.
            lines.splice(bottom + 1, 0, {std::make_shared<BufferLine>(m_blankLine)});
        }
        if (!full) {
            ++b.yBase;
        } else {
            if (b.hasScrollback) {
                ++b.linesTop;
            }
            if (m_userScrolling) {
                b.yDisp = std::max(b.yDisp - 1, 0);
            }
        }
    }
    if (!m_userScrolling) {
        b.yDisp = b.yBase;
    }
    updateRange(b.scrollTop, true, true);
    updateRange(b.scrollBottom, true, true);
    if (!b.hasScrollback) {
        updateRange(b.scrollTop, b.scrollBottom, true);
    }
    m_tdel.scrolled(*this, b.yDisp);
}

// IND (ECMA-48 8.3.69 in its DEC form): like a line feed without the carriage return, it scrolls
// only on the bottom margin; below the region the cursor moves down and never scrolls the region.
void Terminal::cmdIndex()
{
    restrictCursor(true);
    Buffer& b = buffer();
    if (b.y == b.scrollBottom) {
        scroll(false);
    } else if (b.y < rows - 1) {
        ++b.y;
    }
}

// RI (ECMA-48 8.3.104).
void Terminal::reverseIndex()
{
    restrictCursor(true);
    Buffer& b = buffer();
    if (b.y != b.scrollTop) {
        if (b.y > 0) {
            --b.y;
        }
        return;
    }
    const int top = b.yBase + b.scrollTop;
    if (b.scrollBottom > b.scrollTop) {
        b.lines.shiftElements(top, b.scrollBottom - b.scrollTop, 1);
    }
    b.lines.set(top, std::make_shared<BufferLine>(cols, eraseCell(), false));
    updateRange(b.scrollTop, b.scrollBottom, false);
}

// Moves the columns between the margins of the region's rows top..bottom by n rows (up or down)
// and blanks the n rows left behind with fill. One pass, whatever n is.
void Terminal::shiftRegionColumns(int top, int bottom, int n, bool up, const CharData& fill)
{
    const int left = leftMargin();
    const int width = rightMargin() - left + 1;
    n = std::min(n, bottom - top + 1);
    if (up) {
        for (int r = top; r + n <= bottom; ++r) {
            screenLine(r).copyFrom(screenLine(r + n), left, left, width);
        }
        for (int r = bottom - n + 1; r <= bottom; ++r) {
            screenLine(r).fill(fill, left, width);
        }
    } else {
        for (int r = bottom; r - n >= top; --r) {
            screenLine(r).copyFrom(screenLine(r - n), left, left, width);
        }
        for (int r = top; r < top + n; ++r) {
            screenLine(r).fill(fill, left, width);
        }
    }
}

// Whole lines of the region move up by n; n new lines of fill enter at the bottom. The line
// objects move, the cells stay.
void Terminal::shiftRegionLines(int top, int bottom, int n, bool up, const CharData& fill)
{
    Buffer& b = buffer();
    n = std::min(n, bottom - top + 1);
    const int height = bottom - top + 1;
    if (up) {
        if (n < height) {
            b.lines.shiftElements(b.yBase + top + n, height - n, -n);
        }
        for (int r = bottom - n + 1; r <= bottom; ++r) {
            b.lines.set(b.yBase + r, std::make_shared<BufferLine>(cols, fill, false));
        }
    } else {
        if (n < height) {
            b.lines.shiftElements(b.yBase + top, height - n, n);
        }
        for (int r = top; r < top + n; ++r) {
            b.lines.set(b.yBase + r, std::make_shared<BufferLine>(cols, fill, false));
        }
    }
}

// SU (ECMA-48 8.3.147).
void Terminal::cmdScrollUp(const Params& pars)
{
    Buffer& b = buffer();
    const int n = std::clamp(pars[0], 1, rows);
    if (marginMode) {
        shiftRegionColumns(b.scrollTop, b.scrollBottom, n, true, CharData::Null);
    } else {
        shiftRegionLines(b.scrollTop, b.scrollBottom, n, true, CharData::Null);
    }
    updateRange(b.scrollTop, b.scrollBottom, false);
}

// SD (ECMA-48 8.3.113).
void Terminal::cmdScrollDown(const Params& pars)
{
    Buffer& b = buffer();
    const int n = std::clamp(pars[0], 1, rows);
    shiftRegionColumns(b.scrollTop, b.scrollBottom, n, false, CharData::Null);
    updateRange(b.scrollTop, b.scrollBottom, false);
}

// DECSTBM.
void Terminal::cmdSetScrollRegion(const Params& pars)
{
    Buffer& b = buffer();
    const int top = std::max(pars[0] - 1, 0);
    const int pb = pars.size() >= 2 ? pars[1] : 0;
    const int bottom = pars.size() >= 2 && pb >= 1 && pb <= rows ? pb - 1 : rows - 1;
    if (top < bottom) {
        b.scrollBottom = bottom;
        b.scrollTop = top;
    }
    setCursor(0, 0);
}

// DECBI (ESC 6) and DECFI (ESC 9).
void Terminal::columnIndex(bool back)
{
    Buffer& b = buffer();
    if (back) {
        if (b.x != b.marginLeft) {
            cursorBackward(1);
        } else {
            columnScroll(true, b.x);
        }
        return;
    }
    if (b.x == b.marginRight) {
        columnScroll(false, b.marginLeft);
    } else if (b.x != cols) {
        cursorForward(1);
    }
}

void Terminal::columnScroll(bool back, int at)
{
    Buffer& b = buffer();
    if (b.y < b.scrollTop || b.y > b.scrollBottom || b.x < b.marginLeft || b.x > b.marginRight) {
        return;
    }
    const int limit = marginMode ? b.marginRight : cols - 1;
    CharData blank = CharData::Null;
    blank.code = U' ';
    if (back) {
        blank.attribute = Attribute::empty;
    } else {
        blank.attribute = eraseAttr();
    }
    for (int r = b.scrollTop; r <= b.scrollBottom; ++r) {
        if (back) {
            screenLine(r).insertCells(at, 1, limit, blank);
        } else {
            screenLine(r).deleteCells(at, 1, limit, blank);
        }
    }
    updateRange(b.scrollTop);
    updateRange(b.scrollBottom);
}

} // namespace kolvo::term
