#include "terminal/UnicodeUtil.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace kolvo::term {

namespace {

bool contains(std::span<const UnicodeUtil::LH> ranges, uint32_t rune)
{
    // The first interval whose upper end is not below the rune is the only one that can hold it.
    auto it = std::lower_bound(ranges.begin(), ranges.end(), rune,
                               [](const UnicodeUtil::LH& range, uint32_t r) { return range.hi < r; });
    return it != ranges.end() && it->lo <= rune;
}

int searchWidth(uint32_t rune)
{
    if (contains(UnicodeUtil::combiningRanges, rune))
        return 0;
    if (contains(UnicodeUtil::wideRanges, rune))
        return 2;
    return 1;
}

// The two interval lists flattened into a two-stage table over all of Unicode, built once: the
// print path asks for the width of every non-ASCII character, and two binary searches cost
// several times more than the rest of printing it. Blocks of 256 code points with the same
// widths share one row, so the table stays near 60 KiB.
class WidthTable {
public:
    static constexpr uint32_t kEnd = 0x110000;
    static constexpr uint32_t kBlock = 256;

    WidthTable()
    {
        std::vector<uint8_t> flat(kEnd, 1);
        for (const UnicodeUtil::LH& r : UnicodeUtil::wideRanges)
            std::fill(flat.begin() + std::min(r.lo, kEnd), flat.begin() + std::min(r.hi + 1, kEnd), uint8_t{2});
        // Zero width wins where both lists hold a scalar, as the searches check it first.
        for (const UnicodeUtil::LH& r : UnicodeUtil::combiningRanges)
            std::fill(flat.begin() + std::min(r.lo, kEnd), flat.begin() + std::min(r.hi + 1, kEnd), uint8_t{0});
        for (uint32_t block = 0; block < kEnd / kBlock; ++block) {
            std::array<uint8_t, kBlock> row;
            std::copy_n(flat.begin() + block * kBlock, kBlock, row.begin());
            auto same = std::find(m_rows.begin(), m_rows.end(), row);
            if (same == m_rows.end()) {
                m_rows.push_back(row);
                same = m_rows.end() - 1;
            }
            m_rowOf[block] = static_cast<uint16_t>(same - m_rows.begin());
        }
    }

    int width(uint32_t rune) const { return m_rows[m_rowOf[rune / kBlock]][rune % kBlock]; }

private:
    std::array<uint16_t, kEnd / kBlock> m_rowOf{};
    std::vector<std::array<uint8_t, kBlock>> m_rows;
};

} // namespace

int UnicodeUtil::columnWidthOutsideAscii(uint32_t rune)
{
    if (rune >= WidthTable::kEnd)
        return searchWidth(rune);
    static const auto table = std::make_unique<WidthTable>();
    return table->width(rune);
}

std::size_t UnicodeUtil::wellFormedSequence(std::string_view text, std::size_t i, char32_t& rune)
{
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
        rune = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        rune = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        rune = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        rune = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<std::uint8_t>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        rune = (rune << 6) | (b & 0x3F);
    }
    const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace kolvo::term
