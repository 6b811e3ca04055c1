#pragma once

// The options a terminal is created with.

#include "terminal/CursorStyle.h"

#include <string>

namespace kolvo::term {

struct TerminalOptions {
    /// Columns and rows of the screen; the terminal takes at least 2 columns and 1 row.
    int cols;
    int rows;
    /// A line feed also returns the carriage.
    bool convertEol;
    /// Reported to the host and given to child processes as TERM.
    std::string termName;
    CursorStyle cursorStyle;
    bool screenReaderMode;
    /// Lines kept above the screen in the normal buffer.
    int scrollback;
    /// Distance between the initial tab stops.
    int tabStopWidth;

    /// 80 x 25, convertEol, "xterm-color", blinking block, 500 lines of scroll-back, tabs every 8.
    static const TerminalOptions& defaults()
    {
        static const TerminalOptions options{80, 25, true, "xterm-color", CursorStyle::blinkBlock, false, 500, 8};
        return options;
    }

    friend bool operator==(const TerminalOptions&, const TerminalOptions&) = default;
};

} // namespace kolvo::term
