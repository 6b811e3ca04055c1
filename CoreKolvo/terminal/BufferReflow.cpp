// Re-wrapping the wrapped runs of a buffer with scroll-back when its width changes.

#include "terminal/Buffer.h"
#include "terminal/TerminalHost.h"

#include <algorithm>
#include <cassert>

namespace kolvo::term {

namespace {
bool isBlank(const BufferLine& line)
{
    return !line.isWrapped && !line.hasAnyContent();
}
} // namespace

std::vector<std::shared_ptr<BufferLine>> Buffer::rewrapRun(int first, int end, int oldCols, int newCols)
{
    // The run's text: each row's used cells at the old width, in order.
    std::vector<CharData> text;
    for (int r = first; r < end; ++r) {
        const BufferLine& row = *lines[r];
        const BufferLine* next = r + 1 < end ? lines[r + 1].get() : nullptr;
        const int used = std::min(wrappedRowLength(row, next, oldCols), row.count());
        text.insert(text.end(), row.data.begin(), row.data.begin() + used);
    }

    // The run's own line objects take the new rows first; only extra rows are new.
    std::vector<std::shared_ptr<BufferLine>> out;
    const bool firstWrapped = lines[first]->isWrapped;
    auto startRow = [&] {
        const size_t index = out.size();
        std::shared_ptr<BufferLine> line;
        if (first + static_cast<int>(index) < end && lines[first + static_cast<int>(index)].use_count() == 1) {
            line = lines[first + static_cast<int>(index)];
            line->data.assign(static_cast<size_t>(newCols), CharData::Null);
        } else {
            line = blankLine(newCols);
        }
        line->isWrapped = index == 0 ? firstWrapped : true;
        out.push_back(std::move(line));
    };
    startRow();
    int col = 0;
    for (size_t k = 0; k < text.size();) {
        // A wide character and the filler cell after it move as one.
        const bool wide = text[k].width == 2 && k + 1 < text.size() && text[k + 1].code == 0;
        const int len = wide ? 2 : 1;
        if (col + len > newCols) {
            // The rest of the row stays a fill cell: a wide character that would straddle the
            // edge moves to the next row.
            startRow();
            col = 0;
        }
        BufferLine& row = *out.back();
        for (int j = 0; j < len; ++j)
            row.data[static_cast<size_t>(col) + static_cast<size_t>(j)] = text[k + static_cast<size_t>(j)];
        col += len;
        k += static_cast<size_t>(len);
    }
    return out;
}

void Buffer::reflow(int oldCols, int newCols, int newRows)
{
    const bool widening = newCols > oldCols;
    const int count = lines.count();
    const int cursorLine = std::min(yBase + y, count - 1);
    const bool following = yDisp == yBase;

    std::vector<std::shared_ptr<BufferLine>> out;
    out.reserve(static_cast<size_t>(count));
    int newCursorLine = 0;
    int addedAbove = 0;
    for (int first = 0; first < count;) {
        int end = first + 1;
        while (end < count && lines[end]->isWrapped)
            ++end;
        const bool holdsCursor = first <= cursorLine && cursorLine < end;
        const bool rewrap = end - first > 1 || (!widening && lines[first]->getTrimmedLength() > newCols);
        if (holdsCursor || !rewrap) {
            // The cursor's run is left as it is: the program on the other end redraws it.
            if (holdsCursor)
                newCursorLine = static_cast<int>(out.size()) + (cursorLine - first);
            for (int i = first; i < end; ++i)
                out.push_back(lines[i]);
        } else {
            std::vector<std::shared_ptr<BufferLine>> rows = rewrapRun(first, end, oldCols, newCols);
            // Only lines added or removed above the cursor move it.
            if (end <= cursorLine)
                addedAbove += static_cast<int>(rows.size()) - (end - first);
            for (auto& row : rows)
                out.push_back(std::move(row));
        }
        first = end;
    }

    // Place the screen. Blank lines below the cursor carry nothing: set them aside and pad again.
    while (static_cast<int>(out.size()) - 1 > newCursorLine && isBlank(*out.back()))
        out.pop_back();
    const int below = static_cast<int>(out.size()) - 1 - newCursorLine;

    // The cursor keeps its screen row, except on a screen that has not scrolled yet, where the
    // text grows or shrinks downwards from the top.
    int newY = yBase == 0 ? y + addedAbove : y;
    newY = std::clamp(newY, 0, newRows - 1);
    // Text below the cursor stays on the screen: scroll up as far as the cursor allows.
    newY = std::min(newY, std::max(newRows - 1 - below, 0));
    newY = std::min(newY, newCursorLine);
    int newYBase = newCursorLine - newY;
    // Below-cursor text taller than the screen (only with the cursor on the top row): the rows
    // past the bottom go.
    if (static_cast<int>(out.size()) > newYBase + newRows)
        out.resize(static_cast<size_t>(newYBase) + static_cast<size_t>(newRows));
    while (static_cast<int>(out.size()) < newYBase + newRows)
        out.push_back(blankLine(newCols));
    // A full list loses its oldest lines.
    const int overflow = static_cast<int>(out.size()) - lines.maxLength();
    if (overflow > 0) {
        out.erase(out.begin(), out.begin() + overflow);
        newYBase -= overflow;
        assert(newYBase >= 0);
    }

    for (int i = 0; i < static_cast<int>(out.size()); ++i)
        lines.set(i, std::move(out[static_cast<size_t>(i)]));
    lines.setCount(static_cast<int>(out.size()));
    for (int i = lines.count(); i < lines.maxLength(); ++i) {
        if (lines.hasElement(i))
            lines.clearSlot(i);
    }

    savedY = std::clamp(savedY + (newY - y), 0, newRows - 1);
    y = newY;
    yBase = std::max(newYBase, 0);
    yDisp = following ? yBase : std::min(yDisp, yBase);
}

} // namespace kolvo::term
