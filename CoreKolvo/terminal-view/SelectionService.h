// The text selection of one terminal view: two cell positions in the active buffer, whether the
// selection is shown, the gestures that make it, and the selected text as logical lines.
#pragma once

#include "terminal/Position.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kolvo::term {
class Buffer;
class BufferLine;
class Terminal;
} // namespace kolvo::term

namespace kolvo {

// A piece of one buffer row, or a line break.
struct LineFragment {
    std::optional<std::string> text; // UTF-8
    int line = 0;                    // the buffer row it came from
    int location = 0;                // first column; -1 for a line break
    int length = 0;                  // characters in text

    // The break after buffer row `line`.
    static LineFragment newLine(int line) { return {std::string("\n"), line, -1, 1}; }
};

// One logical line: rows the terminal wrapped stay in one Line.
struct Line {
    std::vector<LineFragment> fragments;
    int length = 0;

    void append(LineFragment fragment)
    {
        length += fragment.length;
        fragments.push_back(std::move(fragment));
    }
    std::string debugDescription() const;
};

// Main thread only, like the view that owns it. Every change the view must draw is reported
// through the terminal's delegate (selectionChanged).
class SelectionService {
public:
    using Position = term::Position;
    // Whether a cell's character (its scalars) belongs to a run.
    using Matcher = std::function<bool(const std::u32string&)>;

    // The terminal is not owned; it outlives the service (both belong to the view).
    explicit SelectionService(term::Terminal& terminal);

    bool active() const { return m_active; }
    // Reports when the value changes.
    void setActive(bool active);
    bool hasSelectionRange() const { return m_hasSelectionRange; }
    Position start() const { return m_start; }
    void setStart(Position p);
    Position end() const { return m_end; }
    void setEnd(Position p);

    // Screen rows (0 = the viewport's top row); the viewport's first buffer row is added here.
    void anchorAt(int row, int col);
    void extendTo(int row, int col);
    void moveEnd(int row, int col);
    void selectAll();
    // Buffer rows (the caller has added the viewport's first row).
    void selectWholeRow(int row);
    void selectRun(int col, int row, term::Buffer& buffer, const Matcher& matching);
    void selectToClosingBracket(int col, int row, term::Buffer& buffer);
    void selectFromOpeningBracket(int col, int row, term::Buffer& buffer);
    void selectAtDoubleClick(int col, int row, term::Buffer& buffer);

    // The selected text, UTF-8: wrapped rows joined, line breaks only at real line ends,
    // trailing blanks and trailing blank rows left out.
    std::string selectedText() const;
    std::vector<Line> selectedLines() const;
    std::vector<Line> lines(int startCol, int startRow, int endCol, int endRow) const;

private:
    void report();
    // The characters shown at a cell; the second cell of a wide character reads as that
    // character, a column past the stored cells as NUL.
    std::u32string characterAt(const term::BufferLine& line, int col) const;
    // The single scalar at a cell for bracket matching; nothing for a wide character's second
    // cell or a cluster.
    std::optional<char32_t> bracketAt(const term::BufferLine& line, int col) const;
    std::string rowText(const term::BufferLine& line, int startCol, int endCol) const;

    term::Terminal& m_terminal;
    bool m_active = false;
    bool m_hasSelectionRange = false;
    Position m_start;
    Position m_end;
};

} // namespace kolvo
