#include "terminal/UnicodeUtil.h"

#include <algorithm>

namespace kolvo::term {

namespace {
bool contains(std::span<const UnicodeUtil::LH> ranges, uint32_t rune)
{
    // The first interval whose upper end is not below the rune is the only one that can hold it.
    auto it = std::lower_bound(ranges.begin(), ranges.end(), rune,
                               [](const UnicodeUtil::LH& range, uint32_t r) { return range.hi < r; });
    return it != ranges.end() && it->lo <= rune;
}
} // namespace

int UnicodeUtil::columnWidthOutsideAscii(uint32_t rune)
{
    if (contains(combiningRanges, rune))
        return 0;
    if (contains(wideRanges, rune))
        return 2;
    return 1;
}

} // namespace kolvo::term
