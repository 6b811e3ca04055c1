#pragma once

// What the buffers (Buffer, BufferSet) need of the terminal that owns them. Terminal derives
// from this class, so these are the terminal's own fields:
//   cols, rows        the screen size; during a resize they still hold the old size while the
//                     buffers resize, and the terminal stores the new size afterwards
//   tabStopWidth      spacing of the default tab stops (at least 1)
//   options           the buffers read options.scrollback (lines kept above the normal screen)
//   marginMode        left/right margin mode (DECLRMM): while it is off a resize keeps the
//                     right margin at the last column
//   payloadRegistry   this terminal's cell payloads (link texts, images) behind TinyAtom codes
//   graphemeTable     this terminal's multi-scalar characters behind grapheme codes
//   updateRange()     marks a screen row for redrawing (scrolling: the scroll-invariant range is
//                     left alone; updateDirtySet: the row also goes into the dirty set)
// The payload and grapheme tables belong to one terminal, so terminals never share or free
// each other's entries. All of it is used on the terminal's thread only.

#include "terminal/GraphemeTable.h"
#include "terminal/PayloadRegistry.h"
#include "terminal/TerminalOptions.h"

namespace kolvo::term {

class TerminalHost {
public:
    explicit TerminalHost(const TerminalOptions& opts = TerminalOptions::defaults())
        : cols(opts.cols < 2 ? 2 : opts.cols), rows(opts.rows < 1 ? 1 : opts.rows), options(opts)
    {
    }
    virtual ~TerminalHost() = default;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    int cols;
    int rows;
    int tabStopWidth = 8;
    TerminalOptions options;
    bool marginMode = false;
    PayloadRegistry payloadRegistry;
    GraphemeTable graphemeTable;

    /// Marks screen row y for redrawing.
    virtual void updateRange(int y, bool scrolling = false, bool updateDirtySet = true) = 0;
};

} // namespace kolvo::term
