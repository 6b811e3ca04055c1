#include "terminal/BufferLine.h"

#include "terminal/GraphemeTable.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kolvo::term {

namespace {

// std::fill for cells: erasing to the end of a line is in every screen redraw, and the generic
// fill copies a 16-byte cell field by field. Here each cell is one 16-byte store.
void fillCells(std::vector<CharData>::iterator first, std::vector<CharData>::iterator last, const CharData& with)
{
#if defined(__SSE2__)
    static_assert(sizeof(CharData) == 16 && std::is_trivially_copyable_v<CharData>, "a cell is one 16-byte store");
    __m128i value;
    std::memcpy(&value, &with, sizeof value);
    CharData* out = std::to_address(first);
    CharData* const end = std::to_address(last);
#pragma GCC unroll 4
    for (; out < end; ++out) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
    }
#else
    std::fill(first, last, with);
#endif
}

} // namespace

BufferLine::BufferLine(int cols, const CharData& fillData, bool wrapped)
    : isWrapped(wrapped), data(static_cast<size_t>(std::max(cols, 0)), fillData)
{
}

size_t BufferLine::clampIndex(int index) const
{
    assert(index >= 0 && !data.empty());
    return std::min(static_cast<size_t>(index), data.size() - 1);
}

bool BufferLine::hasContent(int index) const
{
    const CharData& cell = (*this)[index];
    return cell.code != 0 || cell.attribute != CharData::defaultAttribute;
}

bool BufferLine::hasAnyContent() const
{
    return std::any_of(data.begin(), data.end(), [](const CharData& cell) {
        return cell.code != 0 || cell.attribute != CharData::defaultAttribute;
    });
}

void BufferLine::insertCells(int pos, int n, int rightMargin, const CharData& fillData)
{
    assert(pos >= 0 && pos <= rightMargin && rightMargin < count() && n >= 0);
    // Out-of-contract arguments edit nothing rather than write past the cells.
    rightMargin = std::min(rightMargin, count() - 1);
    if (pos < 0 || pos > rightMargin || n <= 0)
        return;
    const int p = pos % (rightMargin + 1);
    if (n >= rightMargin + 1 - p) {
        fillCells(data.begin() + p, data.begin() + rightMargin + 1, fillData);
        return;
    }
    std::copy_backward(data.begin() + p, data.begin() + rightMargin + 1 - n, data.begin() + rightMargin + 1);
    fillCells(data.begin() + p, data.begin() + p + n, fillData);
}

void BufferLine::deleteCells(int pos, int n, int rightMargin, const CharData& fillData)
{
    assert(pos >= 0 && pos <= rightMargin && rightMargin < count() && n >= 0);
    // Out-of-contract arguments edit nothing rather than write past the cells.
    rightMargin = std::min(rightMargin, count() - 1);
    if (pos < 0 || pos > rightMargin || n <= 0)
        return;
    const int p = pos % (rightMargin + 1);
    if (n >= rightMargin + 1 - p) {
        fillCells(data.begin() + p, data.begin() + rightMargin + 1, fillData);
        return;
    }
    std::copy(data.begin() + p + n, data.begin() + rightMargin + 1, data.begin() + p);
    fillCells(data.begin() + rightMargin + 1 - n, data.begin() + rightMargin + 1, fillData);
}

void BufferLine::replaceCells(int start, int end, const CharData& fillData)
{
    end = std::min(end, count());
    if (start < 0 || start >= end)
        return;
    fillCells(data.begin() + start, data.begin() + end, fillData);
}

void BufferLine::resize(int cols, const CharData& fillData)
{
    data.resize(static_cast<size_t>(std::max(cols, 0)), fillData);
}

void BufferLine::fill(const CharData& with)
{
    fillCells(data.begin(), data.end(), with);
}

void BufferLine::fill(const CharData& with, int atCol, int len)
{
    if (len <= 0)
        return;
    assert(atCol >= 0 && atCol + len <= count());
    fillCells(data.begin() + atCol, data.begin() + atCol + len, with);
}

void BufferLine::copyFrom(const BufferLine& line)
{
    data = line.data;
    isWrapped = line.isWrapped;
}

void BufferLine::copyFrom(const BufferLine& src, int srcCol, int dstCol, int len)
{
    if (len <= 0)
        return;
    assert(srcCol >= 0 && srcCol + len <= src.count() && dstCol >= 0 && dstCol + len <= count());
    // std::copy runs forwards, so an overlap to the right must be copied from the back.
    if (&src == this && dstCol > srcCol)
        std::copy_backward(src.data.begin() + srcCol, src.data.begin() + srcCol + len, data.begin() + dstCol + len);
    else
        std::copy(src.data.begin() + srcCol, src.data.begin() + srcCol + len, data.begin() + dstCol);
}

int BufferLine::getTrimmedLength() const
{
    for (int i = count() - 1; i >= 0; --i) {
        if (data[static_cast<size_t>(i)].code != 0)
            // An unjoined mark (width 0) still takes its cell.
            return i + std::max<int>(data[static_cast<size_t>(i)].width, 1);
    }
    return 0;
}

std::u32string BufferLine::translateToString(const GraphemeTable& graphemes, bool trimRight, int startCol,
                                             int endCol) const
{
    if (endCol == -1)
        endCol = count();
    if (trimRight)
        endCol = std::max(std::min(endCol, getTrimmedLength()), startCol);
    // A trimmed length may reach one past the cells when a wide character ends the line.
    endCol = std::min(endCol, count());
    assert(startCol >= 0 && startCol <= endCol);
    std::u32string out;
    out.reserve(static_cast<size_t>(endCol - startCol));
    for (int i = startCol; i < endCol; ++i) {
        const CharData& cell = data[static_cast<size_t>(i)];
        cell.appendCharacter(out, graphemes);
        // The column after a wide character is a filler cell of its own, not a character.
        if (cell.width == 2 && i + 1 < endCol && data[static_cast<size_t>(i) + 1].code == 0)
            ++i;
    }
    return out;
}

std::string BufferLine::debugDescription(const GraphemeTable& graphemes) const
{
    return toUtf8(translateToString(graphemes));
}

} // namespace kolvo::term
