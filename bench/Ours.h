// Our terminal as the benchmarks drive it: a delegate that ignores everything, construction with
// a given size and scroll-back, the screen read back as text, and chunked feeding.
#pragma once

#include "terminal/Terminal.h"
#include "terminal/TerminalDelegate.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kolvo::bench {

class NullDelegate : public term::TerminalDelegate {
public:
    void send(term::Terminal&, std::span<const std::uint8_t>) override {}
};

struct OurTerminal {
    NullDelegate delegate;
    std::unique_ptr<term::Terminal> terminal;

    OurTerminal(int cols, int rows, int scrollback)
    {
        term::TerminalOptions options = term::TerminalOptions::defaults();
        options.cols = cols;
        options.rows = rows;
        options.scrollback = scrollback;
        terminal = std::make_unique<term::Terminal>(delegate, options);
    }
    void feed(std::string_view bytes) { terminal->feed(bytes); }
};

// Screen rows as UTF-8, blanks as spaces, trailing blanks cut (the peer's screenText() form).
inline std::vector<std::string> screenText(term::Terminal& t)
{
    std::vector<std::string> text;
    for (int r = 0; r < t.rows; ++r) {
        const term::BufferLine& line = t.screenLine(r);
        std::u32string row;
        for (int c = 0; c < t.cols; ++c) {
            const term::CharData& cell = line[c];
            if (cell.code == 0) {
                row += U' ';
            } else {
                cell.appendCharacter(row, t.graphemeTable);
            }
            if (cell.width == 2) {
                ++c; // the filler cell of a wide character
            }
        }
        while (!row.empty() && row.back() == U' ') {
            row.pop_back();
        }
        text.push_back(term::toUtf8(row));
    }
    return text;
}

inline std::vector<std::string> trimmed(std::vector<std::string> rows)
{
    for (std::string& row : rows) {
        while (!row.empty() && row.back() == ' ') {
            row.pop_back();
        }
    }
    return rows;
}

template <class Sink> void feedInChunks(Sink& sink, std::string_view bytes, std::size_t chunk)
{
    for (std::size_t i = 0; i < bytes.size(); i += chunk) {
        sink.feed(bytes.substr(i, std::min(chunk, bytes.size() - i)));
    }
}

} // namespace kolvo::bench
