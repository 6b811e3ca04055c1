// Screenshots for review, under a real X server: a terminal view in a window fed a recorded
// vttest screen, `ls --color` output, the 256-colour palette, a line of wide characters and, in a
// local-process view, tmux's panes. Each is saved under the build folder
// (screenshots/terminal-view/) and probed at a few cells.
#include "TerminalViewFixture.h"
#include "TmuxPanes.h"
#include "terminal-view/LocalProcessTerminalView.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kolvo::test {
namespace {

class TerminalViewScreenshots : public ::testing::Test {
protected:
    // A shown top-level window holding exactly the grid, fed `bytes`, drawn, saved as `name`.
    QImage show(const std::string& bytes, const QString& name, int cols = 80, int rows = 24)
    {
        m_view = makeView(cols, rows);
        m_view->feed(std::string_view(bytes));
        return save(*m_view, name);
    }

    // Shows, draws and saves a view the caller set up.
    QImage save(TerminalView& view, const QString& name)
    {
        view.setWindowTitle(name);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        flushRefresh(view);
        QTest::qWait(50);
        const QImage image = view.grab().toImage();
        const QString dir = QStringLiteral(KOLVO_SCREENSHOT_DIR "/terminal-view");
        QDir().mkpath(dir);
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
        return image;
    }

    QColor palette(int index) const
    {
        return AttributeTable::toQColor(m_view->getTerminal().ansiColors()[static_cast<std::size_t>(index)]);
    }

    QColor cellCorner(const QImage& image, int col, int row) const
    {
        return test::cellCorner(image, *m_view, col, row);
    }

    std::unique_ptr<ProbedTerminalView> m_view;
};

TEST_F(TerminalViewScreenshots, RecordedVttestRenditionScreen)
{
    QFile file(QStringLiteral(KOLVO_RECORDINGS_DIR "/vttest-rendition-80x24.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QImage image = show(bytes.toStdString(), QStringLiteral("vttest-rendition"));
    ASSERT_EQ(m_view->getTerminal().cols, 80);
    // "negative" on row 11 is drawn inverted, "vanilla" on row 3 is not.
    const QColor inverted = QColor(AttributeTable::inverseColor(m_view->nativeBackgroundColor()).rgb());
    EXPECT_EQ(cellCorner(image, 0, 11), inverted);
    EXPECT_EQ(cellCorner(image, 0, 3), QColor(0, 0, 0));
    const LineRuns& bold = m_view->lineRuns(m_view->getTerminal().buffer().yDisp + 3);
    EXPECT_TRUE(std::any_of(bold.runs.begin(), bold.runs.end(),
                            [](const LineRun& run) { return run.column == 39 && run.style.face == 1; }));
}

TEST_F(TerminalViewScreenshots, LsColorOutput)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("a-directory"));
    QFile plain(dir.filePath(QStringLiteral("b-plain.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("text\n");
    plain.close();
    QFile script(dir.filePath(QStringLiteral("c-program")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::link(QStringLiteral("b-plain.txt"), dir.filePath(QStringLiteral("d-link")));

    QProcess ls;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LS_COLORS"));
    ls.setProcessEnvironment(env);
    ls.setWorkingDirectory(dir.path());
    ls.start(QStringLiteral("ls"), {QStringLiteral("--color=always"), QStringLiteral("-1")});
    ASSERT_TRUE(ls.waitForFinished(10000));
    const QByteArray out = ls.readAllStandardOutput();
    ASSERT_TRUE(out.contains("a-directory"));
    show(out.toStdString(), QStringLiteral("ls-color"));

    // ls's own colours: directories bold blue (drawn bright), programs bold green.
    const auto runAt = [&](int row, int col) -> const LineRun& {
        const LineRuns& line = m_view->lineRuns(m_view->getTerminal().buffer().yDisp + row);
        for (const LineRun& run : line.runs) {
            if (col >= run.column && col < run.column + run.cells)
                return run;
        }
        return line.runs.front();
    };
    EXPECT_EQ(runAt(0, 0).style.foreground, palette(12));
    EXPECT_EQ(runAt(2, 0).style.foreground, palette(10));
    EXPECT_EQ(runAt(1, 0).style.foreground, m_view->nativeForegroundColor());
}

TEST_F(TerminalViewScreenshots, TheTwoHundredFiftySixColourChart)
{
    std::string chart;
    for (int i = 0; i < 256; ++i) {
        if (i % 16 == 0)
            chart += i == 0 ? "" : "\x1b[0m\r\n";
        chart += "\x1b[48;5;" + std::to_string(i) + "m    ";
    }
    chart += "\x1b[0m\r\n";
    const QImage image = show(chart, QStringLiteral("palette-256"), 80, 17);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cellCentre(image, *m_view, (i % 16) * 4 + 1, i / 16), QColor(palette(i).rgb()));
    }
}

TEST_F(TerminalViewScreenshots, ALineOfWideCharacters)
{
    const std::string line = "\x1b[44mCJK:\x1b[0m \xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6 "
                             "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 |end\r\n"
                             "\x1b[42m\xe4\xb8\xad\x1b[0m|";
    const QImage image = show(line, QStringLiteral("cjk-line"), 40, 4);
    // Three groups of wide characters, two columns each, from column 5: the bar sits at column 28.
    EXPECT_EQ(m_view->getTerminal().screenLine(0)[28].code, U'|');
    // The green background of a wide character covers both its cells.
    EXPECT_EQ(cellCorner(image, 0, 1), QColor(palette(2).rgb()));
    EXPECT_EQ(cellCorner(image, 1, 1), QColor(palette(2).rgb()));
    EXPECT_EQ(cellCentre(image, *m_view, 4, 1), QColor(0, 0, 0));
}

TEST_F(TerminalViewScreenshots, TmuxPanesInALocalProcessView)
{
    const std::optional<std::string> panes = tmuxPanes();
    ASSERT_TRUE(panes);
    // The recording straight into the view's terminal, as tmux's pty would have passed it on.
    LocalProcessTerminalView view;
    view.resizeGrid(kTmuxCols, kTmuxRows);
    view.setFrame(view.getOptimalFrameSize());
    view.feed(std::string_view(*panes));
    const QImage image = save(view, QStringLiteral("tmux-panes"));
    EXPECT_EQ(rowsWithoutBorder(view.getTerminal()), std::vector<int>{});
    // The line is drawn down the middle of its cell on the first and the last pane row.
    for (const int row : {0, kTmuxPaneRows - 1}) {
        SCOPED_TRACE(row);
        const QColor background = test::cellCorner(image, view, kTmuxBorderCol, row);
        const QSizeF cell = view.cellDimension();
        const qreal dpr = image.devicePixelRatio();
        bool inked = false;
        for (qreal y = cell.height() * row; y < cell.height() * (row + 1); y += 1)
            inked =
                inked || image.pixelColor(static_cast<int>((cell.width() * kTmuxBorderCol + cell.width() / 2) * dpr),
                                          static_cast<int>(y * dpr)) != background;
        EXPECT_TRUE(inked);
    }
}

} // namespace
} // namespace kolvo::test
