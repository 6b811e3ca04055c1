#pragma once

// A stand-in for the terminal that owns the buffers: it keeps the size and options, records
// the rows marked for redrawing, and prints text the way the terminal's print path does
// (auto-wrap, wide characters followed by a filler cell, scrolling a full list by recycling).

#include "terminal/BufferSet.h"
#include "terminal/TerminalHost.h"
#include "terminal/UnicodeUtil.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kolvo::term::test {

class FakeTerminal : public TerminalHost {
public:
    explicit FakeTerminal(int c = 80, int r = 25, int scrollback = 500) : TerminalHost(optionsFor(c, r, scrollback))
    {
        buffers = std::make_unique<BufferSet>(*this);
    }

    static TerminalOptions optionsFor(int c, int r, int scrollback)
    {
        TerminalOptions o = TerminalOptions::defaults();
        o.cols = c;
        o.rows = r;
        o.scrollback = scrollback;
        return o;
    }

    void updateRange(int y, bool scrolling, bool updateDirtySet) override { updated.push_back(y); }

    Buffer& buffer() { return *buffers->active; }

    /// The terminal's resize: the buffers first, then the size, then the tab stops.
    void resize(int newCols, int newRows)
    {
        const int oldCols = cols;
        buffers->resize(newCols, newRows);
        cols = options.cols = newCols;
        rows = options.rows = newRows;
        buffers->normal->setupTabStops(oldCols);
        buffers->alt->setupTabStops(oldCols);
    }

    /// Prints text: "\n" is CR LF; other scalars take their display width, a wide one is
    /// followed by a filler cell, and text reaching the right edge wraps.
    void print(std::u32string_view text)
    {
        for (char32_t c : text) {
            if (c == U'\n') {
                buffer().x = 0;
                lineFeed();
                continue;
            }
            const int w = UnicodeUtil::columnWidth(c);
            Buffer& b = buffer();
            if (b.x + w > cols) {
                b.x = 0;
                lineFeed();
                buffer().lines[b.yBase + b.y]->isWrapped = true;
            }
            BufferLine& line = *b.lines[b.yBase + b.y];
            line[b.x] = CharData(CharData::defaultAttribute, c, static_cast<int8_t>(w));
            ++b.x;
            for (int i = 1; i < w && b.x < cols; ++i)
                line[b.x++] = CharData::Null;
        }
    }

    void lineFeed()
    {
        Buffer& b = buffer();
        if (b.y < b.scrollBottom) {
            ++b.y;
            return;
        }
        // The scroll of a region that starts at the top row.
        if (b.lines.isFull()) {
            b.lines.recycle();
            if (b.hasScrollback)
                ++b.linesTop;
        } else {
            b.lines.push(Buffer::blankLine(cols));
            ++b.yBase;
            ++b.yDisp;
        }
    }

    /// Screen row r as UTF-8, trailing blanks trimmed.
    std::string row(int r)
    {
        return toUtf8(buffer().lines[buffer().yBase + r]->translateToString(graphemeTable, true));
    }

    std::unique_ptr<BufferSet> buffers;
    std::vector<int> updated;
};

} // namespace kolvo::term::test
