// Scrolling inside the scroll region: the one routine that scrolls up by a line, IND, RI, SU, SD,
// DECSTBM and the column scrolls DECBI and DECFI.
#include "terminal/Terminal.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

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

void Terminal::reuseAsBlank(std::shared_ptr<BufferLine>& line)
{
    static_assert(std::is_trivially_copyable_v<CharData>);
    if (line != nullptr && line.use_count() == 1) {
        if (line->count() == m_blankLine.count()) {
            // One plain copy of the cells: the vector assignment around it costs a quarter as
            // much again for a line of 80 cells, once per line scrolled.
            std::memcpy(line->data.data(), m_blankLine.data.data(), m_blankLine.data.size() * sizeof(CharData));
            line->isWrapped = m_blankLine.isWrapped;
        } else {
            line->copyFrom(m_blankLine);
        }
    } else {
        line = std::make_shared<BufferLine>(m_blankLine);
    }
}

// Whether left and right margins narrower than the screen are in force: scrolling then moves
// only the rectangle between them.
bool Terminal::narrowMargins() const
{
    const Buffer& b = buffer();
    return marginMode && (b.marginLeft > 0 || b.marginRight < cols - 1);
}

bool Terminal::insideLeftRightMargins(int x) const
{
    const Buffer& b = buffer();
    return !marginMode || (x >= b.marginLeft && x <= b.marginRight);
}

void Terminal::scroll(bool isWrapped)
{
    Buffer& b = buffer();
    if (marginMode && narrowMargins()) {
        // Nothing enters the scroll-back: the lines outside the margins stay where they are.
        shiftRegionColumns(b.scrollTop, b.scrollBottom, 1, true, eraseCell());
        updateRange(b.scrollTop, b.scrollBottom, false);
        return;
    }
    // The blank row is built with the erase attribute, whose foreground and style are always
    // the defaults: only its background can go stale (compared as the 4 bytes it is).
    static_assert(sizeof(Attribute::Color) == 4 && std::has_unique_object_representations_v<Attribute::Color>);
    if (m_blankLine.count() != cols ||
        std::memcmp(&m_blankLine.data[0].attribute.bg, &m_curAttr.bg, sizeof(Attribute::Color)) != 0) {
        CharData fill = CharData::Null;
        fill.attribute = eraseAttr();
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
        // alternate buffer's list may hold more slots than rows after a resize). The lines move
        // up one slot each by swapping, so the dropped line lands on the bottom, where it is
        // reused for the blank row unless someone else still holds it: scrolling a region
        // allocates nothing and touches no reference count.
        lines.rotateDown(top, bottom);
        reuseAsBlank(lines[bottom]);
    } else {
        if (bottom == lines.count() - 1) {
            if (!full) {
                lines.push(std::make_shared<BufferLine>(m_blankLine));
            } else {
                // The oldest line becomes the bottom one; one copy of the blank row overwrites
                // it (recycling would clear it first, only for the copy to overwrite it again).
                reuseAsBlank(lines.rotate());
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
    // Marking the region's edges (and, without scroll-back, its rows) is idempotent until the
    // marks are cleared: a run of scrolls in one region marks them once.
    if (!m_scrollMarksValid || m_scrollMarkTop != b.scrollTop || m_scrollMarkBottom != b.scrollBottom ||
        m_scrollMarkBuffer != &b) {
        updateRange(b.scrollTop, true, true);
        updateRange(b.scrollBottom, true, true);
        if (!b.hasScrollback) {
            updateRange(b.scrollTop, b.scrollBottom, true);
        }
        m_scrollMarksValid = true;
        m_scrollMarkTop = b.scrollTop;
        m_scrollMarkBottom = b.scrollBottom;
        m_scrollMarkBuffer = &b;
    }
    m_tdel.scrolled(*this, b.yDisp);
}

// IND (ECMA-48 8.3.69 in its DEC form): like a line feed without the carriage return, it scrolls
// only on the bottom margin and with the cursor inside the left and right margins; below the
// region the cursor moves down and never scrolls the region.
void Terminal::cmdIndex()
{
    restrictCursor(true);
    Buffer& b = buffer();
    if (b.y == b.scrollBottom) {
        if (insideLeftRightMargins(b.x)) {
            scroll(false);
        }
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
    if (!insideLeftRightMargins(b.x)) {
        return;
    }
    if (narrowMargins()) {
        shiftRegionColumns(b.scrollTop, b.scrollBottom, 1, false, eraseCell());
        updateRange(b.scrollTop, b.scrollBottom, false);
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
// The margins are those in force: without margin mode the whole width, whatever DECSLRM left in
// the buffer.
void Terminal::columnIndex(bool back)
{
    Buffer& b = buffer();
    if (back) {
        if (b.x != leftMargin()) {
            cursorBackward(1);
        } else {
            columnScroll(true, b.x);
        }
        return;
    }
    // The last-column position after printing there is on the last column.
    b.x = std::min(b.x, cols - 1);
    if (b.x == rightMargin()) {
        columnScroll(false, leftMargin());
    } else {
        cursorForward(1);
    }
}

void Terminal::columnScroll(bool back, int at)
{
    Buffer& b = buffer();
    if (b.y < b.scrollTop || b.y > b.scrollBottom || b.x < leftMargin() || b.x > rightMargin()) {
        return;
    }
    const int limit = rightMargin();
    // The new column is blank in the erase colour either way, as DECIC's are (Attribute::empty
    // would draw it in the inverted default background, a solid bar down the region).
    CharData blank = eraseCell();
    blank.code = U' ';
    for (int r = b.scrollTop; r <= b.scrollBottom; ++r) {
        if (back) {
            screenLine(r).insertCells(at, 1, limit, blank);
        } else {
            screenLine(r).deleteCells(at, 1, limit, blank);
        }
    }
    // Every row of the region changed, not only its edges.
    updateRange(b.scrollTop, b.scrollBottom, false);
}

} // namespace kolvo::term
