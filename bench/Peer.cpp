/*
 * Puts two C terminal libraries behind small C++ classes that take bytes through feed() and own
 * their library handles from constructor to destructor. In libvterm, input drives callbacks: the
 * parser wrapper installs stubs, while the screen wrapper receives lines leaving the top in
 * pushLine and stores them in a ring. libtsm needs no such callback, so its wrapper only feeds and
 * reads. Both screenText() methods walk the cells of a row, step over the second half of wide
 * characters and cut the row after the last cell that holds a character.
 */
#include "Peer.h"

#include "AllocationCounter.h"
#include "terminal/CharData.h"

#include <libtsm.h>
#include <vterm.h>

#include <cstdlib>
#include <cstring>

namespace kolvo::bench {

namespace {

// The peer's own heap use is counted like ours.
VTermAllocatorFunctions kCountingAllocator{countedMalloc, countedFree};

// The parser hands the text callback everything up to the end of the chunk; the callback says how
// much of it is text. Doing nothing still means finding the first control byte.
int noText(const char* bytes, size_t len, void*)
{
    size_t i = 0;
    // For "ab\r\n" this returns 2 and leaves the CR to the control callback. The cast matters
    // where char is signed: UTF-8 bytes from 0x80 up would compare as negative and end the text
    // early.
    while (i < len && static_cast<unsigned char>(bytes[i]) >= 0x20) {
        ++i;
    }
    return static_cast<int>(i);
}
// Returning 1 here and in the stubs below tells libvterm that the item was handled.
int noControl(unsigned char, void*)
{
    return 1;
}
int noEscape(const char*, size_t, void*)
{
    return 1;
}
int noCsi(const char*, const long[], int, const char*, char, void*)
{
    return 1;
}
int noString(const char*, size_t, void*)
{
    return 1;
}
int noResize(int, int, void*)
{
    return 1;
}

// Filled by position, so the order must match the library's struct; noString serves both OSC and
// DCS. libvterm keeps the pointer it is given, so the table must outlive the parsers using it.
const VTermParserCallbacks kNothing{noText, noControl, noEscape, noCsi, noString, noString, noResize};


} // namespace

PeerParser::PeerParser() : m_vt(vterm_new_with_allocator(24, 80, &kCountingAllocator, nullptr))
{
    // In UTF-8 mode the bytes 0x80 to 0x9F are parts of characters; otherwise libvterm would take
    // them as one-byte control codes.
    vterm_set_utf8(m_vt, 1);
    vterm_parser_set_callbacks(m_vt, &kNothing, nullptr);
}

PeerParser::~PeerParser()
{
    vterm_free(m_vt);
}

void PeerParser::feed(std::string_view bytes)
{
    vterm_input_write(m_vt, bytes.data(), bytes.size());
}

// libvterm takes rows before columns. m_lines is sized from m_capacity, which relies on m_capacity
// being declared first. A negative scrollback would turn into a huge size.
PeerTerminal::PeerTerminal(int cols, int rows, int scrollback)
    : m_vt(vterm_new_with_allocator(rows, cols, &kCountingAllocator, nullptr)), m_cols(cols), m_rows(rows),
      m_capacity(static_cast<std::size_t>(scrollback)), m_lines(m_capacity)
{
    // Static because libvterm keeps the pointer. The table is shared by all instances, and the
    // user argument tells pushLine which one is meant.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.sb_pushline = [](int n, const VTermScreenCell* cells, void* user) {
            return PeerTerminal::pushLine(n, cells, user);
        };
        return c;
    }();
    vterm_set_utf8(m_vt, 1);
    m_screen = vterm_obtain_screen(m_vt);
    vterm_screen_set_callbacks(m_screen, &callbacks, this);
    // Without this, libvterm ignores a program's switch to the alternate screen.
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);
}

PeerTerminal::~PeerTerminal()
{
    // The screen belongs to the VTerm and is freed with it.
    vterm_free(m_vt);
}

int PeerTerminal::pushLine(int cols, const void* cells, void* user)
{
    auto* self = static_cast<PeerTerminal*>(user);
    // With no capacity there is no slot to write, and the modulo below would divide by zero.
    if (self->m_capacity == 0) {
        return 1;
    }
    std::vector<StoredCell>& line = self->m_lines[self->m_next];
    // Once the ring is full, a slot is reused together with its storage, so lines of unchanged
    // width need no new allocation.
    line.resize(static_cast<std::size_t>(cols));
    const auto* from = static_cast<const VTermScreenCell*>(cells);
    for (int i = 0; i < cols; ++i) {
        StoredCell& to = line[static_cast<std::size_t>(i)];
        std::memcpy(to.chars, from[i].chars, sizeof to.chars);
        to.width = from[i].width;
        std::memcpy(&to.attrs, &from[i].attrs, sizeof to.attrs);
        std::memcpy(&to.fg, &from[i].fg, sizeof to.fg);
        std::memcpy(&to.bg, &from[i].bg, sizeof to.bg);
    }
    // With a capacity of 3, four pushes move m_next through 1, 2, 0, 1 and m_count through 1, 2,
    // 3, 3: the fourth overwrites slot 0, the oldest line.
    self->m_next = (self->m_next + 1) % self->m_capacity;
    self->m_count = std::min(self->m_count + 1, self->m_capacity);
    return 1;
}

void PeerTerminal::feed(std::string_view bytes)
{
    vterm_input_write(m_vt, bytes.data(), bytes.size());
}

void PeerTerminal::resize(int cols, int rows)
{
    // screenText() loops over these two, so they must change along with the library's size. Lines
    // already in the ring keep their old width.
    m_cols = cols;
    m_rows = rows;
    vterm_set_size(m_vt, rows, cols);
}

std::vector<std::string> PeerTerminal::screenText() const
{
    std::vector<std::string> text;
    for (int r = 0; r < m_rows; ++r) {
        std::string row;
        std::size_t kept = 0;
        for (int c = 0; c < m_cols;) {
            VTermScreenCell cell;
            vterm_screen_get_cell(m_screen, VTermPos{r, c}, &cell);
            if (cell.chars[0] == 0) {
                row += ' ';
            } else {
                for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) {
                    term::appendUtf8(row, static_cast<char32_t>(cell.chars[k]));
                }
                // A written space also counts as a character here; only the empty cells after this
                // point are cut. "ab" on an 80-column row builds 80 bytes and keeps 2.
                kept = row.size();
            }
            // A width of 2 skips the filler cell; the fallback to 1 keeps the loop moving.
            c += cell.width > 0 ? cell.width : 1;
        }
        row.resize(kept);
        text.push_back(std::move(row));
    }
    return text;
}

TsmTerminal::TsmTerminal(int cols, int rows, int scrollback)
{
    // The screen comes first because the state machine is built on it and takes its own reference.
    // The empty callback discards replies the terminal would send.
    if (tsm_screen_new(&m_screen, nullptr, nullptr) != 0 ||
        tsm_vte_new(&m_vte, m_screen, [](tsm_vte*, const char*, size_t, void*) {}, nullptr, nullptr, nullptr) != 0) {
        std::abort();
    }
    tsm_screen_set_max_sb(m_screen, static_cast<unsigned>(scrollback));
    if (tsm_screen_resize(m_screen, static_cast<unsigned>(cols), static_cast<unsigned>(rows)) != 0) {
        std::abort();
    }
}

TsmTerminal::~TsmTerminal()
{
    tsm_vte_unref(m_vte);
    tsm_screen_unref(m_screen);
}

void TsmTerminal::feed(std::string_view bytes)
{
    tsm_vte_input(m_vte, bytes.data(), bytes.size());
}

std::vector<std::string> TsmTerminal::screenText() const
{
    struct Cell {
        std::u32string text;
        unsigned width = 1;
    };
    using Grid = std::vector<std::vector<Cell>>;
    // The screen may have changed size (mode 3): read it at the size it has now.
    const auto cols = static_cast<std::size_t>(tsm_screen_get_width(m_screen));
    const auto rows = static_cast<std::size_t>(tsm_screen_get_height(m_screen));
    Grid grid(rows, std::vector<Cell>(cols));
    // The lambda captures nothing, so it can serve as a C callback; the grid reaches it through
    // the data pointer.
    tsm_screen_draw(
        m_screen,
        [](tsm_screen*, uint64_t, const uint32_t* ch, size_t len, unsigned int width, unsigned int x, unsigned int y,
           const tsm_screen_attr*, tsm_age_t, void* data) {
            auto& cells = *static_cast<Grid*>(data);
            if (y < cells.size() && x < cells[y].size()) {
                cells[y][x] = Cell{std::u32string(ch, ch + len), width};
            }
            return 0;
        },
        &grid);
    std::vector<std::string> text;
    for (const std::vector<Cell>& cells : grid) {
        std::string row;
        std::size_t kept = 0;
        for (std::size_t c = 0; c < cols; c += cells[c].width > 1 ? cells[c].width : 1) {
            if (cells[c].text.empty() || cells[c].text[0] == 0) {
                row += ' ';
                continue;
            }
            for (const char32_t scalar : cells[c].text) {
                term::appendUtf8(row, scalar);
            }
            kept = row.size();
        }
        row.resize(kept);
        text.push_back(std::move(row));
    }
    return text;
}

} // namespace kolvo::bench
