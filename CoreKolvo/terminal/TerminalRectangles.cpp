// The VT400 rectangle operations: copy (DECCRA), fill (DECFRA), erase (DECERA), selective erase
// (DECSERA), the checksum report (DECRQCRA), and column insert and delete (DECIC, DECDC). None of
// them moves the cursor.
#include "terminal/Terminal.h"
#include "terminal/UnicodeUtil.h"

#include <algorithm>
#include <cstdio>

namespace kolvo::term {

namespace {

bool isScalar(long long value)
{
    return value >= 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

} // namespace

// Pt ; Pl ; Pb ; Pr from pars[start], one-based and inclusive. In origin mode they count from the
// scroll region's top and the left margin in force (as CUP does), and the rectangle is clipped to
// the region and margins, so an operation there never reaches outside them.
std::optional<Terminal::Rectangle> Terminal::getRectangleFromRequest(const Params& pars, std::size_t start) const
{
    const Buffer& b = buffer();
    long long top = std::max(pars.value(start, 1), 1);
    long long left = std::max(pars.value(start + 1, 1), 1);
    long long bottom = std::min(pars.value(start + 2, rows), rows);
    long long right = std::min(pars.value(start + 3, cols), cols);
    long long maxBottom = rows;
    long long maxRight = cols;
    if (m_originMode) {
        top += b.scrollTop;
        bottom += b.scrollTop;
        left += leftMargin();
        right += leftMargin();
        maxBottom = b.scrollBottom + 1;
        maxRight = rightMargin() + 1;
    }
    bottom = std::min(bottom, maxBottom);
    right = std::min(right, maxRight);
    if (bottom < top || right < left) {
        return std::nullopt;
    }
    return Rectangle{static_cast<int>(std::min<long long>(top - 1, rows - 1)),
                     static_cast<int>(std::min<long long>(left - 1, cols - 1)), static_cast<int>(bottom - 1),
                     static_cast<int>(right - 1)};
}

// DECCRA: CSI Pts ; Pls ; Pbs ; Prs ; Pps ; Ptd ; Pld ; Ppd $ v. There is one page.
void Terminal::csiCopyRectangularArea(const Params& pars)
{
    const auto atLeastOne = [&pars](std::size_t i) { return std::max(pars.value(i, 1), 1); };
    const int sourceBottom = pars.value(2, 0) > 0 ? pars[2] : rows;
    const int sourceRight = pars.value(3, 0) > 0 ? pars[3] : cols;
    if (atLeastOne(4) != 1 || atLeastOne(7) != 1) {
        return;
    }
    const std::optional<Rectangle> source =
        getRectangleFromRequest(Params{atLeastOne(0), atLeastOne(1), sourceBottom, sourceRight}, 0);
    if (!source) {
        return;
    }
    // The destination counts from the same origin as the source.
    const Buffer& b = buffer();
    long long top = atLeastOne(5) - 1LL;
    long long left = atLeastOne(6) - 1LL;
    int lastRow = rows - 1;
    int lastCol = cols - 1;
    if (m_originMode) {
        top += b.scrollTop;
        left += leftMargin();
        lastRow = b.scrollBottom;
        lastCol = rightMargin();
    }
    if (top > lastRow || left > lastCol) {
        return;
    }
    const int width = std::min<int>(source->right - source->left + 1, lastCol - static_cast<int>(left) + 1);
    // Read first, so overlapping rectangles copy as they were.
    std::vector<std::vector<CharData>> cells;
    for (int row = source->top; row <= source->bottom; ++row) {
        const BufferLine& line = screenLine(row);
        cells.emplace_back(line.data.begin() + source->left, line.data.begin() + source->left + width);
    }
    int row = static_cast<int>(top);
    for (const std::vector<CharData>& rowCells : cells) {
        if (row > lastRow) {
            break;
        }
        BufferLine& line = screenLine(row);
        std::copy(rowCells.begin(), rowCells.end(), line.data.begin() + left);
        ++row;
    }
    updateRange(static_cast<int>(top), row - 1, false);
}

// DECFRA: CSI Pch ; Pt ; Pl ; Pb ; Pr $ x. Only a character of one column fills: a value that is
// no scalar, a control or a wide or combining character fills spaces, so the fill never puts a
// control character into text a user may copy.
void Terminal::csiFillRectangularArea(const Params& pars)
{
    const std::optional<Rectangle> r = getRectangleFromRequest(pars, 1);
    if (!r) {
        return;
    }
    const long long value = pars[0];
    const char32_t ch = isScalar(value) && UnicodeUtil::columnWidth(static_cast<std::uint32_t>(value)) == 1
                            ? static_cast<char32_t>(value)
                            : U' ';
    const CharData fill(m_curAttr, ch, 1);
    for (int row = r->top; row <= r->bottom; ++row) {
        screenLine(row).fill(fill, r->left, r->right - r->left + 1);
    }
    updateRange(r->top, r->bottom, false);
}

// DECERA: CSI Pt ; Pl ; Pb ; Pr $ z. Spaces in the current attribute.
void Terminal::cmdDECERA(const Params& pars)
{
    const std::optional<Rectangle> r = getRectangleFromRequest(pars, 0);
    if (!r) {
        return;
    }
    const CharData fill(m_curAttr, U' ', 1);
    for (int row = r->top; row <= r->bottom; ++row) {
        screenLine(row).fill(fill, r->left, r->right - r->left + 1);
    }
    updateRange(r->top, r->bottom, false);
}

// DECSERA: CSI Pt ; Pl ; Pb ; Pr $ {. No cell is protected, so every character becomes a space;
// attributes and links stay.
void Terminal::cmdSelectiveEraseRectangularArea(const Params& pars)
{
    const std::optional<Rectangle> r = getRectangleFromRequest(pars, 0);
    if (!r) {
        return;
    }
    for (int row = r->top; row <= r->bottom; ++row) {
        BufferLine& line = screenLine(row);
        for (int col = r->left; col <= r->right; ++col) {
            line[col].setValue(U' ', 1);
        }
    }
    updateRange(r->top, r->bottom, false);
}

// DECIC: CSI Pn ' }. Blank columns at the cursor, in every row of the scroll region, in the erase
// colour like the other insertions.
void Terminal::cmdInsertColumns(const Params& pars)
{
    Buffer& b = buffer();
    // Right of the margins in force, or at the pending-wrap column: nothing to push.
    if ((marginMode && b.x < b.marginLeft) || b.x > rightLimit()) {
        return;
    }
    const int n = std::max(pars[0], 1);
    const CharData fill(eraseAttr(), U' ', 1);
    const int limit = rightLimit();
    for (int row = b.scrollTop; row <= b.scrollBottom; ++row) {
        BufferLine& line = screenLine(row);
        line.insertCells(b.x, std::min(n, cols), limit, fill);
        line.isWrapped = false;
    }
    updateRange(b.scrollTop, b.scrollBottom, false);
}

// DECDC: CSI Pn ' ~.
void Terminal::cmdDeleteColumns(const Params& pars)
{
    Buffer& b = buffer();
    if (b.y < b.scrollTop || b.y > b.scrollBottom || b.x >= cols ||
        (marginMode && (b.x < b.marginLeft || b.x > b.marginRight))) {
        return;
    }
    const int n = std::max(pars[0], 1);
    const CharData fill(eraseAttr(), U' ', 1);
    const int limit = rightLimit();
    for (int row = b.scrollTop; row <= b.scrollBottom; ++row) {
        BufferLine& line = screenLine(row);
        line.deleteCells(b.x, std::min(n, cols), limit, fill);
        line.isWrapped = false;
    }
    updateRange(b.scrollTop, b.scrollBottom, false);
}

// DECRQCRA: CSI Pi ; Pg ; Pt ; Pl ; Pb ; Pr * y, answered DCS Pi ! ~ checksum ST. The sum of the
// characters' scalars (a blank counts as a space), modulo 2^32, in hexadecimal.
void Terminal::cmdDECRQCRA(const Params& pars)
{
    std::uint32_t sum = 0;
    if (m_tdel.isProcessTrusted(*this) && pars.size() >= 3) {
        if (const std::optional<Rectangle> r = getRectangleFromRequest(pars, 2)) {
            std::u32string scalars;
            for (int row = r->top; row <= r->bottom; ++row) {
                const BufferLine& line = screenLine(row);
                for (int col = r->left; col <= r->right; ++col) {
                    const CharData& cell = line[col];
                    if (cell.code == 0) {
                        sum += 32;
                        continue;
                    }
                    scalars.clear();
                    cell.appendCharacter(scalars, graphemeTable);
                    for (const char32_t c : scalars) {
                        sum += static_cast<std::uint32_t>(c);
                    }
                }
            }
        }
    }
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%04x", static_cast<unsigned>(sum));
    sendResponse(std::string(dcsIntroducer()) + std::to_string(pars[0]) + "!~" + checksum +
                 std::string(stringTerminator()));
}

} // namespace kolvo::term
