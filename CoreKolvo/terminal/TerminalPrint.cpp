// The print path: UTF-8 reassembly across feeds, character sets, combining marks, and writing
// cells at the cursor with auto-wrap, insert mode and double width.
#include "terminal/Terminal.h"
#include "terminal/UnicodeUtil.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kolvo::term {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t rune = 0;
    std::size_t length = 0;  // bytes consumed
    bool incomplete = false; // a valid prefix that the data ends inside
};

// One character at data[pos]. Ill-formed input gives U+FFFD for its maximal subpart (which is
// consumed) and decoding resumes at the first byte that does not belong to it, so printable bytes
// after a broken sequence are never swallowed. A byte that leads no sequence prints as the
// Latin-1 scalar of its value.
Decoded decodeUtf8(std::span<const std::uint8_t> data, std::size_t pos)
{
    const std::uint8_t lead = data[pos];
    const std::uint8_t entry = UnicodeUtil::utf8FirstByteTable[lead];
    if (entry == UnicodeUtil::kAscii || entry == UnicodeUtil::kNoLead) {
        return {lead, 1, false};
    }
    const std::size_t length = entry & 0x0F;
    static constexpr std::uint8_t kSecondLow[] = {0x80, 0xA0, 0x80, 0x90, 0x80};
    static constexpr std::uint8_t kSecondHigh[] = {0xBF, 0xBF, 0x9F, 0xBF, 0x8F};
    const std::size_t range = entry >> 4;
    char32_t rune = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        if (pos + k >= data.size()) {
            return {0, k, true};
        }
        const std::uint8_t b = data[pos + k];
        const bool ok = k == 1 ? (b >= kSecondLow[range] && b <= kSecondHigh[range]) : (b >= 0x80 && b <= 0xBF);
        if (!ok) {
            return {kReplacement, k, false};
        }
        rune = (rune << 6) | (b & 0x3F);
    }
    return {rune, length, false};
}

// Zero-width scalars that join the character before them. Format controls such as U+200B and
// the bidirectional marks are zero width as well but start a cluster of their own.
bool joins(char32_t rune)
{
    if (rune < 0x300) {
        return false;
    }
    switch (rune) {
    case 0x061C:
    case 0x180E:
    case 0x200B:
    case 0x200E:
    case 0x200F:
    case 0xFEFF:
        return false;
    default:
        break;
    }
    if ((rune >= 0x2028 && rune <= 0x202E) || (rune >= 0x2060 && rune <= 0x206F) ||
        (rune >= 0xFFF9 && rune <= 0xFFFB)) {
        return false;
    }
    return true;
}

// The first index at or after i, before end, whose byte is not printable ASCII (0x20..0x7E), or
// end; bytes[0..<end] are readable. 16 bytes a step; the last step overlaps the one before (it
// reads the 16 bytes ending at end); shorter spans take two overlapping loads of 8 or of 4 bytes,
// and only spans under 4 bytes go byte by byte.
std::size_t printableRunEnd(const std::uint8_t* bytes, std::size_t i, std::size_t end)
{
#if defined(__SSE2__)
    // Adding 0x60 maps 0x20..0x7E onto the signed bytes -128..-34 and everything else above them.
    const __m128i shift = _mm_set1_epi8(0x60);
    const __m128i limit = _mm_set1_epi8(-33);
    const auto printableMask = [&](std::size_t at) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(chunk, shift), limit)));
    };
    while (i + 16 <= end) {
        const unsigned mask = printableMask(i);
        if (mask != 0xFFFF) {
            return i + static_cast<std::size_t>(__builtin_ctz(~mask));
        }
        i += 16;
    }
    if (i < end && end >= 16) {
        const std::size_t at = end - 16;
        // Bits for the bytes before i, already known to be printable, are ignored.
        const unsigned bad = ~printableMask(at) & 0xFFFFu & ~((1u << (i - at)) - 1u);
        return bad != 0 ? at + static_cast<std::size_t>(__builtin_ctz(bad)) : end;
    }
    // Shorter runs (most runs between two colour changes): two overlapping loads of 8 or of 4
    // bytes, each exactly that wide, so nothing past end is read.
    const auto badBits = [&](__m128i chunk, unsigned width) {
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(chunk, shift), limit)));
        return ~mask & ((1u << width) - 1u);
    };
    const auto load8 = [&](std::size_t at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + at)); };
    const auto load4 = [&](std::size_t at) {
        std::int32_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        return _mm_cvtsi32_si128(word);
    };
    if (i < end && end - i >= 8) {
        if (const unsigned bad = badBits(load8(i), 8); bad != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(bad));
        }
        // The bytes the second load shares with the first are printable already.
        const std::size_t at = end - 8;
        const unsigned bad = badBits(load8(at), 8);
        return bad != 0 ? at + static_cast<std::size_t>(__builtin_ctz(bad)) : end;
    }
    if (i < end && end - i >= 4) {
        if (const unsigned bad = badBits(load4(i), 4); bad != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(bad));
        }
        const std::size_t at = end - 4;
        const unsigned bad = badBits(load4(at), 4);
        return bad != 0 ? at + static_cast<std::size_t>(__builtin_ctz(bad)) : end;
    }
#endif
    while (i < end && static_cast<std::uint8_t>(bytes[i] - 0x20) < 0x5F) {
        ++i;
    }
    return i;
}

// Cells out[0..<n] become the template cell (code 0) with in[j] as their code.
void storeAsciiCells(CharData* out, const std::uint8_t* in, std::size_t n, const CharData& cell)
{
    static_assert(std::endian::native == std::endian::little && offsetof(CharData, code) == 0,
                  "the code is the low bytes of the cell");
#if defined(__SSE2__)
    const __m128i base = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&cell));
#pragma GCC unroll 4
    for (std::size_t j = 0; j < n; ++j) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_or_si128(base, _mm_cvtsi32_si128(in[j])));
    }
#else
    for (std::size_t j = 0; j < n; ++j) {
        out[j] = cell;
        out[j].code = in[j];
    }
#endif
}

} // namespace

void Terminal::handlePrint(std::span<const std::uint8_t> data)
{
    updateRange(buffer().y);
    std::size_t i = 0;
    ReadingBuffer& rb = m_readingBuffer;
    if (rb.putbackCount > 0) {
        // Finish the sequence the last run ended inside: at most four bytes in all.
        std::array<std::uint8_t, 8> joined{};
        std::copy_n(rb.putbackBuffer.begin(), rb.putbackCount, joined.begin());
        const std::size_t taken = std::min<std::size_t>(data.size(), 4);
        std::copy_n(data.begin(), taken, joined.begin() + static_cast<std::ptrdiff_t>(rb.putbackCount));
        const std::span<const std::uint8_t> head(joined.data(), rb.putbackCount + taken);
        const Decoded d = decodeUtf8(head, 0);
        if (d.incomplete) {
            std::copy_n(head.begin(), head.size(), rb.putbackBuffer.begin());
            rb.putbackCount = head.size();
            return;
        }
        // The kept bytes are a valid prefix, so the decoded part covers all of them.
        i = d.length - rb.putbackCount;
        rb.putbackCount = 0;
        printScalar(d.rune, UnicodeUtil::columnWidth(d.rune));
    }

    const std::size_t n = data.size();
    // The United States set (ESC ( B) is a map that replaces nothing.
    const bool printsAsItself = m_charsets.charset == nullptr || m_charsets.charset->empty();
    while (i < n) {
        const std::uint8_t b = data[i];
        if (b < 0x80) {
            if (b < 0x7F && !m_insertMode && printsAsItself) {
                i = printAsciiRun(data, i);
                continue;
            }
            if (const auto translated = b < 0x7F ? m_charsets.translate(b) : std::nullopt) {
                printScalar(*translated, 1);
            } else {
                printScalar(b, UnicodeUtil::columnWidth(b));
            }
            ++i;
            continue;
        }
        if (!m_insertMode) {
            const std::size_t after = printUnicodeRun(data, i);
            if (after != i) {
                i = after;
                continue;
            }
        }
        const Decoded d = decodeUtf8(data, i);
        if (d.incomplete) {
            std::copy(data.begin() + static_cast<std::ptrdiff_t>(i), data.end(), rb.putbackBuffer.begin());
            rb.putbackCount = n - i;
            return;
        }
        printScalar(d.rune, UnicodeUtil::columnWidth(d.rune));
        i += d.length;
    }
    updateRange(buffer().y);
}

// Plain ASCII straight into the line, as many cells as fit before the right limit in one go.
// This is the path nearly all terminal output takes, so it is written for the data: the run's
// end is found first (16 bytes a step), then each cell is one 16-byte store of a template cell
// with the character or-ed into its code (the line's operator[] would clamp every index, and a
// cursor field updated per cell would be reloaded after every store).
std::size_t Terminal::printAsciiRun(std::span<const std::uint8_t> data, std::size_t i)
{
    Buffer& b = buffer();
    const std::size_t n = data.size();
    const std::uint8_t* const bytes = data.data();
    const CharData cell(m_curAttr, U'\0', 1);
    // The parser's print runs hold no C0 controls, but other callers may pass any bytes.
    const auto printable = [](std::uint8_t c) { return static_cast<std::uint8_t>(c - 0x20) < 0x5F; };
    while (i < n && printable(bytes[i])) {
        const int right = rightLimit();
        const int x = b.x;
        if (x > right || x >= cols) {
            if (m_wraparound && x > right) {
                // The wrap insertCharacter would make before this character; the run then
                // goes on in the next row.
                b.x = marginMode ? b.marginLeft : 0;
                lineFeedAfterWrap();
                continue;
            }
            // Overwrite the last column through the general path.
            insertCharacter(CharData(m_curAttr, bytes[i], 1));
            ++i;
            continue;
        }
        BufferLine& line = screenLine(b.y);
        // Lines are as wide as the screen; the guard keeps a shorter one from being overrun.
        const int fits = std::min(right, line.count() - 1) - x + 1;
        if (fits <= 0) {
            insertCharacter(CharData(m_curAttr, bytes[i], 1));
            ++i;
            continue;
        }
        const std::size_t room = std::min(static_cast<std::size_t>(fits), n - i);
        const std::size_t k = printableRunEnd(bytes, i + 1, i + room) - i;
        storeAsciiCells(line.data.data() + x, bytes + i, k, cell);
        b.x = x + static_cast<int>(k);
        m_lastBufferStorage = LastBufferStorage{&b, b.yBase + b.y, b.x - 1, cols, rows};
        if (!m_wraparound) {
            stayOnRightMargin(right);
        }
        i += k;
    }
    return i;
}

// Non-ASCII text of width 1 or 2 straight into the line while it fits before the right limit,
// like printAsciiRun: one decode, one table lookup and one or two stores per character. Anything
// else (a mark to join, a wrap, an unfinished or broken sequence) stops the run and goes through
// the general path, which also sees the last character's place as insertCharacter leaves it.
std::size_t Terminal::printUnicodeRun(std::span<const std::uint8_t> data, std::size_t i)
{
    Buffer& b = buffer();
    const int right = rightLimit();
    int x = b.x;
    if (x > right || x >= cols) {
        return i;
    }
    BufferLine& line = screenLine(b.y);
    const int limit = std::min(right, line.count() - 1);
    CharData* const cells = line.data.data();
    CharData fill = CharData::Null;
    fill.attribute = m_curAttr;
    const std::uint8_t* const bytes = data.data();
    const std::size_t n = data.size();
    const std::size_t start = i;
    int last = x;
    while (i < n && bytes[i] >= 0x80) {
        char32_t rune;
        std::size_t length;
        const std::uint8_t lead = bytes[i];
        // The common two- and three-byte forms inline; the leads with narrower second-byte
        // ranges (E0, ED) and four-byte forms go through the full decoder.
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < n && (bytes[i + 1] & 0xC0) == 0x80) {
            rune = (char32_t(lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
            length = 2;
        } else if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && i + 2 < n && (bytes[i + 1] & 0xC0) == 0x80 &&
                   (bytes[i + 2] & 0xC0) == 0x80) {
            rune = (char32_t(lead & 0x0F) << 12) | (char32_t(bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F);
            length = 3;
        } else {
            const Decoded d = decodeUtf8(data, i);
            if (d.incomplete) {
                break;
            }
            rune = d.rune;
            length = d.length;
        }
        const int width = UnicodeUtil::columnWidth(rune);
        if (width == 0 || x + width - 1 > limit) {
            break;
        }
        cells[x] = CharData(m_curAttr, rune, static_cast<std::int8_t>(width));
        if (width == 2) {
            cells[x + 1] = fill;
        }
        last = x;
        x += width;
        i += length;
    }
    if (i != start) {
        b.x = x;
        m_lastBufferStorage = LastBufferStorage{&b, b.yBase + b.y, last, cols, rows};
        if (!m_wraparound) {
            stayOnRightMargin(right);
        }
    }
    return i;
}

void Terminal::printScalar(char32_t rune, int width)
{
    if (width == 0 && joins(rune) && joinCombining(rune)) {
        return;
    }
    insertCharacter(CharData(m_curAttr, rune, static_cast<std::int8_t>(width)));
}

bool Terminal::joinCombining(char32_t mark)
{
    if (!m_lastBufferStorage) {
        return false;
    }
    const LastBufferStorage& last = *m_lastBufferStorage;
    Buffer& b = buffer();
    if (last.buffer != &b || last.cols != cols || last.rows != rows || last.y >= b.lines.count()) {
        return false;
    }
    BufferLine& line = lineAt(last.y);
    const int col = std::min(last.x, cols - 1);
    CharData cell = line[col];
    if (cell.code == 0) {
        // An empty cell and a mark are not one character.
        return false;
    }
    std::u32string cluster = cell.getCharacter(graphemeTable);
    if (cluster.size() >= kMaxCellScalars) {
        // Hostile streams of marks stop growing the cell; the extra marks are dropped.
        return true;
    }
    cluster.push_back(mark);
    maybeCollect();
    cell.setValue(cluster, cell.width, graphemeTable);
    line[col] = cell;
    updateRange(last.y - b.yBase);
    return true;
}

void Terminal::lineFeedAfterWrap()
{
    Buffer& b = buffer();
    if (b.y == b.scrollBottom) {
        scroll(true);
    } else if (b.y < rows - 1) {
        // Below the region the wrap moves down like a line feed and never scrolls the region.
        ++b.y;
        screenLine(b.y).isWrapped = true;
    }
}

void Terminal::insertCharacter(const CharData& c)
{
    Buffer& b = buffer();
    // Widths are 0, 1 or 2 (an image cell's column count at most 127): the sign is meant.
    const int w = c.width; // NOLINT(bugprone-signed-char-misuse): a small signed count
    const int right = rightLimit();
    if (b.x + w - 1 > right) {
        if (m_wraparound) {
            b.x = marginMode ? b.marginLeft : 0;
            lineFeedAfterWrap();
        } else {
            if (w == 2) {
                return;
            }
            b.x = right;
        }
    }
    BufferLine& row = screenLine(b.y);
    CharData fill = CharData::Null;
    fill.attribute = m_curAttr;
    if (m_insertMode && w > 0) {
        const int r = marginMode ? b.marginRight : cols - 1;
        if (b.x <= r) {
            row.insertCells(b.x, w, r, fill);
            if (row[cols - 1].width == 2) {
                row[cols - 1] = fill;
            }
        }
    }
    m_lastBufferStorage = LastBufferStorage{&b, b.yBase + b.y, b.x, cols, rows};
    if (b.x >= cols) {
        b.x = cols - 1;
    }
    row[b.x] = c;
    ++b.x;
    for (int k = 1; k < w && b.x < cols; ++k) {
        row[b.x] = fill;
        ++b.x;
    }
    if (!m_wraparound) {
        stayOnRightMargin(right);
    }
}

// Without auto-wrap there is no pending wrap: a character printed on a right margin inside the
// screen leaves the cursor on it (on the screen's edge the column past it is the usual last-column
// position, so it stays as it is).
void Terminal::stayOnRightMargin(int right)
{
    Buffer& b = buffer();
    if (b.x > right && b.x < cols) {
        b.x = right;
    }
}

} // namespace kolvo::term
