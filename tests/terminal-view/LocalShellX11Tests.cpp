// A local shell in a real window on the test display: typed into with xdotool, selected with
// the mouse, copied and pasted through the X clipboard. Screenshots of each step are saved for
// review. Runs under scripts/test-env --x11; skipped where no X display is there.
#include "support/Spin.h"
#include "terminal-view/LocalProcessTerminalView.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace kolvo::test {
namespace {

const QStringList kEnv{"LANG=C.UTF-8", "PATH=/usr/bin:/bin", "TERM=xterm-256color", "PS1=$ ", "ENV="};

// Runs a tool against the display while this process's event loop keeps going, so the window
// answers what the tool waits for.
bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(5000))
        return false;
    spinUntil([&] { return p.state() == QProcess::NotRunning; }, 15000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::vector<std::string> screenRows(TerminalView& view)
{
    term::Terminal& t = view.getTerminal();
    std::vector<std::string> rows;
    for (int r = 0; r < t.rows; ++r)
        rows.push_back(term::toUtf8(t.screenLine(r).translateToString(t.graphemeTable, true)));
    return rows;
}

// The screen row that is exactly this text, or -1.
int rowOf(TerminalView& view, const std::string& text)
{
    const std::vector<std::string> rows = screenRows(view);
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r] == text)
            return int(r);
    }
    return -1;
}

std::string dump(TerminalView& view)
{
    std::string out;
    for (const std::string& row : screenRows(view))
        out += row + "\n";
    return out;
}

void screenshot(QWidget& window, const QString& name)
{
    const QString dir = QStringLiteral(KOLVO_SCREENSHOT_DIR "/terminal-view");
    QDir().mkpath(dir);
    const QString path = dir + "/local-shell-" + name;
    // The display as a user sees it; the widget's own picture where the tool is missing.
    if (QStandardPaths::findExecutable("import").isEmpty() ||
        QProcess::execute("import", {"-window", QString::number(window.winId()), path}) != 0)
        window.grab().save(path);
}

} // namespace

TEST(LocalShellX11, TypeSelectCopyAndPasteInARealWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X display of scripts/test-env --x11";
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs xdotool";

    LocalProcessTerminalView view(QRect(40, 40, 720, 420));
    view.setWindowTitle(QStringLiteral("Local shell"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.startProcess("/bin/sh", {}, kEnv).ok());
    ASSERT_TRUE(spinUntil([&] { return rowOf(view, "$ ") >= 0; })) << dump(view);

    const QString window = QString::number(view.winId());
    // Focus first: without a window manager nobody gives it to the window.
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", window}));
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(spinUntil([&] { return view.terminalHasFocus(); }));

    ASSERT_TRUE(xdotool({"type", "--delay", "15", "echo typed-$((6*7))"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(spinUntil([&] { return rowOf(view, "typed-42") >= 0; })) << dump(view);
    screenshot(view, "1-typed.png");

    // Drag across the output: the selection starts at the cell of the first drag event.
    const int row = rowOf(view, "typed-42");
    const QSizeF cell = view.cellDimension();
    const auto x = [&](double col) { return QString::number(int(cell.width() * col)); };
    const QString y = QString::number(int(cell.height() * (row + 0.5)));
    ASSERT_TRUE(xdotool({"mousemove", "--window", window, x(0.2), y, "mousedown", "1"}));
    ASSERT_TRUE(xdotool({"mousemove", "--window", window, x(0.5), y}));
    ASSERT_TRUE(xdotool({"mousemove", "--window", window, x(8.5), y, "mouseup", "1"}));
    ASSERT_TRUE(spinUntil([&] { return view.selection().selectedText() == "typed-42"; }))
        << view.selection().selectedText();
    EXPECT_TRUE(view.selection().active());
    screenshot(view, "2-selected.png");

    ASSERT_TRUE(xdotool({"key", "ctrl+shift+c"}));
    ASSERT_TRUE(spinUntil([] { return QGuiApplication::clipboard()->text() == "typed-42"; }));
    EXPECT_TRUE(view.selection().active()) << "copying keeps the selection";

    ASSERT_TRUE(xdotool({"type", "--delay", "15", "echo P"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+v"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "15", " Q"}));
    ASSERT_TRUE(xdotool({"key", "shift+Insert", "Return"}));
    EXPECT_TRUE(spinUntil([&] { return rowOf(view, "Ptyped-42 Qtyped-42") >= 0; })) << dump(view);
    EXPECT_FALSE(view.selection().active()) << "typing ended the selection";
    screenshot(view, "3-pasted.png");

    // Ctrl+C under xcb (whose key text is already 0x03) interrupts the program.
    ASSERT_TRUE(xdotool({"type", "--delay", "15", "sleep 30; echo not-interrupted"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    spinUntil([] { return false; }, 300);
    ASSERT_TRUE(xdotool({"key", "ctrl+c"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "15", "echo after-$((1+1))"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(spinUntil([&] { return rowOf(view, "after-2") >= 0; }, 8000)) << dump(view);
    EXPECT_LT(rowOf(view, "not-interrupted"), 0);

    ASSERT_TRUE(xdotool({"type", "--delay", "15", "exit"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(spinUntil([&] { return !view.process().running(); }));
}

} // namespace kolvo::test
