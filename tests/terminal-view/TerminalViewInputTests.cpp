// Keys, input methods, the mouse, links and the clipboard through a real view on the offscreen
// platform: what reaches the host, what the selection does, and where the viewport goes.
#include "TerminalViewFixture.h"
#include "platform/Log.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace kolvo::test {
namespace {

// Adds the one host call that the base recorder does not keep: a request to open a link, with the
// parameters that came with it.
class LinkRecordingDelegate : public RecordingViewDelegate {
public:
    struct Link {
        QString link;
        QMap<QString, QString> params;
    };
    std::vector<Link> links;
    void requestOpenLink(TerminalView&, const QString& link, const QMap<QString, QString>& params) override
    {
        links.push_back({link, params});
    }
};

// A small view wired to a recording host, plus helpers that deliver Qt events straight to the
// widget. Delivery is synchronous, so when a helper returns the view has already reacted and a
// test can check at once.
struct ViewFixture {
    // The host is attached only after makeView has sized the grid, so nothing the view reports
    // during set-up lands in the recorder.
    explicit ViewFixture(int cols = 20, int rows = 5) : view(makeView(cols, rows)) { view->setTerminalDelegate(&host); }
    // Runs before either member is destroyed, so the view no longer points at the host while it is
    // torn down.
    ~ViewFixture() { view->setTerminalDelegate(nullptr); }

    // Redraws at once when the feed queued a refresh, so state that changes with a redraw, such as
    // the caret's position, is current without waiting for the timer.
    void feed(std::string_view bytes)
    {
        view->feed(bytes);
        flushRefresh(*view);
    }
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QCoreApplication::sendEvent(view.get(), &press);
    }
    // A modifier key's own press comes with the modifiers before it, its release with them
    // (Qt turns both into the state after the event).
    void keyUp(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent release(QEvent::KeyRelease, key, mods, QString());
        QCoreApplication::sendEvent(view.get(), &release);
    }
    // The centre of a cell, in the view's coordinates.
    QPointF at(int col, int row) const
    {
        const QSizeF cell = view->cellDimension();
        return {cell.width() * (col + 0.5), cell.height() * (row + 0.5)};
    }
    // Qt separates the button that caused an event from the buttons held after it. A press
    // therefore has the left button in both, a release has it only in the first, and a drag only
    // in the second.
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent event(type, pos, view->mapToGlobal(pos), button, buttons, mods);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    void press(QPointF pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, mods);
    }
    void release(QPointF pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, mods);
    }
    void drag(QPointF pos) { mouse(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
    void hover(QPointF pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, mods);
    }
    // Sends plain press and release pairs and no MouseButtonDblClick, because events sent directly
    // to a widget skip the step where Qt makes double clicks. The view has to count the clicks
    // from these pairs itself.
    void click(QPointF pos, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            press(pos);
            release(pos);
        }
    }
    // Only the angle delta is filled in and the pixel delta stays null, as with an ordinary
    // notched wheel. A positive angle scrolls towards older lines.
    void wheel(int angle)
    {
        const QPointF pos = at(1, 1);
        QWheelEvent event(pos, view->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    // Hands over the writes and empties the record, so each check sees only what was sent since
    // the previous call.
    std::vector<std::string> takeSent() { return std::exchange(host.sent, {}); }
    term::Buffer& buffer() { return view->getTerminal().buffer(); }
    SelectionService& selection() { return view->selection(); }

    // Declared before the view so that it is destroyed after it; members go in reverse order.
    LinkRecordingDelegate host;
    std::unique_ptr<ProbedTerminalView> view;
};

// 50 numbered lines: a scroll-back of 45 lines above a 5-row screen.
void fillScrollback(ViewFixture& f)
{
    for (int i = 0; i < 50; ++i)
        f.feed(std::to_string(i) + "\r\n");
}

} // namespace

// ---- keys

TEST(TerminalViewKeys, KeysReachTheHostAsOneWriteEach)
{
    // One key press: the bytes fed first to set a mode, the key with its modifiers and text, and
    // the exact writes expected. The writes are a list because their split matters: Alt+x must
    // arrive as ESC and x together, not as two writes.
    struct Case {
        const char* name;
        const char* setup;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        std::vector<std::string> sent;
    };
    // The two Ctrl+C rows differ only in the text the platform attaches to the event, and both
    // must give byte 3. The Page Up rows show that the screen decides: the alternate screen passes
    // the key to the program, the normal one keeps it for scrolling.
    const std::vector<Case> cases = {
        {"Return", "", Qt::Key_Return, Qt::NoModifier, "\r", {"\r"}},
        {"Up, normal cursor keys", "\x1b[?1l", Qt::Key_Up, Qt::NoModifier, "", {"\x1b[A"}},
        {"Up, application cursor keys", "\x1b[?1h", Qt::Key_Up, Qt::NoModifier, "", {"\x1bOA"}},
        {"Home, application cursor keys", "\x1b[?1h", Qt::Key_Home, Qt::NoModifier, "", {"\x1bOH"}},
        {"Tab stays in the terminal", "", Qt::Key_Tab, Qt::NoModifier, "\t", {"\t"}},
        {"Backtab stays in the terminal", "", Qt::Key_Backtab, Qt::ShiftModifier, "", {"\x1b[Z"}},
        {"Ctrl+C, xcb's text", "", Qt::Key_C, Qt::ControlModifier, "\x03", {"\x03"}},
        {"Ctrl+C, offscreen's text", "", Qt::Key_C, Qt::ControlModifier, "c", {"\x03"}},
        {"Alt+x as one write", "", Qt::Key_X, Qt::AltModifier, "x", {"\x1bx"}},
        {"Alt+Page Up", "", Qt::Key_PageUp, Qt::AltModifier, "", {"\x1b\x1b[5~"}},
        {"UTF-8 text", "", Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"), {"\xc3\xa9"}},
        {"Page Up on the alternate screen", "\x1b[?1049h", Qt::Key_PageUp, Qt::NoModifier, "", {"\x1b[5~"}},
        {"Page Down on the alternate screen", "\x1b[?1049h", Qt::Key_PageDown, Qt::NoModifier, "", {"\x1b[6~"}},
        {"Page Up on the normal screen", "", Qt::Key_PageUp, Qt::NoModifier, "", {}},
        {"a modifier alone", "", Qt::Key_Shift, Qt::ShiftModifier, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, since a mode such as application cursor keys would otherwise
        // carry over into the next row.
        ViewFixture f;
        f.feed(c.setup);
        // Drops anything the terminal answered during set-up, so only the key's own bytes are
        // compared.
        f.takeSent();
        f.key(c.key, c.mods, c.text);
        EXPECT_EQ(f.takeSent(), c.sent);
    }
}

// The setting is read at each key press: the same view sends DEL (7f) before the flag changes and
// Ctrl+H (08) after it.
TEST(TerminalViewKeys, BackspaceFollowsTheSetting)
{
    ViewFixture f;
    f.key(Qt::Key_Backspace, Qt::NoModifier, "\b");
    f.view->backspaceSendsControlH = true;
    f.key(Qt::Key_Backspace, Qt::NoModifier, "\b");
    EXPECT_EQ(f.takeSent(), (std::vector<std::string>{"\x7f", "\x08"}));
}

TEST(TerminalViewKeys, PageKeysScrollTheNormalScreen)
{
    ViewFixture f;
    fillScrollback(f);
    // A page is the 5 rows of the screen. From the bottom the view goes to bottom - 5, then bottom
    // - 10, and Page Down brings it back to bottom - 5.
    const int bottom = f.buffer().yBase;
    f.key(Qt::Key_PageUp);
    EXPECT_EQ(f.buffer().yDisp, bottom - 5);
    f.key(Qt::Key_PageUp);
    f.key(Qt::Key_PageDown);
    EXPECT_EQ(f.buffer().yDisp, bottom - 5);
    EXPECT_TRUE(f.takeSent().empty());
}

TEST(TerminalViewKeys, AKeyWhileScrolledBackRevealsTheCursorRowFirst)
{
    ViewFixture f;
    fillScrollback(f);
    f.view->scrollUp(20);
    // Guards the check below: if scrolling back had not moved the view, finding it at the bottom
    // after the key would prove nothing.
    ASSERT_NE(f.buffer().yDisp, f.buffer().yBase);
    f.key(Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(f.buffer().yDisp, f.buffer().yBase);
    EXPECT_EQ(f.takeSent(), std::vector<std::string>{"a"});
    // Even a key that sends nothing brings the cursor back.
    f.view->scrollUp(20);
    f.key(Qt::Key_2, Qt::ControlModifier, "2");
    EXPECT_EQ(f.buffer().yDisp, f.buffer().yBase);
}

TEST(TerminalViewKeys, KeysEndTheSelectionButModifiersAndCopyKeepIt)
{
    ViewFixture f;
    f.feed("hello");
    f.selection().selectAll();
    // A modifier pressed alone must keep the selection, or holding Ctrl+Shift to copy would end it
    // before the C arrives.
    f.key(Qt::Key_Shift);
    f.keyUp(Qt::Key_Shift, Qt::ShiftModifier);
    f.key(Qt::Key_Control);
    f.keyUp(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(f.selection().active());
    // The event's text is the interrupt byte, yet the shortcut has to win: the text is copied, the
    // selection stays and nothing is sent.
    f.key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "\x03");
    EXPECT_TRUE(f.selection().active());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello");
    EXPECT_TRUE(f.takeSent().empty());
    // A key that sends nothing still ends it.
    f.key(Qt::Key_2, Qt::ControlModifier, "2");
    EXPECT_FALSE(f.selection().active());
}

TEST(TerminalViewKeys, UnboundKeysAreLoggedAndSendNothing)
{
    std::vector<QString> lines;
    // The sink is in place before the view exists, so the exact comparison below also requires
    // that creating the view logs nothing.
    const LogSink previous = setLogSink([&lines](const QString& line) { lines.push_back(line); });
    ViewFixture f;
    f.key(Qt::Key_F13);
    // Restored before the checks, and before the captured vector goes out of scope, because the
    // sink holds a reference to it.
    setLogSink(previous);
    EXPECT_TRUE(f.takeSent().empty());
    EXPECT_EQ(lines, std::vector<QString>{"Unhandle selector noop:"});
}

// Text still being composed must not reach the host; only the commit does, as one UTF-8 write of
// two three-byte characters. The input method asks for the caret rectangle to place its window, so
// that must match the caret widget's geometry.
TEST(TerminalViewKeys, InputMethodCommitsAreTypedAndTheCaretPlacesTheirWindow)
{
    ViewFixture f;
    f.feed("abc");
    QInputMethodEvent composing(QString::fromUtf8("に"), {});
    QCoreApplication::sendEvent(f.view.get(), &composing);
    EXPECT_TRUE(f.takeSent().empty());
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("日本"));
    QCoreApplication::sendEvent(f.view.get(), &commit);
    EXPECT_EQ(f.takeSent(), std::vector<std::string>{"\xe6\x97\xa5\xe6\x9c\xac"});
    const QRect caret = f.view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QSizeF cell = f.view->cellDimension();
    // Still column 3, just after "abc": the committed text goes to the host, and nothing echoes it
    // back into the terminal here.
    EXPECT_EQ(caret.topLeft(), QPoint(int(std::lround(cell.width() * 3)), 0));
    EXPECT_EQ(caret, f.view->caretView()->geometry());
    EXPECT_TRUE(f.view->inputMethodQuery(Qt::ImEnabled).toBool());
}

// The range is a start offset and a length, with rows laid end to end. On 80 columns, column 2 of
// row 1 is 1 * 80 + 2 = 82, and the length is 5 - 2 = 3. Swapping start and end gives the same
// pair, and no active selection gives no range.
TEST(TerminalViewKeys, SelectedRangeIsLinear)
{
    ViewFixture f(80, 5);
    EXPECT_FALSE(f.view->selectedRange());
    f.selection().setStart({2, 1});
    f.selection().setEnd({5, 1});
    f.selection().setActive(true);
    EXPECT_EQ(f.view->selectedRange(), (std::pair<qsizetype, qsizetype>{82, 3}));
    f.selection().setStart({5, 1});
    f.selection().setEnd({2, 1});
    EXPECT_EQ(f.view->selectedRange(), (std::pair<qsizetype, qsizetype>{82, 3}));
}

// ---- mouse

TEST(TerminalViewMouse, ReportsByModeAndOtherwiseSelects)
{
    struct Case {
        const char* name;
        const char* modes;
        // When false, a mode the program has switched on is ignored: nothing is reported and the
        // drag selects as usual.
        bool allow;
        std::vector<std::string> sent; // press at (1,0), drag to (3,0), release at (3,0), hover at (4,1)
        bool selects;
    };
    // The older form sends three characters after ESC [ M, each offset by 32: button, then column
    // and row counted from 1. A press at (1,0) is 0, 2, 1, so space, quote, exclamation mark; a
    // release uses button 3, the hash sign. With 1006 the numbers are decimal, a lower-case m
    // marks the release, 32 is added for motion, and motion without a button is 32 + 3 = 35.
    const std::vector<Case> cases = {
        {"off", "", true, {}, true},
        {"9: the press only", "\x1b[?9h", true, {"\x1b[M \"!"}, false},
        {"1000: press and release", "\x1b[?1000h", true, {"\x1b[M \"!", "\x1b[M#$!"}, false},
        {"1002: and the drag",
         "\x1b[?1002h\x1b[?1006h",
         true,
         {"\x1b[<0;2;1M", "\x1b[<32;4;1M", "\x1b[<0;4;1m"},
         false},
        {"1003: and the motion",
         "\x1b[?1003h\x1b[?1006h",
         true,
         {"\x1b[<0;2;1M", "\x1b[<32;4;1M", "\x1b[<0;4;1m", "\x1b[<35;5;2M"},
         false},
        {"1003, reports not allowed", "\x1b[?1003h", false, {}, true},
        {"1000, reports not allowed", "\x1b[?1000h", false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f;
        f.feed("abcdef");
        f.view->allowMouseReporting = c.allow;
        f.feed(c.modes);
        f.takeSent();
        f.press(f.at(1, 0));
        f.drag(f.at(2, 0));
        f.drag(f.at(3, 0));
        f.release(f.at(3, 0));
        f.hover(f.at(4, 1));
        // With 1002 or 1003 this holds the press, then the drags to columns 2 and 3, then the
        // release. The drag to column 2 is reported as column 3, counted from 1, and is removed
        // below. With mode 1000 the second entry is the release in the older form, so it does not
        // match.
        std::vector<std::string> sent = f.takeSent();
        // The drag sends one report per move; only the last one is in the table.
        if (sent.size() > 1 && sent[1].find(";3;1M") != std::string::npos)
            sent.erase(sent.begin() + 1);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(f.selection().active(), c.selects);
        if (c.selects)
            EXPECT_EQ(f.selection().selectedText(), "bc"); // from the press's cell to the last drag's
    }
}

TEST(TerminalViewMouse, DragsSelectEitherWayAndClicksCount)
{
    ViewFixture f;
    f.feed("ab.cd ef (a (b) c)");
    // In this row the dot is at column 2 and the e at column 6. The left end is included and the
    // right end is not, so dragging from 2 to 6 gives columns 2 to 5, and dragging back from 6 to
    // 2 gives the same text.
    f.press(f.at(2, 0));
    f.drag(f.at(2, 0));
    f.drag(f.at(6, 0));
    f.release(f.at(6, 0));
    EXPECT_EQ(f.selection().selectedText(), ".cd ");
    f.click(f.at(3, 0)); // a single click ends it
    EXPECT_FALSE(f.selection().active());
    f.press(f.at(6, 0));
    f.drag(f.at(6, 0));
    f.drag(f.at(2, 0));
    EXPECT_EQ(f.selection().selectedText(), ".cd ");
    f.release(f.at(2, 0));

    f.click(f.at(15, 0), 3); // a new place: the count starts afresh at 1
    EXPECT_EQ(f.selection().selectedText(), "ab.cd ef (a (b) c)");
    // A fresh view, so earlier clicks cannot add to the click count.
    ViewFixture g;
    g.feed("ab.cd ef (a (b) c)");
    // A double click takes the whole word, and the dot belongs to it; the space at column 5 ends
    // it.
    g.click(g.at(1, 0), 2);
    EXPECT_EQ(g.selection().selectedText(), "ab.cd");
    ViewFixture h;
    h.feed("ab.cd ef (a (b) c)");
    // Column 9 is the outer opening bracket. The selection runs to its partner at column 17 and
    // counts the inner pair on the way, rather than stopping at the first closing bracket.
    h.click(h.at(9, 0), 2);
    EXPECT_EQ(h.selection().selectedText(), "(a (b) c)");
    // Shift-click extends.
    h.click(h.at(9, 0));
    h.press(h.at(0, 0));
    h.drag(h.at(0, 0));
    h.drag(h.at(2, 0));
    h.release(h.at(2, 0));
    // The drag left "ab" selected, columns 0 and 1. Shift keeps that start and moves the end to
    // column 5, which is itself excluded.
    h.press(h.at(5, 0), Qt::ShiftModifier);
    h.release(h.at(5, 0), Qt::ShiftModifier);
    EXPECT_EQ(h.selection().selectedText(), "ab.cd");
}

TEST(TerminalViewMouse, AQuickDragIsAnchoredWhereTheButtonWentDown)
{
    ViewFixture f(30, 5);
    f.feed("0123456789abcdefghijklmnopqrst");
    // The first motion event arrives 18 cells from the press.
    f.press(f.at(2, 0));
    EXPECT_FALSE(f.selection().active()) << "a press alone selects nothing";
    // Columns 2 to 19 are selected, 18 characters. Anchoring at the first motion event instead of
    // the press would lose all of them.
    f.drag(f.at(20, 0));
    EXPECT_TRUE(f.selection().active());
    EXPECT_EQ(f.selection().selectedText(), "23456789abcdefghij");
    f.release(f.at(20, 0));

    // Output that scrolls the screen between the press and the drag: the anchor stays on the
    // pressed character, not on the screen cell.
    f.click(f.at(5, 0));
    EXPECT_FALSE(f.selection().active());
    f.feed("\r\nline one\r\nline two");
    f.press(f.at(5, 1));
    // These three lines need one row more than the screen has, so everything moves up by one.
    // "line one" was on row 1 when pressed and is now on row 0; an anchor tied to the screen cell
    // would start the selection in "line two".
    f.feed("\r\nline three\r\nline four\r\nline five");
    f.drag(f.at(8, 4));
    EXPECT_EQ(f.selection().selectedText(), "one\nline two\nline three\nline four\nline fiv");
    f.release(f.at(8, 4));
}

// Points outside the grid still map to a cell. Columns clamp to 0 and 19 and rows below the screen
// to 4. Above the screen, half a row keeps column 7, while one and a half rows gives the top-left
// cell.
TEST(TerminalViewMouse, HitTestClampsIntoTheScreen)
{
    ViewFixture f(20, 5);
    const QSizeF cell = f.view->cellDimension();
    EXPECT_EQ(f.view->calculateMouseHit({cell.width() * 7.5, -cell.height() * 1.5}), (term::Position{0, 0}));
    EXPECT_EQ(f.view->calculateMouseHit({cell.width() * 7.5, -cell.height() * 0.5}), (term::Position{7, 0}));
    EXPECT_EQ(f.view->calculateMouseHit({cell.width() * 7.5, cell.height() * 40}), (term::Position{7, 4}));
    EXPECT_EQ(f.view->calculateMouseHit({-cell.width() * 3, cell.height() * 2.5}), (term::Position{0, 2}));
    EXPECT_EQ(f.view->calculateMouseHit({cell.width() * 300, cell.height() * 2.5}), (term::Position{19, 2}));
}

TEST(TerminalViewMouse, TheWheelScrollsByItsVelocityAndIsNeverReported)
{
    struct Case {
        int rows;
        int angle; // 120 units a notch
        int lines;
    };
    // The speed grows in steps, not in proportion: one notch moves 1 line, two move 3, and 948
    // units (7.9 notches) move 10. Twelve notches move a whole screen but at least 20 lines, so 24
    // on 24 rows and 20 on 10 rows.
    const std::vector<Case> cases = {
        {24, 60, 1}, {24, 120, 1}, {24, 240, 3}, {24, 948, 10}, {24, 1440, 24}, {10, 1440, 20}, {24, -240, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.angle));
        ViewFixture f(20, c.rows);
        // Motion reporting is switched on so that a wheel event passed to the program would show
        // up in the sent bytes.
        f.feed("\x1b[?1003h\x1b[?1006h");
        for (int i = 0; i < 100; ++i)
            f.feed(std::to_string(i) + "\r\n");
        // Leaves room both ways. With 24 rows the 100 line feeds put the bottom at 77, so the view
        // stands at 27 and even the 24-line move meets no end.
        f.view->scrollUp(50);
        f.takeSent();
        const int before = f.buffer().yDisp;
        f.wheel(c.angle);
        EXPECT_EQ(before - f.buffer().yDisp, c.lines);
        EXPECT_TRUE(f.takeSent().empty());
        EXPECT_EQ(f.view->calcScrollingVelocity(-12), -std::max(c.rows, 20));
    }
}

TEST(TerminalViewMouse, LinkPayloads)
{
    struct Case {
        QString payload;
        std::optional<QString> link;
        QMap<QString, QString> params;
    };
    // The first semicolon separates the parameters from the link, and a further one ends the link.
    // Parameters are split at colons, and only those with a name and exactly one equals sign are
    // kept: from id=1, junk, =2 and a=b=c just the id remains. Without a semicolon there is no
    // result.
    const std::vector<Case> cases = {
        {"id=7:name=x;https://example.org/a", "https://example.org/a", {{"id", "7"}, {"name", "x"}}},
        {";https://example.org", "https://example.org", {}},
        {"id=1:junk:=2:a=b=c;http://x/;y", "http://x/", {{"id", "1"}}},
        {"no link here", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.toStdString());
        const auto got = TerminalView::urlAndParamsFrom(c.payload);
        // An assertion, because the link expected below is dereferenced whenever a result came
        // back.
        ASSERT_EQ(got.has_value(), c.link.has_value());
        if (got) {
            EXPECT_EQ(got->link, *c.link);
            EXPECT_EQ(got->params, c.params);
        }
    }
}

TEST(TerminalViewMouse, CtrlPreviewsAndOpensLinks)
{
    ViewFixture f;
    // The link covers "here", columns 3 to 6. The text ends at column 10, so column 12 is off the
    // link.
    f.feed("go \x1b]8;id=7;https://example.org/x\x1b\\here\x1b]8;;\x1b\\ now");
    // A plain click on the link opens nothing.
    f.click(f.at(4, 0));
    EXPECT_TRUE(f.host.links.empty());

    f.key(Qt::Key_Control);
    EXPECT_TRUE(f.view->commandActive());
    f.hover(f.at(5, 0), Qt::ControlModifier);
    ASSERT_NE(f.view->urlPreview(), nullptr);
    EXPECT_EQ(f.view->urlPreview()->text(), "https://example.org/x");
    EXPECT_EQ(f.view->urlPreview()->geometry().bottom(), f.view->height() - 1);
    // Off the link the last preview stays.
    f.hover(f.at(12, 0), Qt::ControlModifier);
    EXPECT_NE(f.view->urlPreview(), nullptr);

    f.press(f.at(5, 0), Qt::ControlModifier);
    f.release(f.at(5, 0), Qt::ControlModifier);
    ASSERT_EQ(f.host.links.size(), 1u);
    EXPECT_EQ(f.host.links[0].link, "https://example.org/x");
    EXPECT_EQ(f.host.links[0].params.value("id"), "7");
    // Ctrl-click on plain text opens nothing.
    f.press(f.at(12, 0), Qt::ControlModifier);
    f.release(f.at(12, 0), Qt::ControlModifier);
    EXPECT_EQ(f.host.links.size(), 1u);

    // Letting go of Ctrl ends both the link mode and the preview, which until then stayed even
    // with the pointer off the link.
    f.keyUp(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(f.view->commandActive());
    EXPECT_EQ(f.view->urlPreview(), nullptr);
}

TEST(TerminalViewMouse, LeavingTheViewEndsThePreview)
{
    ViewFixture f;
    f.feed("\x1b]8;;https://example.org\x1b\\link\x1b]8;;\x1b\\");
    f.key(Qt::Key_Control);
    f.hover(f.at(1, 0), Qt::ControlModifier);
    ASSERT_NE(f.view->urlPreview(), nullptr);
    // Ctrl is still down here. Its release may go to another window once the pointer has left, so
    // leaving has to end the link mode by itself.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(f.view.get(), &leave);
    EXPECT_EQ(f.view->urlPreview(), nullptr);
    EXPECT_FALSE(f.view->commandActive());
}

// ---- selection and the terminal's events

TEST(TerminalViewSelection, ALineFeedEndsTheSelection)
{
    ViewFixture f;
    f.feed("one");
    f.view->selectAll();
    EXPECT_TRUE(f.view->selectionSpan().has_value());
    // A bare line feed is enough. Both the selection and the marks drawn for it must go, or a
    // highlight would remain over text that is no longer selected.
    f.feed("\n");
    EXPECT_FALSE(f.selection().active());
    EXPECT_FALSE(f.view->selectionSpan().has_value());
}

TEST(TerminalViewSelection, TheDrawnMarksFollowTheSelection)
{
    ViewFixture f;
    f.feed("one two");
    // Column 5 is inside "two", which fills columns 4 to 6; the end mark is 7, one past the last
    // character.
    f.selection().selectAtDoubleClick(5, 0, f.buffer());
    ASSERT_TRUE(f.view->selectionSpan().has_value());
    EXPECT_EQ(f.view->selectionSpan()->start, (term::Position{4, 0}));
    EXPECT_EQ(f.view->selectionSpan()->end, (term::Position{7, 0}));
    // A resize of the shown view ends it.
    f.view->show();
    f.view->setFrame(QRect(0, 0, 300, 200));
    EXPECT_FALSE(f.selection().active());
}

// ---- clipboard

TEST(TerminalViewClipboard, CopyIsOfferedOnlyWhileTheSelectionIsActive)
{
    ViewFixture f;
    f.feed("copy me");
    EXPECT_FALSE(f.view->copyAction()->isEnabled());
    EXPECT_TRUE(f.view->pasteAction()->isEnabled());
    EXPECT_TRUE(f.view->selectAllAction()->isEnabled());
    f.view->selectAllAction()->trigger();
    EXPECT_TRUE(f.view->copyAction()->isEnabled());
    // Emptied first, so the text found afterwards can only come from this copy.
    QGuiApplication::clipboard()->clear();
    f.view->copyAction()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "copy me");
    f.key(Qt::Key_X, Qt::NoModifier, "x");
    EXPECT_FALSE(f.view->copyAction()->isEnabled());
}

TEST(TerminalViewClipboard, TheCopyKeyCopiesOnlyAnActiveSelection)
{
    const auto copyKey = [](ViewFixture& f) { f.key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "\x03"); };
    struct Case {
        const char* name;
        // Brings the view into the state under test before the clipboard is given its marker.
        std::function<void(ViewFixture&)> before;
        QString clipboard;
    };
    const QString marker = QStringLiteral("marker");
    const std::vector<Case> cases = {
        {"no selection", [](ViewFixture&) {}, marker},
        {"ended by a key",
         [](ViewFixture& f) {
             f.selection().selectAll();
             f.key(Qt::Key_X, Qt::NoModifier, "x");
         },
         marker},
        {"ended by a line feed",
         [](ViewFixture& f) {
             f.selection().selectAll();
             f.feed("\n");
         },
         marker},
        {"shown", [](ViewFixture& f) { f.selection().selectAll(); }, QStringLiteral("copy me")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f;
        f.feed("copy me");
        c.before(f);
        // Set after the preparation, so a marker still there at the end shows that the copy key
        // itself wrote nothing.
        QGuiApplication::clipboard()->setText(marker);
        copyKey(f);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
        // The copy key never reaches the program.
        for (const std::string& sent : f.takeSent())
            EXPECT_EQ(sent, "x");
    }
}

// The writes are compared only at the end, in order, so each paste must be exactly one write,
// markers included. Menu paste, Ctrl+Shift+V and Shift+Insert all lead to the same result.
TEST(TerminalViewClipboard, PasteSendsTheTextAndBracketsItWhenTheHostAsks)
{
    ViewFixture f;
    QGuiApplication::clipboard()->setText("ls\n");
    f.view->paste();
    f.feed("\x1b[?2004h");
    f.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, "\x16");
    // The clipboard text contains the end-of-paste marker itself. It is taken out, leaving "ab"
    // between the real markers; otherwise the program would see the paste end after the "a" and
    // take the "b" as typed.
    QGuiApplication::clipboard()->setText("a\x1b[201~b");
    f.key(Qt::Key_Insert, Qt::ShiftModifier);
    f.feed("\x1b[?2004l");
    QGuiApplication::clipboard()->clear();
    f.view->paste();
    EXPECT_EQ(f.takeSent(), (std::vector<std::string>{"ls\n", "\x1b[200~ls\n\x1b[201~", "\x1b[200~ab\x1b[201~", ""}));
}

} // namespace kolvo::test
