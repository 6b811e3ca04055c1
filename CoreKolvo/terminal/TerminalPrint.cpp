// The print path: UTF-8 reassembly across feeds, character sets, combining marks, and writing
// cells at the cursor with auto-wrap, insert mode and double width.
#include "terminal/Terminal.h"
#include "terminal/UnicodeUtil.h"

#include <algorithm>
#include <string>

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

} // namespace

int Terminal::rightLimit() const
{
    return marginMode ? buffer().marginRight : cols - 1;
}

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
std::size_t Terminal::printAsciiRun(std::span<const std::uint8_t> data, std::size_t i)
{
    Buffer& b = buffer();
    const std::size_t n = data.size();
    while (i < n && data[i] >= 0x20 && data[i] < 0x7F) {
        const int right = rightLimit();
        if (b.x > right || b.x >= cols) {
            // Wrap (or overwrite the last column) through the general path.
            insertCharacter(CharData(m_curAttr, data[i], 1));
            ++i;
            continue;
        }
        BufferLine& line = screenLine(b.y);
        // Lines are as wide as the screen; the guard keeps a shorter one from being overrun.
        const int room = std::min(right, line.count() - 1) - b.x + 1;
        if (room <= 0) {
            insertCharacter(CharData(m_curAttr, data[i], 1));
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < n && end - i < static_cast<std::size_t>(room) && data[end] >= 0x20 && data[end] < 0x7F) {
            ++end;
        }
        CharData* cells = line.data.data();
        for (std::size_t k = i; k < end; ++k) {
            cells[b.x++] = CharData(m_curAttr, data[k], 1);
        }
        m_lastBufferStorage = LastBufferStorage{&b, b.yBase + b.y, b.x - 1, cols, rows};
        i = end;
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
}

} // namespace kolvo::term
