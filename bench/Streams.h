// Byte streams the benchmarks feed, generated from a fixed seed so every run and every
// back-end sees the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kolvo::bench {

enum class StreamKind {
    ascii,        // lines of printable ASCII of 0..99 characters, some wrapping at 80 columns
    sgr,          // a colour or attribute before every character
    tui,          // alternate screen, a cursor move per row, SGR runs, erase-line
    regionScroll, // text scrolling inside a 2..23 scroll region
    cjk,          // lines of wide CJK characters
    osc,          // titles and hyperlinks between short texts
    sixel,        // sixel images
    decsca,       // DECSCA (CSI 1 " q), a sequence the terminal leaves out, before every character
};

std::string_view name(StreamKind kind);

// About `size` bytes (always whole sequences and lines) for a screen of cols x rows.
std::string makeStream(StreamKind kind, std::size_t size, int cols, int rows);

// Lines of `length` printable characters, each ended by CR LF, `count` of them.
std::string makeLines(int count, int length, unsigned seed = 7);

} // namespace kolvo::bench
