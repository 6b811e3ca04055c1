// Feeds arbitrary bytes to a whole Terminal at a size taken from the input, with resizes between
// the feeds, and checks the buffers' invariants after each feed and each resize.
#include "terminal/Terminal.h"
#include "terminal/TerminalDelegate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

namespace {

using namespace kolvo::term;

// Treats the input as a small program: four bytes choose the terminal's options, then each
// operation byte either resizes the terminal or feeds it the bytes that follow. The reader hands
// out those bytes in order, and the delegate receives the terminal's replies. The whole state is
// checked after construction, after each operation and after the final payload collection, and the
// first broken rule aborts with its name and one number.
[[noreturn]] void fail(const char* what, int detail)
{
    std::fprintf(stderr, "invariant broken: %s (%d)\n", what, detail);
    std::abort();
}

void check(bool ok, const char* what, int detail = 0)
{
    if (!ok) {
        fail(what, detail);
    }
}

// Replies are counted, not kept: a hostile stream may ask for many.
class Delegate : public TerminalDelegate {
public:
    void send(Terminal&, std::span<const std::uint8_t> data) override
    {
        check(!data.empty(), "a reply is never empty");
        replyBytes += data.size();
    }
    std::size_t replyBytes = 0;
};

// The input, read front to back; past its end every byte reads 0.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : m_data(data) {}
    bool done() const { return m_at >= m_data.size(); }
    std::uint8_t byte() { return done() ? 0 : m_data[m_at++]; }
    std::span<const std::uint8_t> take(std::size_t n)
    {
        // Cuts the request to what remains, so asking for 192 bytes with 10 left returns 10.
        n = std::min(n, m_data.size() - std::min(m_at, m_data.size()));
        const auto out = m_data.subspan(m_at, n);
        m_at += n;
        return out;
    }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_at = 0;
};

// These limits also bound the checking cost, since every cell of both buffers is visited after
// each operation.
constexpr int kMaxCols = 160;
constexpr int kMaxRows = 60;

// Only the inactive buffer may be without lines; the remaining rules assume a filled one.
void checkBuffer(const Terminal& t, Buffer& b, bool active)
{
    check(b.cols == t.cols && b.rows == t.rows, "the buffer has the terminal's size");
    check(b.lines.count() <= b.lines.maxLength(), "no more lines than the list holds");
    if (b.lines.count() == 0) {
        check(!active, "the active buffer has lines");
        return; // the alternate buffer before its first use
    }
    // With 24 rows and 10 lines scrolled off, yBase is 10 and the list must hold 34 lines.
    check(b.lines.count() == b.yBase + b.rows, "the screen is the last rows lines", b.yBase);
    check(b.hasScrollback || b.yBase == 0, "no scroll-back without a scroll-back buffer", b.yBase);
    check(b.y >= 0 && b.y < b.rows, "cursor row on the screen", b.y);
    check(b.x >= 0 && b.x <= b.cols, "cursor column on the screen or pending wrap", b.x);
    check(b.yDisp >= 0 && b.yDisp <= b.yBase, "viewport within the lines", b.yDisp);
    // The detail packs two values into one number: top 3 and bottom 20 print as 3020. The margins
    // below do the same.
    check(b.scrollTop >= 0 && b.scrollTop <= b.scrollBottom && b.scrollBottom < b.rows, "scroll region",
          b.scrollTop * 1000 + b.scrollBottom);
    check(b.marginLeft >= 0 && b.marginLeft <= b.marginRight && b.marginRight < b.cols, "margins",
          b.marginLeft * 1000 + b.marginRight);
    check(b.savedY >= 0 && b.savedY < b.rows, "saved row on the screen", b.savedY);
    check(b.savedX >= 0 && b.savedX <= b.cols, "saved column on the screen", b.savedX);
    check(static_cast<int>(b.tabStops.size()) == b.cols, "one tab flag per column", int(b.tabStops.size()));
    for (int i = 0; i < b.lines.count(); ++i) {
        const BufferLine& line = *b.lines[i];
        check(line.count() == b.cols, "every line is as wide as the screen", i);
        for (int c = 0; c < line.count(); ++c) {
            check(line[c].width >= 0 && line[c].width <= 2, "cell width 0, 1 or 2", line[c].width);
            check(line[c].code >= 0, "cell codes are not negative", c);
        }
    }
}

void checkTerminal(const Terminal& t)
{
    check(t.cols >= Terminal::MINIMUM_COLS && t.rows >= Terminal::MINIMUM_ROWS, "the size is at least the minimum");
    const BufferSet& set = t.buffers();
    check(set.active == set.normal || set.active == set.alt, "the active buffer is one of the two");
    checkBuffer(t, *set.normal, set.active == set.normal);
    checkBuffer(t, *set.alt, set.active == set.alt);
    check(!set.alt->hasScrollback, "the alternate screen keeps no scroll-back");
    // The column may equal cols, as in the buffer check, while the row must be below rows.
    const auto [x, y] = t.getCursorLocation();
    check(x >= 0 && x <= t.cols && y >= 0 && y < t.rows, "the reported cursor is on the screen");
}

} // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the entry point libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in(std::span<const std::uint8_t>(data, size));
    TerminalOptions options = TerminalOptions::defaults();
    // One read per statement keeps the byte order fixed. The ranges are 1 to 160 columns, 0 to 59
    // rows and 0, 40, 80 or 120 lines of scroll-back; an empty input gives 1, 0 and 0.
    options.cols = 1 + in.byte() % kMaxCols; // 1 also tries the clamp to the minimum
    options.rows = in.byte() % kMaxRows;
    options.scrollback = in.byte() % 4 * 40;
    options.convertEol = in.byte() % 2 == 0;

    // Declared before the terminal, so it is destroyed after it.
    Delegate delegate;
    auto terminal = std::make_unique<Terminal>(delegate, options);
    checkTerminal(*terminal);
    while (!in.done()) {
        const std::uint8_t op = in.byte();
        // Values 0 to 23 resize and 24 to 255 feed 192 to 2040 bytes. Each pass consumes at least
        // the operation byte, so the loop ends.
        if (op < 24) {
            // A resize, between feeds as a host's window would make it.
            const int cols = in.byte() % (kMaxCols + 1);
            // The extra 1 makes the limit itself reachable, and 0 is possible too; the check after
            // the resize still demands the minimum size.
            const int rows = in.byte() % (kMaxRows + 1);
            terminal->resize(cols, rows);
        } else {
            terminal->feed(in.take(static_cast<std::size_t>(op) * 8));
        }
        checkTerminal(*terminal);
    }
    terminal->garbageCollectPayload();
    checkTerminal(*terminal);
    return 0;
}
