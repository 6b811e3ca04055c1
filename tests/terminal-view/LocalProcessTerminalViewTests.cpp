// A local shell in a terminal view, on a real pseudo-terminal: typing, resizing, titles, the
// child's end, links to this machine's files, and nothing left behind when the view goes.
#include "LineFeedCases.h"
#include "TerminalViewFixture.h"
#include "TmuxPanes.h"
#include "platform/UrlOpener.h"
#include "support/Spin.h"
#include "terminal-view/LocalProcessTerminalView.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace kolvo::test {
namespace {

// TerminalView itself can be built from a rectangle and a font, so inheriting its constructors
// here would trip this check at compile time.
static_assert(!std::is_constructible_v<LocalProcessTerminalView, QRect, std::optional<QFont>>,
              "a local-process view is never built with a font");

// Keeps each callback's arguments in arrival order, so a test can check the latest value as well
// as how many calls came.
class Observer : public LocalProcessTerminalViewDelegate {
public:
    std::vector<std::pair<int, int>> sizes;
    std::vector<QString> titles;
    std::vector<std::optional<int>> exits;
    void sizeChanged(LocalProcessTerminalView&, int cols, int rows) override { sizes.emplace_back(cols, rows); }
    void setTerminalTitle(LocalProcessTerminalView&, const QString& title) override { titles.push_back(title); }
    void processTerminated(LocalProcessTerminalView&, std::optional<int> code) override { exits.push_back(code); }
};

// The fixed prompt is what the tests wait for before typing, and the UTF-8 locale matches the
// non-ASCII text that one of them echoes.
const QStringList kEnv{"LANG=C.UTF-8", "PATH=/usr/bin:/bin", "TERM=xterm-256color", "PS1=$ ", "ENV="};

// Listing the directory opens a descriptor of its own, which is counted on each call and so
// cancels out when two results are compared. QDir::System is needed because entries for sockets
// and pipes are links to no real path.
int openDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// Walks all the lines the buffer holds, not just the visible rows, and ends each with a line feed.
// A search for "\nhi\n" therefore matches only a row that reads exactly "hi", and never the
// buffer's first row, which has no line feed before it.
std::string screenText(TerminalView& view)
{
    term::Terminal& t = view.getTerminal();
    std::string out;
    term::Buffer& b = t.buffer();
    for (int r = 0; r < b.lines.count(); ++r)
        out += term::toUtf8(b.lines[r]->translateToString(t.graphemeTable, true)) + "\n";
    return out;
}

// Delivers key presses synchronously, without releases or modifiers. It goes by UTF-16 unit, so a
// character outside the basic plane would arrive as two events.
void type(QWidget& view, const QString& text)
{
    for (const QChar c : text) {
        // Qt's letter key codes are the upper-case ones: 'a' gives 0x41, Qt::Key_A, while the
        // event's text keeps the small letter. Return carries "\r", as the Enter key does.
        const int key = c == '\n' ? int(Qt::Key_Return) : c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, c == '\n' ? QString("\r") : QString(c));
        QCoreApplication::sendEvent(&view, &press);
    }
}

struct ShellFixture {
    ShellFixture() : view(std::make_unique<LocalProcessTerminalView>(QRect(0, 0, 640, 400)))
    {
        view->setProcessDelegate(&observer);
    }
    bool start() { return view->startProcess("/bin/sh", {}, kEnv).ok(); }
    // Finds old text and the echo of a typed command too, so callers must pick text that only the
    // awaited output can contain.
    bool waitFor(const std::string& text)
    {
        return spinUntil([&] { return screenText(*view).find(text) != std::string::npos; });
    }

    // Declared before the view so that it is destroyed after it: the view holds this delegate
    // while it shuts down.
    Observer observer;
    std::unique_ptr<LocalProcessTerminalView> view;
};

} // namespace

TEST(LocalProcessTerminalView, TypedCommandsRunInTheShell)
{
    ShellFixture f;
    // Before the start, typing sends nothing and fails nothing.
    type(*f.view, "x");
    EXPECT_EQ(f.view->process().sendCount(), 0);
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.waitFor("$ "));
    // The doubled backslashes leave the escapes to the shell's printf, so the echoed command holds
    // no real escape and only the output can set the title.
    type(*f.view, "echo hi; printf '\\033]2;my title\\007'\n");
    ASSERT_TRUE(f.waitFor("\nhi\n")) << screenText(*f.view);
    ASSERT_TRUE(spinUntil([&] { return !f.observer.titles.empty(); }));
    EXPECT_EQ(f.observer.titles.back(), "my title");
    // UTF-8 goes through both ways.
    type(*f.view, QString::fromUtf8("echo ü中\n"));
    EXPECT_TRUE(f.waitFor("\nü中\n")) << screenText(*f.view);
}

TEST(LocalProcessTerminalView, ALineFeedOnlyMovesDownUnlessThePtyOrTheProgramAddsTheReturn)
{
    ShellFixture f;
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.waitFor("$ "));
    const std::vector<LineFeedCase> cases = lineFeedCases();
    // The index doubles as the marker in the printed text, so output left on the screen by earlier
    // cases cannot satisfy a later one.
    for (int n = 0; n < int(cases.size()); ++n) {
        SCOPED_TRACE(cases[size_t(n)].name);
        f.view->send(cases[size_t(n)].command);
        const auto screen = [&] { return QString::fromStdString(screenText(*f.view)); };
        ASSERT_TRUE(spinUntil([&] { return lineFeedCaseDone(screen(), n); })) << screenText(*f.view);
        // Case 1 prints "abc" and a bare line feed, so "def1" starts at column 3; in case 0 the
        // pty adds the return and it starts at 0. If the text is not found the result is empty,
        // which equals no column and fails.
        EXPECT_EQ(secondLineColumn(screen(), n), cases[size_t(n)].column) << screenText(*f.view);
    }
}

TEST(LocalProcessTerminalView, EverySetUpAndResetKeepsLineFeedModeOff)
{
    LocalProcessTerminalView view(QRect(0, 0, 640, 400));
    term::Terminal& terminal = view.getTerminal();
    EXPECT_FALSE(terminal.lineFeedMode());
    // The last three steps switch LNM on first, so they pass only if the reset or column switch
    // turns it off again. RIS is spelled with an octal escape because in "\x1bc" the c would be
    // read as another hex digit.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"set-up", [&] { view.setupOptions(); }},
        {"grid resize", [&] { view.resizeGrid(100, 30); }},
        {"font change", [&] { view.setTerminalFont(testFont()); }},
        {"RIS after LNM", [&] { view.feed(std::string_view("\x1b[20h\033c")); }},
        {"DECSTR after LNM", [&] { view.feed(std::string_view("\x1b[20h\x1b[!p")); }},
        {"column switch", [&] { view.feed(std::string_view("\x1b[20h\x1b[?3h")); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        EXPECT_FALSE(terminal.lineFeedMode());
    }
    // The program's LNM still holds until a reset.
    view.feed(std::string_view("\x1b[20h"));
    EXPECT_TRUE(terminal.lineFeedMode());
    // A view of its own, with no pseudo-terminal behind it, keeps the library's default.
    TerminalView plain(QRect(0, 0, 640, 400), testFont());
    // With the mode on, a bare line feed also returns to column 0.
    EXPECT_TRUE(plain.getTerminal().lineFeedMode());
}

TEST(LocalProcessTerminalView, TmuxPanesKeepTheirBorderOnEveryRow)
{
    const std::optional<std::string> panes = tmuxPanes();
    ASSERT_TRUE(panes);
    // Straight into the terminal: no pseudo-terminal, so no output processing.
    LocalProcessTerminalView view(QRect(0, 0, 640, 400));
    // The grid must have the size the panes were laid out for before they are fed, or rows would
    // wrap and borders move.
    view.resizeGrid(kTmuxCols, kTmuxRows);
    view.feed(std::string_view(*panes));
    EXPECT_EQ(rowsWithoutBorder(view.getTerminal()), std::vector<int>{}) << screenText(view);
}

TEST(LocalProcessTerminalView, AResizeReachesTheChild)
{
    ShellFixture f;
    // Before the start nothing is told.
    f.view->setFrame(QRect(0, 0, 600, 300));
    EXPECT_TRUE(f.observer.sizes.empty());
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.waitFor("$ "));
    f.view->setFrame(QRect(0, 0, 500, 250));
    const term::Terminal& t = f.view->getTerminal();
    // Nothing spins the event loop after setFrame, so the observer must have been told before that
    // call returned.
    ASSERT_FALSE(f.observer.sizes.empty());
    EXPECT_EQ(f.observer.sizes.back(), std::make_pair(t.cols, t.rows));
    const winsize size = f.view->getWindowSize();
    EXPECT_EQ(size.ws_col, t.cols);
    EXPECT_EQ(size.ws_row, t.rows);
    // The pixel fields carry the frame's size, not columns times cell width.
    EXPECT_EQ(size.ws_xpixel, 500);
    EXPECT_EQ(size.ws_ypixel, 250);
    type(*f.view, "stty size\n");
    // stty prints rows before columns, the reverse of the order sizeChanged uses.
    const std::string expected = "\n" + std::to_string(t.rows) + " " + std::to_string(t.cols) + "\n";
    EXPECT_TRUE(f.waitFor(expected)) << screenText(*f.view);
}

TEST(LocalProcessTerminalView, TheExitReachesTheObserverOnceAndTheScreenStays)
{
    ShellFixture f;
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.waitFor("$ "));
    type(*f.view, "echo bye; exit 3\n");
    ASSERT_TRUE(spinUntil([&] { return !f.observer.exits.empty(); }));
    // A predicate that never holds just runs the event loop for 200 ms, giving a second exit
    // report time to show up.
    spinUntil([] { return false; }, 200);
    ASSERT_EQ(f.observer.exits.size(), 1u);
    // This is the decoded exit code; the raw wait status for exit 3 would be 768.
    EXPECT_EQ(f.observer.exits[0], 3);
    EXPECT_NE(screenText(*f.view).find("\nbye\n"), std::string::npos);
    // Keys after the end are dropped; a resize tells nobody.
    const qint64 sends = f.view->process().sendCount();
    const size_t sizes = f.observer.sizes.size();
    type(*f.view, "ls\n");
    f.view->setFrame(QRect(0, 0, 300, 200));
    EXPECT_EQ(f.view->process().sendCount(), sends);
    EXPECT_EQ(f.observer.sizes.size(), sizes);
    // The same view starts a new child on the same screen.
    ASSERT_TRUE(f.start());
    // Typed before the new shell's prompt, maybe: the output is told from the echo by its value.
    type(*f.view, "echo $((40+2))\n");
    EXPECT_TRUE(f.waitFor("42\n")) << screenText(*f.view);
}

TEST(LocalProcessTerminalView, DestroyingTheViewLeavesNoChildAndNoDescriptor)
{
    // Counted before the fixture exists, so whatever the view and its pty open has to be closed
    // again by the end.
    const int before = openDescriptors();
    pid_t pid = 0;
    {
        ShellFixture f;
        ASSERT_TRUE(f.start());
        pid = f.view->process().shellPid();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(f.waitFor("$ "));
        // A child of the shell that would outlive a careless end.
        type(*f.view, "sleep 30\n");
        spinUntil([] { return false; }, 100);
        EXPECT_TRUE(QFileInfo::exists(QString("/proc/%1").arg(pid)));
    }
    // A zombie keeps its /proc entry until it is waited for. With no event loop running since the
    // scope closed, the destructor itself must have reaped the shell.
    EXPECT_FALSE(QFileInfo::exists(QString("/proc/%1").arg(pid))) << "the shell is reaped, not left a zombie";
    EXPECT_EQ(openDescriptors(), before);
}

TEST(LocalProcessTerminalView, LinksToThisMachinesFilesOpenOthersFollowTheWebRule)
{
    std::vector<QUrl> files;
    std::vector<QUrl> web;
    const auto previousFiles = LocalProcessTerminalView::replaceFileOpener([&](const QUrl& url) {
        files.push_back(url);
        return true;
    });
    const auto previousWeb = UrlOpener::replace([&](const QUrl& url) {
        web.push_back(url);
        return true;
    });
    LocalProcessTerminalView view(QRect(0, 0, 640, 400));
    // An empty host and localhost both mean this machine. The file link to another host, the ftp
    // link and the javascript link must reach neither opener.
    for (const char* link : {"file:///tmp/report.txt", "file://localhost/etc/hosts", "file://otherhost/x",
                             "https://example.org/a", "ftp://example.org/b", "javascript:alert(1)"})
        view.requestOpenLink(view, link, {});
    LocalProcessTerminalView::replaceFileOpener(previousFiles);
    UrlOpener::replace(previousWeb);
    EXPECT_EQ(files, (std::vector<QUrl>{QUrl("file:///tmp/report.txt"), QUrl("file://localhost/etc/hosts")}));
    EXPECT_EQ(web, std::vector<QUrl>{QUrl("https://example.org/a")});
}

TEST(LocalProcessTerminalView, ACtrlClickOnAFileLinkTheChildPrintedOpensIt)
{
    std::vector<QUrl> files;
    const auto previous = LocalProcessTerminalView::replaceFileOpener([&](const QUrl& url) {
        files.push_back(url);
        return true;
    });
    ShellFixture f;
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.waitFor("$ "));
    // printf turns %% into %, so the link ends in a%20b. Homing and clearing first puts the link
    // text at row 0, column 0, where the next wait looks for its payload.
    type(*f.view, "printf '\\033[H\\033[2J\\033]8;;file:///tmp/a%%20b\\033\\\\file\\033]8;;\\033\\\\\\n'\n");
    ASSERT_TRUE(spinUntil([&] { return f.view->getTerminal().screenLine(0).data[0].hasPayload(); }))
        << screenText(*f.view);
    const QSizeF cell = f.view->cellDimension();
    // The middle of the second cell in the top row, which is the "i" of "file".
    const QPointF at(cell.width() * 1.5, cell.height() * 0.5);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, f.view->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::ControlModifier);
        QCoreApplication::sendEvent(f.view.get(), &event);
    }
    LocalProcessTerminalView::replaceFileOpener(previous);
    // Press and release together count as one click and open the link once.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].toLocalFile(), "/tmp/a b");
}

} // namespace kolvo::test
