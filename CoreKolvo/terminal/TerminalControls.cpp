// The basic controls (LF, BS, CR, HT, NEL, HTS), cursor steps and placement, the line-erase
// primitive, the alignment test, hyperlinks, the palette reset and image placement.
#include "terminal/Terminal.h"

#include <algorithm>
#include <string>

namespace kolvo::term {

namespace {

bool isAscii(std::span<const std::uint8_t> data)
{
    return std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b < 0x80; });
}

} // namespace

// LF, VT and FF (ECMA-48 8.3.74).
void Terminal::cmdLineFeedBasic()
{
    Buffer& b = buffer();
    // The pending-wrap column (x == cols) counts as the last column: a line feed right after a
    // character printed there on the bottom margin scrolls like any other.
    const int x = std::min(b.x, cols - 1);
    const int left = marginMode ? b.marginLeft : 0;
    const int right = marginMode ? b.marginRight : cols - 1;
    if (b.y == b.scrollBottom) {
        if (x >= left && x <= right) {
            scroll(false);
        }
    } else if (b.y != rows - 1) {
        ++b.y;
    }
    if (b.x >= cols) {
        b.x = cols - 1;
    }
    emitLineFeed();
    if (m_lineFeedMode) {
        b.x = m_originMode && marginMode ? b.marginLeft : 0;
    }
}

// BS (ECMA-48 8.3.5), with reverse wrap (xterm private mode 45).
void Terminal::cmdBackspace()
{
    if (reverseWrapActive()) {
        cursorBackwardWrapping(1);
        return;
    }
    Buffer& b = buffer();
    restrictCursor(true);
    const int left = marginMode ? b.marginLeft : 0;
    if (b.x > left || (b.x > 0 && b.x < left)) {
        --b.x;
    }
}

// CUB (ECMA-48 8.3.18).
void Terminal::cmdCursorBackward(int count)
{
    if (reverseWrapActive()) {
        cursorBackwardWrapping(std::max(count, 1));
    } else {
        cursorBackward(count);
    }
}

// Reverse wrap needs auto-wrap as well: it undoes what auto-wrap did.
bool Terminal::reverseWrapActive() const
{
    return m_reverseWraparound && m_wraparound;
}

// Back count columns, going on from the left margin at the right margin of the line above, as
// many lines as it takes. The wrap back enters only the lines above on the screen (above the
// region's top in origin mode it cannot go): from the top line it stops at the left margin and
// never wraps round to the bottom.
void Terminal::cursorBackwardWrapping(int count)
{
    Buffer& b = buffer();
    // The pending-wrap column counts as one step: the cursor stands on the last column.
    restrictCursor(false);
    int left = marginMode ? b.marginLeft : 0;
    const int right = marginMode ? b.marginRight : cols - 1;
    if (b.x < left) {
        left = 0;
    }
    if (b.x - count >= left) {
        b.x -= count;
        return;
    }
    const int top = m_originMode ? b.scrollTop : 0;
    const long long width = right - left + 1;
    const long long offset = (b.y - top) * width + (std::min(b.x, right) - left) - count;
    const int y = offset < 0 ? top : top + static_cast<int>(offset / width);
    if (!marginMode) {
        // The lines crossed no longer continue the one above.
        for (int r = y + 1; r <= b.y; ++r) {
            screenLine(r).isWrapped = false;
        }
    }
    updateRange(b.y);
    b.y = y;
    b.x = offset < 0 ? left : left + static_cast<int>(offset % width);
    updateRange(b.y);
}

// CR (ECMA-48 8.3.15).
void Terminal::cmdCarriageReturn()
{
    Buffer& b = buffer();
    if (marginMode && b.x >= b.marginLeft) {
        b.x = b.marginLeft;
    } else {
        b.x = 0;
    }
}

// HT (ECMA-48 8.3.60).
void Terminal::cmdTab()
{
    Buffer& b = buffer();
    const int right = rightLimit();
    if (b.x + 1 > right) {
        b.x = right;
        return;
    }
    int next = right;
    for (int c = b.x + 1; c < right && c < static_cast<int>(b.tabStops.size()); ++c) {
        if (b.tabStops[static_cast<std::size_t>(c)]) {
            next = c;
            break;
        }
    }
    b.x = next;
}

// NEL (ECMA-48 8.3.86): an index, judged at the cursor's column, then a carriage return, which
// goes to the left margin from inside the margins.
void Terminal::cmdNextLine()
{
    cmdIndex();
    cmdCarriageReturn();
}

// HTS (ECMA-48 8.3.62).
void Terminal::cmdTabSet()
{
    Buffer& b = buffer();
    if (b.x < static_cast<int>(b.tabStops.size())) {
        b.tabStops[static_cast<std::size_t>(b.x)] = true;
    }
}

void Terminal::cursorForward(int count)
{
    Buffer& b = buffer();
    int right = marginMode ? b.marginRight : cols - 1;
    if (b.x > right) {
        right = cols - 1;
    }
    b.x = static_cast<int>(std::min<long long>(static_cast<long long>(b.x) + std::max(count, 1), right));
}

void Terminal::cursorBackward(int count)
{
    Buffer& b = buffer();
    const int left = marginMode ? b.marginLeft : 0;
    const int floor = b.x < left ? 0 : left;
    b.x = static_cast<int>(std::max<long long>(static_cast<long long>(b.x) - std::max(count, 1), floor));
}

void Terminal::restrictCursor(bool clampToLastColumn)
{
    Buffer& b = buffer();
    b.x = std::clamp(b.x, 0, clampToLastColumn ? cols - 1 : cols);
    if (m_originMode) {
        b.y = std::clamp(b.y, b.scrollTop, b.scrollBottom);
    } else {
        b.y = std::clamp(b.y, 0, rows - 1);
    }
    updateRange(b.y);
}

void Terminal::setCursor(int col, int row)
{
    Buffer& b = buffer();
    updateRange(b.y);
    // Hosts may send any count: keep the arithmetic inside int before clamping.
    col = std::clamp(col, -1, cols);
    row = std::clamp(row, -1, rows);
    if (m_originMode) {
        b.x = col + (marginMode ? b.marginLeft : 0);
        b.y = row + b.scrollTop;
    } else {
        b.x = col;
        b.y = row;
    }
    restrictCursor(true);
    if (m_originMode && marginMode) {
        b.x = std::clamp(b.x, b.marginLeft, b.marginRight);
    }
}

void Terminal::eraseInBufferLine(int y, int start, int end, bool clearWrap)
{
    BufferLine& line = screenLine(y);
    line.replaceCells(start, end, eraseCell());
    if (clearWrap) {
        line.isWrapped = false;
    }
}

// DECALN (DEC STD 070).
void Terminal::cmdScreenAlignmentPattern()
{
    const CharData cell(m_curAttr, U'E', 1);
    setCursor(0, 0);
    for (int row = 0; row < rows; ++row) {
        BufferLine& line = screenLine(row);
        line.fill(cell);
        line.isWrapped = false;
    }
    updateFullScreen();
    setCursor(0, 0);
}

// OSC 8 ; params ; URI ST opens a link, OSC 8 ; ; ST closes it.
void Terminal::oscHyperlink(std::span<const std::uint8_t> data)
{
    Buffer& b = buffer();
    const bool closing = data.size() == 1 && data[0] == ';';
    if (!closing && data.size() > kMaxLinkLength) {
        // Too long to keep: the text it covers is shown without a link.
        m_hyperLinkTracking.reset();
        return;
    }
    if (!closing) {
        const std::string payload = isAscii(data) ? std::string(data.begin(), data.end()) : std::string();
        m_hyperLinkTracking = HyperLinkTracking{Position{b.x, b.yBase + b.y}, payload};
        return;
    }
    if (!m_hyperLinkTracking) {
        return;
    }
    const HyperLinkTracking link = std::move(*m_hyperLinkTracking);
    m_hyperLinkTracking.reset();
    if (link.payload.size() > kMaxLinkLength) {
        return;
    }
    maybeCollect();
    const std::optional<TinyAtom> atom = payloadRegistry.lookup(std::any(link.payload));
    if (!atom) {
        return;
    }
    const int endRow = b.yBase + b.y;
    const int right = marginMode ? b.marginRight : cols - 1;
    for (int r = link.start.row; r <= endRow; ++r) {
        if (r < 0 || r >= b.lines.count()) {
            continue;
        }
        const int first = r == link.start.row ? std::min(cols - 1, link.start.col) : 0;
        const int last = r == endRow ? std::min(cols - 1, b.x) : right;
        if (first >= last) {
            continue;
        }
        BufferLine& line = lineAt(r);
        for (int c = first; c <= last; ++c) {
            line[c].setPayload(*atom);
        }
    }
}

// OSC 104 ; c ; c ... ST: palette entries back to their defaults (all when empty).
void Terminal::oscResetColor(std::span<const std::uint8_t> data)
{
    if (data.empty()) {
        m_ansiColors = m_defaultAnsiColors;
        m_tdel.colorChanged(*this, std::nullopt);
        return;
    }
    if (!isAscii(data)) {
        return;
    }
    std::size_t start = 0;
    while (start <= data.size()) {
        std::size_t end = start;
        while (end < data.size() && data[end] != ';') {
            ++end;
        }
        if (end > start) {
            const auto piece = data.subspan(start, end - start);
            const bool numeric =
                std::all_of(piece.begin(), piece.end(), [](std::uint8_t c) { return c >= '0' && c <= '9'; });
            const int n = numeric && piece.size() <= 4 ? EscapeSequenceParser::parseInt(piece) : (numeric ? 256 : 0);
            if (n >= 0 && n <= 255) {
                m_ansiColors[static_cast<std::size_t>(n)] = m_defaultAnsiColors[static_cast<std::size_t>(n)];
                m_tdel.colorChanged(*this, n);
            }
        }
        start = end + 1;
    }
}

void Terminal::image(std::shared_ptr<ImageCell> cell)
{
    if (!cell) {
        return;
    }
    const int width = std::clamp(cell->width.value_or(1), 1, std::min(cols, 127));
    const bool lineFeed = cell->height.has_value();
    maybeCollect();
    const std::optional<TinyAtom> atom = payloadRegistry.lookup(std::any(std::move(cell)));
    if (!atom) {
        return;
    }
    CharData c(Attribute::empty, U' ', static_cast<std::int8_t>(width));
    c.setPayload(*atom);
    insertCharacter(c);
    updateRange(buffer().y);
    if (lineFeed) {
        cmdLineFeedBasic();
        updateRange(buffer().y);
    }
    m_anyImages = true;
}

} // namespace kolvo::term
