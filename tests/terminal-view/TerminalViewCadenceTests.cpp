// The coalesced redraw: how feeds, the refresh timer and the invalidated bands relate.
#include "TerminalViewFixture.h"
#include "terminal-view/TerminalDebugView.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kolvo::test {
namespace {

QTimer* refreshTimer(TerminalView& view)
{
    return view.findChild<QTimer*>(QStringLiteral("refreshTimer"));
}

// Lets the event loop run the queued refresh, however long the machine takes to get there.
void runQueuedRefresh(TerminalView& view)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.pendingDisplay(); }, 10000));
}

TEST(TerminalViewCadence, AThousandFeedsQueueOneTimerAndOneRedraw)
{
    auto view = makeView(80, 25);
    runQueuedRefresh(*view);
    view->displayUpdates = 0;
    for (int i = 0; i < 1000; ++i)
        view->feed(std::string_view("x"));

    QTimer* timer = refreshTimer(*view);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(view->findChildren<QTimer*>().size(), 1);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 17);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(view->pendingDisplay());
    EXPECT_EQ(view->displayUpdates, 0);

    runQueuedRefresh(*view);
    EXPECT_EQ(view->displayUpdates, 1);
    EXPECT_FALSE(timer->isActive());
    // Nothing else was queued behind it.
    QTest::qWait(60);
    EXPECT_EQ(view->displayUpdates, 1);
}

TEST(TerminalViewCadence, OnlyTheChangedRowsBandIsInvalidated)
{
    auto view = makeView(80, 24);
    runQueuedRefresh(*view);
    view->invalidated.clear();
    const qreal ch = view->cellDimension().height();
    // Moving the cursor marks the row it leaves; only the text written on the row is under test.
    const auto writeOnRow = [&](const char* cup, const char* text) {
        view->feed(std::string_view(cup));
        runQueuedRefresh(*view);
        view->invalidated.clear();
        view->feed(std::string_view(text));
        runQueuedRefresh(*view);
    };

    writeOnRow("\x1b[4;1H", "row three");
    ASSERT_EQ(view->invalidated.size(), 1u);
    EXPECT_EQ(view->invalidated[0], QRect(0, static_cast<int>(3 * ch), view->width(), static_cast<int>(ch)));

    // The last row's band reaches the bottom edge, strip below the grid included.
    view->invalidated.clear();
    view->setFrame(QRect(0, 0, view->width(), view->height() + 5));
    runQueuedRefresh(*view);
    writeOnRow("\x1b[24;1H", "last");
    ASSERT_EQ(view->invalidated.size(), 1u);
    EXPECT_EQ(view->invalidated[0].top(), static_cast<int>(23 * ch));
    EXPECT_EQ(view->invalidated[0].bottom(), view->height() - 1);
}

TEST(TerminalViewCadence, AFeedThatChangesNothingOnlyMovesTheCaret)
{
    auto view = makeView(80, 24);
    runQueuedRefresh(*view);
    view->invalidated.clear();
    view->displayUpdates = 0;

    // Cursor-forward and a new rendition change no cell.
    view->feed(std::string_view("\x1b[9C\x1b[1m"));
    EXPECT_TRUE(view->pendingDisplay());
    runQueuedRefresh(*view);
    EXPECT_EQ(view->displayUpdates, 1);
    EXPECT_TRUE(view->invalidated.empty());
    const QSizeF cell = view->cellDimension();
    EXPECT_EQ(view->caretView()->pos(), QPoint(qRound(9 * cell.width()), 0));
}

TEST(TerminalViewCadence, TheOverlayFollowsAFeedThatChangesNothing)
{
    auto view = makeView(80, 24);
    runQueuedRefresh(*view);
    TerminalDebugView debug(QRect(0, 0, 300, 200), *view);
    EXPECT_EQ(debug.statusLabel()->text(), QStringLiteral("WAITING"));
    view->invalidated.clear();

    // Cursor moves change no cell, so the update finds no row to draw.
    view->feed(std::string_view("\x1b[9C\x1b[3B"));
    runQueuedRefresh(*view);
    EXPECT_TRUE(view->invalidated.empty());
    const term::Buffer& b = view->getTerminal().buffer();
    EXPECT_EQ(debug.statusLabel()->text(),
              QStringLiteral("x: 9 y: 3 yDisp: 0 yBase: 0 clc: %1 startIndex: %2")
                  .arg(b.lines.maxLength())
                  .arg(b.lines.startIndex()));
}

TEST(TerminalViewCadence, AViewDestroyedWithARefreshPendingIsSafe)
{
    auto view = makeView(40, 10);
    auto* debug = new TerminalDebugView(QRect(0, 0, 300, 200), *view);
    QPointer<TerminalDebugView> debugAlive(debug);
    view->feed(std::string_view("pending"));
    ASSERT_TRUE(view->pendingDisplay());
    view.reset();
    // Past the refresh's deadline: nothing may run for the view that is gone.
    QTest::qWait(60);
    ASSERT_TRUE(debugAlive);
    EXPECT_EQ(debug->statusLabel()->text(), QStringLiteral("WAITING"));
    delete debug;

    // The overlay going first leaves the view's later refreshes without it.
    auto other = makeView(40, 10);
    delete new TerminalDebugView(QRect(0, 0, 300, 200), *other);
    other->feed(std::string_view("more"));
    runQueuedRefresh(*other);
    EXPECT_EQ(other->debugView(), nullptr);
}

TEST(TerminalViewCadence, ScrollingBetweenFeedsLetsTheNextFeedQueueAgain)
{
    auto view = makeView(80, 5);
    for (int i = 0; i < 20; ++i)
        view->feed(std::string_view("line\r\n"));
    runQueuedRefresh(*view);
    view->feed(std::string_view("a"));
    view->pageUp(); // redraws at once and clears the flag
    EXPECT_FALSE(view->pendingDisplay());
    view->feed(std::string_view("b"));
    EXPECT_TRUE(view->pendingDisplay());
    EXPECT_EQ(view->findChildren<QTimer*>().size(), 1);
    runQueuedRefresh(*view);
}

} // namespace
} // namespace kolvo::test
