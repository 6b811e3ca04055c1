// Helpers for suites that run real programs in a HeadlessTerminal: waiting on the event loop and
// reading the screen back as text.
#pragma once

#include "terminal-view/HeadlessTerminal.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <string>

namespace kolvo::testing {

// Runs the event loop until pred holds or ms have passed; the result of pred at the end.
inline bool spinUntil(const std::function<bool()>& pred, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

// One screen row as UTF-8: an empty cell is a space, the right half of a wide character is
// skipped, trailing spaces are cut.
inline std::string rowText(term::Terminal& terminal, int row)
{
    const term::BufferLine& line = terminal.screenLine(row);
    std::u32string text;
    for (int c = 0; c < line.count(); ++c) {
        const term::CharData& cell = line[c];
        if (cell.code == 0) {
            if (c > 0 && line[c - 1].width == 2)
                continue;
            text += U' ';
        } else {
            text += cell.getCharacter(terminal.graphemeTable);
        }
    }
    while (!text.empty() && text.back() == U' ')
        text.pop_back();
    return term::toUtf8(text);
}

inline std::string screenText(term::Terminal& terminal)
{
    std::string out;
    for (int r = 0; r < terminal.rows; ++r)
        out += rowText(terminal, r) + "\n";
    return out;
}

} // namespace kolvo::testing
