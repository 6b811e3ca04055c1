#include "terminal/Buffer.h"

#include "terminal/GraphemeTable.h"
#include "terminal/TerminalHost.h"

#include <algorithm>
#include <cassert>
#include <climits>

namespace kolvo::term {

Buffer::Buffer(TerminalHost& host, bool scrollback)
    : scrollBottom(std::max(host.rows - 1, 0)), marginRight(std::max(host.cols - 1, 0)), hasScrollback(scrollback),
      cols(host.cols), rows(host.rows), terminal(host)
{
    lines = LineList(capacityFor(rows));
    installLineMakers();
    setupTabStops(-1);
}

int Buffer::capacityFor(int rowCount) const
{
    const long long extra = hasScrollback ? std::max(terminal.options.scrollback, 0) : 0;
    return static_cast<int>(std::min<long long>(rowCount + extra, INT_MAX));
}

std::shared_ptr<BufferLine> Buffer::blankLine(int n)
{
    return std::make_shared<BufferLine>(n, CharData::Null, false);
}

void Buffer::installLineMakers()
{
    // A slot never written reads as a blank line of the buffer's width (during a resize still
    // the old width, which the resize then corrects).
    lines.makeEmpty = [this](int) { return blankLine(cols); };
    // Scrolling a full buffer turns the oldest line into the new bottom line in place; only a
    // line that someone else still holds is replaced by a fresh one.
    lines.recycleElement = [this](std::shared_ptr<BufferLine>& line) {
        if (line.use_count() != 1) {
            line = blankLine(cols);
            return;
        }
        line->isWrapped = false;
        line->data.assign(static_cast<size_t>(cols), CharData::Null);
    };
}

void Buffer::clear()
{
    linesTop = 0;
    yDisp = 0;
    xBase = 0;
    x = 0;
    y = 0;
    lines = LineList(capacityFor(terminal.rows));
    installLineMakers();
    scrollTop = 0;
    scrollBottom = std::max(terminal.rows - 1, 0);
}

void Buffer::setupTabStops(int index)
{
    const int width = std::max(terminal.tabStopWidth, 1);
    const int c = terminal.cols;
    int start = 0;
    if (index == -1) {
        tabStops.assign(static_cast<size_t>(std::max(c, 0)), false);
    } else {
        if (static_cast<int>(tabStops.size()) < c)
            tabStops.resize(static_cast<size_t>(c), false);
        tabStops.resize(static_cast<size_t>(std::max(c, 0)));
        if (c <= 0)
            return;
        const int i = std::clamp(index, 0, c - 1);
        if (tabStops[static_cast<size_t>(i)]) {
            start = index;
        } else {
            start = 0;
            for (int j = i - 1; j >= 0; --j) {
                if (tabStops[static_cast<size_t>(j)]) {
                    start = j;
                    break;
                }
            }
        }
        start = std::clamp(start, 0, c - 1);
    }
    for (int col = start; col < c; col += width)
        tabStops[static_cast<size_t>(col)] = true;
}

void Buffer::markPayloads(std::vector<bool>& referenced) const
{
    lines.forEachHeld([&](const std::shared_ptr<BufferLine>& line) {
        for (const CharData& cell : line->data) {
            if (cell.payload.code != 0 && cell.payload.code < referenced.size())
                referenced[cell.payload.code] = true;
        }
    });
}

void Buffer::markGraphemes(std::vector<bool>& referenced) const
{
    lines.forEachHeld([&](const std::shared_ptr<BufferLine>& line) {
        for (const CharData& cell : line->data) {
            if (cell.code >= GraphemeTable::kFirstCode) {
                const size_t index = static_cast<size_t>(cell.code - GraphemeTable::kFirstCode);
                if (index < referenced.size())
                    referenced[index] = true;
            }
        }
    });
}

int Buffer::wrappedRowLength(const BufferLine& line, const BufferLine* next, int c)
{
    if (!next)
        return line.getTrimmedLength();
    if (line.count() >= c && !line.hasContent(c - 1) && line.getWidth(c - 1) == 1 && next->count() > 0 &&
        next->getWidth(0) == 2)
        return c - 1;
    return c;
}

void Buffer::resizeHeldLines(int newCols)
{
    // Only the lines that exist: a large scroll-back capacity is never materialised. Slots past
    // the count may still hold lines of the old width; they are dropped so a later read makes a
    // fresh one.
    for (int i = 0; i < lines.count(); ++i)
        lines[i]->resize(newCols, CharData::Null);
    for (int i = lines.count(); i < lines.maxLength(); ++i) {
        if (lines.hasElement(i))
            lines.clearSlot(i);
    }
}

void Buffer::resize(int newCols, int newRows)
{
    assert(newCols >= 2 && newRows >= 1);
    newCols = std::max(newCols, 1);
    newRows = std::max(newRows, 1);

    // Margins. While left/right margin mode is off the right margin is the last column.
    if (!terminal.marginMode || newCols - 1 < marginRight)
        marginRight = newCols - 1;
    if (marginLeft >= marginRight)
        marginLeft = marginRight;

    const int capacity = capacityFor(newRows);
    // An unused buffer (the alternate one before its first use) takes the new size's ring too:
    // a larger one would let it gather lines it may not keep once it is filled.
    if (lines.maxLength() < capacity || lines.count() == 0)
        lines.setMaxLength(capacity);

    if (lines.count() > 0) {
        if (cols < newCols)
            resizeHeldLines(newCols);

        int addToY = 0;
        if (rows > newRows) {
            for (int i = 0; i < rows - newRows; ++i) {
                if (lines.count() > newRows + yBase) {
                    if (lines.count() > yBase + y + 1) {
                        // A line below the cursor goes.
                        lines.clearSlot(lines.count() - 1);
                        lines.setCount(lines.count() - 1);
                    } else {
                        ++yBase;
                        ++yDisp;
                    }
                }
            }
        } else if (rows < newRows) {
            for (int r = rows; r < newRows; ++r) {
                if (lines.count() < newRows + yBase) {
                    if (yBase > 0 && lines.count() <= yBase + r + addToY + 1) {
                        // A line of scroll-back comes onto the screen.
                        --yBase;
                        ++addToY;
                        if (yDisp > 0)
                            --yDisp;
                    } else {
                        lines.push(blankLine(newCols));
                    }
                }
            }
        }

        if (capacity < lines.maxLength()) {
            const int k = lines.count() - capacity;
            if (k > 0) {
                lines.dropFirst(k);
                yBase = std::max(yBase - k, 0);
                yDisp = std::max(yDisp - k, 0);
                savedY = std::max(savedY - k, 0);
            }
            lines.setMaxLength(capacity);
        }

        x = std::min(x, newCols - 1);
        y = std::min(y, newRows - 1) + addToY;
        scrollTop = 0;
    }
    // Also while the buffer holds no lines: the alternate screen emptied on leaving keeps its
    // saved cursor for the next visit.
    savedX = std::min(savedX, newCols - 1);
    scrollBottom = newRows - 1;

    tabStops.resize(static_cast<size_t>(newCols), false);

    if (hasScrollback && cols != newCols && lines.count() > 0)
        reflow(cols, newCols, newRows);

    if (cols > newCols && lines.count() > 0)
        resizeHeldLines(newCols);

    // The saved cursor row indexes the screen: keep it inside, whatever moved.
    savedY = std::clamp(savedY, 0, newRows - 1);
    if (lines.count() > 0) {
        // Every screen row exists as a line of the list.
        while (lines.count() < yBase + newRows && lines.count() < lines.maxLength())
            lines.push(blankLine(newCols));
        y = std::clamp(y, 0, newRows - 1);
        yBase = std::clamp(yBase, 0, std::max(lines.count() - newRows, 0));
        yDisp = std::clamp(yDisp, 0, yBase);
#ifndef NDEBUG
        for (int i = 0; i < lines.count(); ++i)
            assert(lines[i]->count() >= newCols && "stop here: a line is narrower than the screen");
#endif
    }

    cols = newCols;
    rows = newRows;
}

} // namespace kolvo::term
