/*
 * Builds synthetic terminal input by appending randomly drawn text and escape sequences to one
 * string. A seeded generator is passed by reference through the helpers, so each draw depends on
 * all the draws before it: adding, removing or reordering one changes the bytes that follow. The
 * helpers append whole units (a line, a frame, an image), and makeStream repeats the one chosen by
 * kind until the requested size is reached. Nothing is kept between calls, so equal arguments give
 * equal bytes within one build.
 */
#include "Streams.h"

#include "terminal/CharData.h"

#include <random>

namespace kolvo::bench {

namespace {

// Single-byte characters with no controls among them, so a draw can neither begin an escape
// sequence nor end the OSC string it is placed in.
constexpr std::string_view kPrintable =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-_=+()[]{}<>/";

class Generator {
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}
    // Both ends are inclusive, and low must not exceed high.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    char printable() { return kPrintable[static_cast<std::size_t>(between(0, int(kPrintable.size()) - 1))]; }

private:
    std::mt19937 m_rng;
};


void appendSgr(std::string& out, Generator& g)
{
    // Attributes pile up from call to call until case 0 is drawn or the caller writes a reset.
    switch (g.between(0, 7)) {
    case 0:
        out += "\x1b[0m";
        break;
    case 1:
        out += "\x1b[1m";
        break;
    case 2:
        out += "\x1b[" + std::to_string(30 + g.between(0, 7)) + "m";
        break;
    case 3:
        out += "\x1b[" + std::to_string(40 + g.between(0, 7)) + "m";
        break;
    case 4:
        out += "\x1b[38;5;" + std::to_string(g.between(0, 255)) + "m";
        break;
    case 5:
        out += "\x1b[48;5;" + std::to_string(g.between(0, 255)) + "m";
        break;
    case 6:
        out += "\x1b[38;2;" + std::to_string(g.between(0, 255)) + ";" + std::to_string(g.between(0, 255)) + ";" +
               std::to_string(g.between(0, 255)) + "m";
        break;
    default:
        out += g.between(0, 1) ? "\x1b[4m" : "\x1b[7m";
        break;
    }
}

void ascii(std::string& out, Generator& g)
{
    const int length = g.between(0, 99);
    for (int i = 0; i < length; ++i) {
        out += g.printable();
    }
    out += "\r\n";
}

void sgr(std::string& out, Generator& g)
{
    // At most 70 columns, so these lines do not wrap on an 80-column screen.
    const int length = g.between(20, 70);
    for (int i = 0; i < length; ++i) {
        appendSgr(out, g);
        out += g.printable();
    }
    out += "\x1b[0m\r\n";
}

// One frame of a full-screen program: every row addressed, a few coloured runs, the rest erased.
void tuiFrame(std::string& out, Generator& g, int cols, int rows)
{
    for (int r = 1; r <= rows; ++r) {
        out += "\x1b[" + std::to_string(r) + ";1H";
        int used = 0;
        const int runs = g.between(1, 5);
        for (int k = 0; k < runs && used < cols; ++k) {
            appendSgr(out, g);
            // The lower bound needs cols / 4 to be at least 3, so cols must be 12 or more. At 80
            // columns a run is 3 to 20 long, and the second limit stops the row at its last
            // column: with 70 used, a draw of 18 becomes 10.
            const int length = std::min(g.between(3, cols / 4), cols - used);
            for (int i = 0; i < length; ++i) {
                out += g.printable();
            }
            used += length;
        }
        // The reset comes before the erase because terminals may fill erased cells with the
        // current background colour.
        out += "\x1b[0m\x1b[K";
    }
}

// As a program that marks every character protected sends it; the terminal has no protected
// cells, so each sequence reaches the unknown-sequence fallback.
void decsca(std::string& out, Generator& g)
{
    const int length = g.between(20, 70);
    for (int i = 0; i < length; ++i) {
        out += "\x1b[1\"q";
        out += g.printable();
    }
    out += "\r\n";
}

void cjk(std::string& out, Generator& g)
{
    const int length = g.between(10, 60);
    for (int i = 0; i < length; ++i) {
        // Each character takes three bytes and two columns, so a line of 60 spans 120 columns and
        // wraps at 80.
        term::appendUtf8(out, static_cast<char32_t>(g.between(0x4E00, 0x9FFF)));
    }
    out += "\r\n";
}

void osc(std::string& out, Generator& g)
{
    out += "\x1b]0;";
    for (int i = g.between(10, 60); i > 0; --i) {
        out += g.printable();
    }
    out += '\a';
    out += "\x1b]8;;https://example.com/";
    for (int i = g.between(5, 40); i > 0; --i) {
        out += static_cast<char>('a' + g.between(0, 25));
    }
    // The link with an empty target closes the hyperlink, leaving the last word outside it.
    out += "\x1b\\link\x1b]8;;\x1b\\ text\r\n";
}

void sixel(std::string& out, Generator& g)
{
    // The declared height of 48 matches the eight bands below, each six pixels high.
    out += "\x1bPq\"1;1;64;48#0;2;0;0;0#1;2;100;0;0#2;2;0;100;0#3;2;0;0;100";
    for (int band = 0; band < 8; ++band) {
        for (int colour = 1; colour <= 3; ++colour) {
            out += '#' + std::to_string(colour);
            for (int x = 0; x < 64;) {
                const int run = g.between(1, 8);
                const char c = static_cast<char>(0x3F + g.between(0, 63));
                // A repeat costs three bytes here, so it saves space only from a run of four: five
                // of a character become '!', '5' and the character.
                if (run > 3) {
                    out += '!' + std::to_string(run) + c;
                } else {
                    out.append(static_cast<std::size_t>(run), c);
                }
                x += run;
            }
            // Returns to the start of the same band, so the three colours overlay each other; the
            // '-' after them moves down a band.
            out += '$';
        }
        out += '-';
    }
    out += "\x1b\\";
}

} // namespace

std::string_view name(StreamKind kind)
{
    switch (kind) {
    case StreamKind::ascii:
        return "ascii";
    case StreamKind::sgr:
        return "sgr";
    case StreamKind::tui:
        return "tui";
    case StreamKind::regionScroll:
        return "region";
    case StreamKind::cjk:
        return "cjk";
    case StreamKind::osc:
        return "osc";
    case StreamKind::sixel:
        return "sixel";
    case StreamKind::decsca:
        return "decsca";
    }
    // Reached only by a value outside the enumeration; without a default label, compilers can warn
    // when a new kind has no case.
    return "?";
}

std::string makeStream(StreamKind kind, std::size_t size, int cols, int rows)
{
    Generator g(20261221);
    std::string out;
    out.reserve(size + 4096);
    if (kind == StreamKind::tui) {
        out += "\x1b[?1049h";
    } else if (kind == StreamKind::regionScroll) {
        // The cursor starts on the region's bottom row, so every line feed scrolls it. The screen
        // needs at least 23 rows.
        out += "\x1b[2;23r\x1b[23;1H";
    }
    // Size is tested only between units, so the result overshoots by less than one unit.
    while (out.size() < size) {
        switch (kind) {
        case StreamKind::ascii:
            ascii(out, g);
            break;
        case StreamKind::sgr:
            sgr(out, g);
            break;
        case StreamKind::tui:
            tuiFrame(out, g, cols, rows);
            break;
        case StreamKind::regionScroll:
            ascii(out, g);
            break;
        case StreamKind::cjk:
            cjk(out, g);
            break;
        case StreamKind::osc:
            osc(out, g);
            break;
        case StreamKind::sixel:
            sixel(out, g);
            break;
        case StreamKind::decsca:
            decsca(out, g);
            break;
        }
    }
    return out;
}

std::string makeLines(int count, int length, unsigned seed)
{
    Generator g(seed);
    std::string out;
    // Exact for non-negative arguments: 3 lines of 10 characters take 36 bytes with their line
    // ends.
    out.reserve(static_cast<std::size_t>(count) * static_cast<std::size_t>(length + 2));
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < length; ++k) {
            out += g.printable();
        }
        out += "\r\n";
    }
    return out;
}

} // namespace kolvo::bench
