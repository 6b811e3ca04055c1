#pragma once

// One screen of the terminal with its scroll-back: the lines, the cursor, the scroll region,
// the margins, the tab stops and the saved cursor. The terminal moves the cursor, writes cells
// and scrolls by working on these fields directly; the buffer itself only creates, clears,
// lays out tab stops and resizes (with reflow of wrapped lines when it keeps scroll-back).
// Used from the terminal's thread only.
//
// Screen row r is lines[yBase + r]; the cursor's line is lines[yBase + y]; the view shows
// lines[yDisp] to lines[yDisp + rows - 1]. 0 <= scrollTop <= scrollBottom <= rows - 1 and
// 0 <= marginLeft <= marginRight <= cols - 1. x, yDisp and scrollBottom are never negative.

#include "terminal/Attribute.h"
#include "terminal/BufferLine.h"
#include "terminal/CharSets.h"
#include "terminal/CircularList.h"

#include <memory>
#include <vector>

namespace kolvo::term {

class TerminalHost;

using LineList = CircularList<std::shared_ptr<BufferLine>>;

class Buffer {
public:
    /// A buffer for the terminal's current size; its line list is empty (the owner fills it).
    Buffer(TerminalHost& terminal, bool hasScrollback);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    /// All lines: the scroll-back, oldest first, then the screen rows.
    LineList lines;
    /// Kept for the terminal; nothing here reads it.
    int xDisp = 0;
    /// Index in lines of the first line the view shows.
    int yDisp = 0;
    /// Kept for the terminal; only clear() sets it.
    int xBase = 0;
    /// Cursor column; may equal cols (the pending-wrap position).
    int x = 0;
    /// Cursor row, counted from the screen's top row.
    int y = 0;
    /// Index in lines of the screen's top row (the number of scroll-back lines above the screen).
    int yBase = 0;
    /// Lines that left the top of the full list; a line's scroll-invariant number is its index + linesTop.
    int linesTop = 0;
    int scrollBottom = 0;
    int scrollTop = 0;
    /// One flag per column.
    std::vector<bool> tabStops;
    int savedX = 0;
    int savedY = 0;
    int marginLeft = 0;
    /// The last column from the start, so a buffer never begins with a one-column margin.
    int marginRight = 0;
    Attribute savedAttr = CharData::defaultAttribute;
    /// The character-set map saved with the cursor (nullptr: no translation). Points into the
    /// immutable process-wide designator table.
    const CharSets::Map* savedCharset = CharSets::defaultCharset;
    bool hasScrollback;
    int cols;
    int rows;
    TerminalHost& terminal;

    /// Empties the line list (the next activation fills it) and homes the cursor; tab stops,
    /// margins and the saved cursor stay.
    void clear();
    /// index -1: a stop every tabStopWidth columns. Another index (the old width after a
    /// resize): keeps the stops left of it and continues the grid from the last one.
    void setupTabStops(int index = -1);
    /// Changes the size, re-wrapping wrapped runs when the buffer keeps scroll-back. newCols >= 2,
    /// newRows >= 1. The terminal still reports the old size while this runs.
    void resize(int newCols, int newRows);

    /// Marks (by code) every payload that a cell of any line held by the buffer refers to.
    void markPayloads(std::vector<bool>& referenced) const;
    /// Marks (by code - GraphemeTable::kFirstCode) every cluster a cell of a held line refers to.
    void markGraphemes(std::vector<bool>& referenced) const;

    /// The used length of one row of a wrapped run at width cols: cols, or cols - 1 when a wide
    /// character that did not fit moved to the next row; the trimmed length for the run's last row.
    static int wrappedRowLength(const BufferLine& line, const BufferLine* next, int cols);

    /// The line list's capacity: rows, plus the scroll-back option when the buffer keeps one.
    int capacityFor(int rowCount) const;
    /// A blank line of n columns in the default attribute.
    static std::shared_ptr<BufferLine> blankLine(int n);

private:
    void installLineMakers();
    void reflow(int oldCols, int newCols, int newRows);
    std::vector<std::shared_ptr<BufferLine>> rewrapRun(int first, int end, int oldCols, int newCols);
    void resizeHeldLines(int newCols);
};

} // namespace kolvo::term
