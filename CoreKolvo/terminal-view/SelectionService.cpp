/*
 * Turns mouse and keyboard gestures into two cell positions and turns those positions into text.
 * Rows are buffer rows, so the range stays on its text while the viewport scrolls, and the later
 * position's column is exclusive. The two positions may stand in either order; selectedLines sorts
 * and bounds copies of them before lines builds the fragments that selectedText joins. Setting a
 * position does not report by itself, so a gesture sets both and then reports through the
 * terminal's delegate.
 */
#include "terminal-view/SelectionService.h"

#include "terminal/Buffer.h"
#include "terminal/BufferLine.h"
#include "terminal/Terminal.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace kolvo {

namespace {

using term::Position;

bool before(Position a, Position b)
{
    return a.row < b.row || (a.row == b.row && a.col < b.col);
}

// The cell after a wide character holds nothing of its own.
bool isWideFiller(const term::BufferLine& line, int col)
{
    return col > 0 && col < line.count() && line.data[size_t(col)].code == 0 && line.data[size_t(col) - 1].width == 2;
}

bool isLetterOrNumber(const std::u32string& c)
{
    // Only the first scalar is tested, so a letter followed by combining marks still counts as a
    // letter.
    return !c.empty() && QChar::isLetterOrNumber(c.front());
}

bool is(const std::u32string& c, char32_t ch)
{
    return c.size() == 1 && c.front() == ch;
}

} // namespace

std::string Line::debugDescription() const
{
    if (fragments.empty())
        return "[]";
    std::string out = std::to_string(fragments.size()) + "/" + std::to_string(length) + ": [";
    for (const LineFragment& f : fragments)
        out += (f.location == -1 ? std::string("\\n") : f.text.value_or("")) + "][";
    return out;
}

SelectionService::SelectionService(term::Terminal& terminal) : m_terminal(terminal) {}

void SelectionService::report()
{
    m_terminal.delegate().selectionChanged(m_terminal);
}

void SelectionService::setActive(bool active)
{
    // An unchanged value reports nothing, which is why gestures that move the range while it is
    // already active call report themselves.
    if (active == m_active)
        return;
    m_active = active;
    report();
}

void SelectionService::setStart(Position p)
{
    m_start = p;
    m_hasSelectionRange = m_start != m_end;
}

void SelectionService::setEnd(Position p)
{
    m_end = p;
    m_hasSelectionRange = m_start != m_end;
}

void SelectionService::anchorAt(int row, int col)
{
    const term::Buffer& buffer = m_terminal.buffer();
    // A press outside the screen keeps the earlier range. A valid one makes an empty range that
    // extendTo or moveEnd can grow; nothing is reported here.
    if (row < 0 || col < 0 || row >= buffer.rows || col >= buffer.cols)
        return;
    const Position p{col, row + buffer.yDisp};
    setStart(p);
    setEnd(p);
}

void SelectionService::extendTo(int row, int col)
{
    const Position p{col, row + m_terminal.buffer().yDisp};
    // This may report before the positions move; the report at the end covers the final range.
    setActive(true);
    // When the new point passes the start, the old end becomes the start, so the range grows over
    // what was selected. With start 2 and end 6 on one row, a point at 0 gives 6 to 0; with start
    // 6 and end 2, a point at 9 gives 2 to 9. An empty range keeps its start as the anchor.
    if (before(m_start, m_end)) {
        if (before(p, m_start))
            setStart(m_end);
    } else if (before(m_start, p) && m_start != m_end) {
        setStart(m_end);
    }
    setEnd(p);
    report();
}

void SelectionService::moveEnd(int row, int col)
{
    // Unlike extendTo, this neither activates the selection nor moves the start, even when the end
    // crosses it.
    setEnd(Position{col, row + m_terminal.buffer().yDisp});
    report();
}

void SelectionService::selectAll()
{
    setStart(Position{0, 0});
    // The column is one past the last cell, so the final row is included to its full width.
    setEnd(Position{m_terminal.cols, m_terminal.buffer().lines.count() - 1});
    // Either branch reports exactly once: setActive does so on the change, and report covers a
    // selection that was already active.
    if (!m_active)
        setActive(true);
    else
        report();
}

void SelectionService::selectWholeRow(int row)
{
    setStart(Position{0, row});
    setEnd(Position{m_terminal.cols, row});
    if (!m_active)
        setActive(true);
    else
        report();
}

std::u32string SelectionService::characterAt(const term::BufferLine& line, int col) const
{
    // Reading NUL past the stored cells lets a run of empty cells reach the terminal's full width
    // on a short row.
    if (col < 0 || col >= line.count())
        return std::u32string(1, U'\0');
    if (isWideFiller(line, col))
        --col;
    return line.data[size_t(col)].getCharacter(m_terminal.graphemeTable);
}

void SelectionService::selectRun(int col, int row, term::Buffer& buffer, const Matcher& matching)
{
    const term::BufferLine& line = *buffer.lines[row];
    int lo = col;
    // lo ends on the leftmost matching cell and hi on the first cell after the run, or on the
    // terminal width if nothing stops it. For "ab cd" with a click on d at column 4, letters give
    // lo 3 and hi 5. If the clicked cell itself does not match, both stay at col and the range is
    // empty.
    for (int c = col; c >= 0 && matching(characterAt(line, c)); --c)
        lo = c;
    int hi = col;
    if (col < m_terminal.cols) {
        hi = m_terminal.cols;
        for (int c = col; c < m_terminal.cols; ++c) {
            if (!matching(characterAt(line, c))) {
                hi = c;
                break;
            }
        }
    }
    setStart(Position{lo, row});
    setEnd(Position{hi, row});
}

std::optional<char32_t> SelectionService::bracketAt(const term::BufferLine& line, int col) const
{
    // characterAt would return the wide character a second time here, and the scan would count it
    // twice.
    if (isWideFiller(line, col))
        return std::nullopt;
    const std::u32string ch = characterAt(line, col);
    return ch.size() == 1 ? std::optional(ch.front()) : std::nullopt;
}

namespace {

// For a scan in one direction: the brackets that open a level, each with the one that closes it.
using BracketPairs = std::array<std::pair<char32_t, char32_t>, 3>;
constexpr BracketPairs kForward{{{U'(', U')'}, {U'[', U']'}, {U'{', U'}'}}};
// The pairs are swapped because a leftward scan meets the closing bracket first and must look for
// its opener.
constexpr BracketPairs kBackward{{{U')', U'('}, {U']', U'['}, {U'}', U'{'}}};

// One character of a bracket scan: true when it closes the outermost level. Closers that do
// not match the innermost level are skipped.
bool closesOutermost(std::optional<char32_t> ch, std::vector<char32_t>& expected, const BracketPairs& pairs)
{
    if (!ch)
        return false;
    for (const auto& [open, close] : pairs) {
        if (*ch == open) {
            expected.push_back(close);
            return false;
        }
    }
    // In "(a[b)c])" the first ")" is skipped because "]" is expected; "]" then removes the inner
    // level, and the last ")" empties the stack and ends the scan.
    if (expected.empty() || expected.back() != *ch)
        return false;
    expected.pop_back();
    return expected.empty();
}

} // namespace

void SelectionService::selectToClosingBracket(int col, int row, term::Buffer& buffer)
{
    setStart(Position{col, row});
    std::vector<char32_t> expected;
    for (int r = row; r < buffer.lines.count(); ++r) {
        const term::BufferLine& line = *buffer.lines[r];
        // The scan begins on the clicked bracket itself, which puts the first entry on the stack.
        // Later rows are read from column 0.
        for (int c = r == row ? col : 0; c < m_terminal.cols; ++c) {
            if (closesOutermost(bracketAt(line, c), expected, kForward)) {
                // One past the bracket, so it is part of the selection: in "f(x)" a click at
                // column 1 selects 1 to 4.
                setEnd(Position{c + 1, r});
                return;
            }
        }
    }
    // Without a partner the range collapses to the clicked cell and selects nothing.
    setEnd(Position{col, row});
}

void SelectionService::selectFromOpeningBracket(int col, int row, term::Buffer& buffer)
{
    setEnd(Position{col, row});
    std::vector<char32_t> expected;
    for (int r = row; r >= 0; --r) {
        const term::BufferLine& line = *buffer.lines[r];
        for (int c = r == row ? col : m_terminal.cols - 1; c >= 0; --c) {
            if (closesOutermost(bracketAt(line, c), expected, kBackward)) {
                setStart(Position{c, r});
                // The end was set on the clicked bracket; it moves one further only when a partner
                // is found, so that the bracket is included. Otherwise start and end stay equal.
                setEnd(Position{col + 1, row});
                return;
            }
        }
    }
    setStart(Position{col, row});
}

void SelectionService::selectAtDoubleClick(int col, int row, term::Buffer& buffer)
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. The
    // buffer must still hold at least one line, since row 0 is read next.
    col = std::clamp(col, 0, std::max(buffer.cols - 1, 0));
    row = std::clamp(row, 0, std::max(buffer.lines.count() - 1, 0));
    const term::BufferLine& line = *buffer.lines[row];
    // A click on the second half of a wide character is a click on the character.
    if (isWideFiller(line, col))
        --col;
    const std::u32string c = characterAt(line, col);
    // Cells holding NUL and cells holding a space form separate runs, although both are copied as
    // blanks.
    if (is(c, U'\0')) {
        selectRun(col, row, buffer, [](const std::u32string& ch) { return is(ch, U'\0'); });
    } else if (is(c, U' ')) {
        selectRun(col, row, buffer, [](const std::u32string& ch) { return is(ch, U' '); });
    } else if (isLetterOrNumber(c)) {
        // A dot extends a run but does not begin one: a click on a letter of "file.txt" takes the
        // whole name, while a click on the dot falls to the last branch and selects nothing.
        selectRun(col, row, buffer, [](const std::u32string& ch) { return isLetterOrNumber(ch) || is(ch, U'.'); });
    } else if (is(c, U'(') || is(c, U'[') || is(c, U'{')) {
        selectToClosingBracket(col, row, buffer);
    } else if (is(c, U')') || is(c, U']') || is(c, U'}')) {
        selectFromOpeningBracket(col, row, buffer);
    } else {
        setStart(Position{col, row});
        setEnd(Position{col, row});
    }
    if (!m_active)
        setActive(true);
    else
        report();
}

std::string SelectionService::selectedText() const
{
    std::string out;
    for (const Line& line : selectedLines()) {
        for (const LineFragment& f : line.fragments)
            out += f.text.value_or("");
    }
    return out;
}

std::vector<Line> SelectionService::selectedLines() const
{
    Position s = m_start;
    Position e = m_end;
    // Only the copies are swapped; extendTo needs the stored order to know which end is moving.
    if (before(e, s))
        std::swap(s, e);
    if (s == e)
        return {};
    const int count = m_terminal.buffer().lines.count();
    // A start at the line count is past the last line as much as one beyond it.
    if (s.row < 0 || s.row >= count)
        return {};
    e.row = std::min(e.row, count - 1);
    return lines(s.col, s.row, e.col, e.row);
}

std::string SelectionService::rowText(const term::BufferLine& line, int startCol, int endCol) const
{
    startCol = std::clamp(startCol, 0, line.count());
    // Starting in the second cell of a wide character copies the character, once.
    if (isWideFiller(line, startCol))
        --startCol;
    // An endCol of -1 means the end of the row and must pass through unchanged. Any other end is
    // raised to the start, so start 5 with end 3 becomes the empty span 5 to 5.
    if (endCol != -1)
        endCol = std::max(endCol, startCol);
    std::u32string text = line.translateToString(m_terminal.graphemeTable, true, startCol, endCol);
    std::replace(text.begin(), text.end(), U'\0', U' ');
    return term::toUtf8(text);
}

namespace {

LineFragment fragment(std::string text, int line, int location)
{
    // Counts code points, not UTF-8 bytes or UTF-16 units: an emoji of one code point has length
    // 1, though it takes four bytes.
    const int length = int(QString::fromStdString(text).toUcs4().size());
    return LineFragment{std::move(text), line, location, length};
}

} // namespace

std::vector<Line> SelectionService::lines(int startCol, int startRow, int endCol, int endRow) const
{
    // The caller passes valid rows in ascending order, both inclusive. Blank rows wait in pending
    // until a later row with content shows they are not trailing. For "a", a blank row and "b",
    // none wrapped, the result reads "a", break, break, "b".
    term::Buffer& buffer = m_terminal.buffer();
    std::vector<Line> result(1);
    std::vector<LineFragment> pending;
    const auto current = [&result]() -> Line& { return result.back(); };
    const auto flush = [&] {
        for (size_t i = 0; i < pending.size(); ++i) {
            // A break carries the number of the row it ends, so it stays in that row's Line, and
            // the next row's text opens a new one.
            if (i > 0 && pending[i].line != pending[i - 1].line)
                result.emplace_back();
            current().append(pending[i]);
        }
        pending.clear();
    };

    const term::BufferLine& first = *buffer.lines[startRow];
    if (first.hasAnyContent()) {
        int firstCol = std::clamp(startCol, 0, first.count());
        // rowText makes the same step, but it is needed here too so that the fragment's location
        // names the column really copied.
        if (isWideFiller(first, firstCol))
            --firstCol;
        current().append(fragment(rowText(first, firstCol, startRow < endRow ? -1 : endCol), startRow, firstCol));
    }
    for (int r = startRow + 1; r < endRow; ++r) {
        const term::BufferLine& line = *buffer.lines[r];
        LineFragment text = fragment(rowText(line, 0, -1), r, 0);
        if (!line.hasAnyContent()) {
            if (!line.isWrapped)
                pending.push_back(LineFragment::newLine(r - 1));
            pending.push_back(std::move(text));
            continue;
        }
        flush();
        // A wrapped row continues the current Line, so no break enters the copied text.
        if (!line.isWrapped) {
            current().append(LineFragment::newLine(r - 1));
            result.emplace_back();
        }
        current().append(std::move(text));
    }
    if (endRow != startRow) {
        const term::BufferLine& last = *buffer.lines[endRow];
        // Returning without a flush drops this blank row together with any blank rows still
        // pending before it.
        if (!last.hasAnyContent())
            return result;
        flush();
        LineFragment text = fragment(rowText(last, 0, endCol), endRow, 0);
        if (!last.isWrapped) {
            current().append(LineFragment::newLine(endRow - 1));
            result.emplace_back();
        }
        current().append(std::move(text));
    }
    return result;
}

} // namespace kolvo
