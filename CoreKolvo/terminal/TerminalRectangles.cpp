// The VT400 rectangle operations (DECCRA, DECFRA, DECERA, DECSERA, DECRQCRA) and the column
// insert and delete pair DECIC and DECDC.
#include "terminal/Terminal.h"
#include "terminal/UnicodeUtil.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kolvo::term {

// In origin mode the corners count from the region's top and from the left margin in force (as
// for CUP), and the rectangle is clipped to the region and those margins, so an operation there
// never reaches outside them.
std::optional<Terminal::Rectangle> Terminal::getRectangleFromRequest(const Params& pars, std::size_t start) const
{
    const Buffer& b = buffer();
    const auto value = [&](std::size_t k, int absent) { return start + k < pars.size() ? pars[start + k] : absent; };
    long long pt = std::max(value(0, 1), 1);
    long long pl = std::max(value(1, 1), 1);
    long long pb = std::min(value(2, rows), rows);
    long long pr = std::min(value(3, cols), cols);
    if (m_originMode) {
        pt += b.scrollTop;
        pb = std::min<long long>(pb + b.scrollTop, b.scrollBottom + 1);
        pl += leftMargin();
        pr = std::min<long long>(pr + leftMargin(), rightMargin() + 1);
    }
    if (pb < pt || pr < pl) {
        return std::nullopt;
    }
    return Rectangle{static_cast<int>(std::min<long long>(pt - 1, rows - 1)),
                     static_cast<int>(std::min<long long>(pl - 1, cols - 1)),
                     static_cast<int>(std::min<long long>(pb - 1, rows - 1)),
                     static_cast<int>(std::min<long long>(pr - 1, cols - 1))};
}

void Terminal::fillRectangle(const Rectangle& r, const CharData& cell, bool keepAttributes)
{
    for (int row = r.top; row <= r.bottom; ++row) {
        BufferLine& line = screenLine(row);
        for (int col = r.left; col <= r.right; ++col) {
            if (keepAttributes) {
                CharData kept = line[col];
                kept.code = cell.code;
                kept.width = cell.width;
                line[col] = kept;
            } else {
                line[col] = cell;
            }
        }
    }
    updateRange(r.top, r.bottom, false);
}

// DECFRA.
void Terminal::cmdFillRectangularArea(const Params& pars)
{
    const std::optional<Rectangle> r = getRectangleFromRequest(pars, 1);
    if (!r) {
        return;
    }
    const int ch = pars[0];
    const bool scalar = ch >= 0 && ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF);
    // Only a character of one column fills: a control (which would reach text the user copies),
    // a combining mark or a wide character fills spaces.
    const bool fits = scalar && UnicodeUtil::columnWidth(static_cast<std::uint32_t>(ch)) == 1;
    fillRectangle(*r, CharData(m_curAttr, fits ? static_cast<char32_t>(ch) : U' ', 1), false);
}

// DECERA.
void Terminal::cmdEraseRectangularArea(const Params& pars)
{
    if (const std::optional<Rectangle> r = getRectangleFromRequest(pars, 0)) {
        fillRectangle(*r, CharData(m_curAttr, U' ', 1), false);
    }
}

// DECSERA: no cell is protected, so every character goes; colours and links stay.
void Terminal::cmdSelectiveEraseRectangularArea(const Params& pars)
{
    if (const std::optional<Rectangle> r = getRectangleFromRequest(pars, 0)) {
        fillRectangle(*r, CharData(m_curAttr, U' ', 1), true);
    }
}

// DECCRA.
void Terminal::csiCopyRectangularArea(const Params& pars)
{
    const auto at = [&](std::size_t k) { return k < pars.size() ? pars[k] : 0; };
    const int sourcePage = std::max(at(4), 1);
    const int destinationPage = std::max(at(7), 1);
    if (sourcePage != 1 || destinationPage != 1) {
        return;
    }
    const int pts = std::max(at(0), 1);
    const int pls = std::max(at(1), 1);
    const int pbs = at(2) == 0 ? rows : at(2);
    const int prs = at(3) == 0 ? cols : at(3);
    const std::optional<Rectangle> source = getRectangleFromRequest(Params{pts, pls, pbs, prs}, 0);
    if (!source) {
        return;
    }
    // The destination counts from the same origin as the source, and stays inside the region
    // and margins in origin mode.
    const Buffer& b = buffer();
    const bool origin = m_originMode;
    const long long top = std::max(at(5), 1) - 1LL + (origin ? b.scrollTop : 0);
    const long long left = std::max(at(6), 1) - 1LL + (origin ? leftMargin() : 0);
    const int lastRow = origin ? b.scrollBottom : rows - 1;
    const int lastCol = origin ? rightMargin() : cols - 1;
    if (left > lastCol || top > lastRow) {
        return;
    }
    const int width = std::min(source->right - source->left + 1, lastCol - static_cast<int>(left) + 1);
    std::vector<std::vector<CharData>> copied;
    for (int row = source->top; row <= source->bottom; ++row) {
        const BufferLine& line = screenLine(row);
        copied.emplace_back(line.data.begin() + source->left, line.data.begin() + source->left + width);
    }
    int row = static_cast<int>(top);
    for (const auto& cells : copied) {
        if (row > lastRow) {
            break;
        }
        BufferLine& line = screenLine(row);
        std::copy(cells.begin(), cells.end(), line.data.begin() + left);
        ++row;
    }
    updateRange(static_cast<int>(top), row - 1, false);
}

// DECIC.
void Terminal::cmdInsertColumns(const Params& pars)
{
    Buffer& b = buffer();
    // Right of the margins in force (a margin left over from margin mode counts no more), or at
    // the pending-wrap column: nothing to push.
    if ((marginMode && b.x < b.marginLeft) || b.x > rightLimit()) {
        return;
    }
    const int n = std::clamp(pars[0], 1, cols);
    // Blanks in the erase colour, like every other insertion (Attribute::empty would draw the
    // new columns in the inverted default background).
    CharData blank = eraseCell();
    blank.code = U' ';
    for (int row = b.scrollTop; row <= b.scrollBottom; ++row) {
        BufferLine& line = screenLine(row);
        line.insertCells(b.x, n, rightLimit(), blank);
        line.isWrapped = false;
    }
    updateRange(b.scrollTop, b.scrollBottom, false);
}

// DECDC.
void Terminal::cmdDeleteColumns(const Params& pars)
{
    Buffer& b = buffer();
    if (b.y < b.scrollTop || b.y > b.scrollBottom || b.x >= cols) {
        return;
    }
    if (marginMode && (b.x < b.marginLeft || b.x > b.marginRight)) {
        return;
    }
    const int n = std::clamp(pars[0], 1, cols);
    CharData blank = eraseCell();
    blank.code = U' ';
    for (int row = b.scrollTop; row <= b.scrollBottom; ++row) {
        BufferLine& line = screenLine(row);
        line.deleteCells(b.x, n, rightLimit(), blank);
        line.isWrapped = false;
    }
    updateRange(b.scrollTop, b.scrollBottom, false);
}

// DECRQCRA.
void Terminal::cmdDECRQCRA(const Params& pars)
{
    const int pi = pars.size() >= 1 ? pars[0] : 1;
    std::uint32_t sum = 0;
    bool summed = false;
    if (m_tdel.isProcessTrusted(*this) && pars.size() >= 3) {
        if (const std::optional<Rectangle> r = getRectangleFromRequest(pars, 2)) {
            summed = true;
            for (int row = r->top; row <= r->bottom; ++row) {
                const BufferLine& line = screenLine(row);
                for (int col = r->left; col <= r->right; ++col) {
                    const CharData& cell = line[col];
                    if (cell.code == 0) {
                        sum += 32;
                        continue;
                    }
                    for (const char32_t scalar : cell.getCharacter(graphemeTable)) {
                        sum += static_cast<std::uint32_t>(scalar);
                    }
                }
            }
        }
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04x", summed ? sum : 0u);
    sendResponse(dcs() + std::to_string(pi) + "!~" + text + st());
}

void Terminal::configureRectangles()
{
    registerCsi("$v", [this](const Params& pars, auto) { csiCopyRectangularArea(pars); });
    registerCsi("$x", [this](const Params& pars, auto) { cmdFillRectangularArea(pars); });
    registerCsi("$z", [this](const Params& pars, auto) { cmdEraseRectangularArea(pars); });
    registerCsi("${", [this](const Params& pars, auto) { cmdSelectiveEraseRectangularArea(pars); });
    registerCsi("'}", [this](const Params& pars, auto) { cmdInsertColumns(pars); });
    registerCsi("'~", [this](const Params& pars, auto) { cmdDeleteColumns(pars); });
    registerCsi("*y", [this](const Params& pars, auto) { cmdDECRQCRA(pars); });
}

} // namespace kolvo::term
