// The benchmarks' tmux recording (160 x 48: htop in a left pane, a shell in each of two right
// panes, a status line) as its panes were last drawn, and a check of the vertical border tmux
// draws between the left pane and the right ones. tmux moves down with a bare line feed, so a
// terminal that returns the carriage on it loses the border on most rows.
#pragma once

#include "terminal/Terminal.h"

#include <QFile>

#include <optional>
#include <string>
#include <vector>

namespace kolvo::test {

constexpr int kTmuxCols = 160;
constexpr int kTmuxRows = 48;
// The border's column; the panes take every row but the status line.
constexpr int kTmuxBorderCol = 80;
constexpr int kTmuxPaneRows = 47;

// The recording up to its last ESC [ ? 1049 l, where tmux leaves the alternate screen, less the
// clear (ESC [ H ESC [ 2 J) tmux sends just before it: what is left is the last frame.
inline std::optional<std::string> tmuxPanes()
{
    QFile file(QStringLiteral(KOLVO_BENCH_RECORDINGS_DIR "/tmux-160x48.bin"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::string bytes = file.readAll().toStdString();
    const std::size_t leave = bytes.rfind("\x1b[?1049l");
    if (leave == std::string::npos)
        return std::nullopt;
    const std::size_t clear = bytes.rfind("\x1b[H\x1b[2J", leave);
    return bytes.substr(0, clear == std::string::npos ? leave : clear);
}

// The pane rows whose border cell is not a vertical line (a junction of the right panes'
// horizontal border counts as one).
inline std::vector<int> rowsWithoutBorder(const term::Terminal& terminal)
{
    std::vector<int> missing;
    for (int row = 0; row < kTmuxPaneRows; ++row) {
        const auto c = static_cast<char32_t>(terminal.screenLine(row)[kTmuxBorderCol].code);
        if (c != U'\u2502' && c != U'\u251c' && c != U'\u2524')
            missing.push_back(row);
    }
    return missing;
}

} // namespace kolvo::test
