// The viewport over the scroll-back, the scroller, and the sizes the host hears of.
#include "TerminalViewFixture.h"
#include "platform/Log.h"

#include <QScrollBar>

#include <gtest/gtest.h>

namespace kolvo::test {
namespace {

// A view that remembers which rows the terminal had marked when each redraw began.
class MarkProbeView : public ProbedTerminalView {
public:
    using ProbedTerminalView::ProbedTerminalView;
    std::vector<std::set<int>> marked;
    std::vector<std::optional<std::pair<int, int>>> ranges;

    void updateDisplay(bool notifyAccessibility) override
    {
        marked.push_back(getTerminal().changedLines());
        ranges.push_back(getTerminal().getUpdateRange());
        ProbedTerminalView::updateDisplay(notifyAccessibility);
    }
};

// 25 rows with 500 lines of scroll-back above them, viewport at the bottom.
std::unique_ptr<ProbedTerminalView> fullScrollback(RecordingViewDelegate& host)
{
    auto view = makeView(80, 25);
    view->setTerminalDelegate(&host);
    std::string lines;
    for (int i = 0; i < 524; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    view->feed(std::string_view(lines));
    flushRefresh(*view);
    return view;
}

TEST(TerminalViewScroll, AFreshTerminalCannotScroll)
{
    auto view = makeView(80, 25);
    EXPECT_FALSE(view->canScroll());
    EXPECT_DOUBLE_EQ(view->scrollThumbsize(), 1.0);
    EXPECT_DOUBLE_EQ(view->scrollPosition(), 0.0);
    EXPECT_FALSE(view->scroller()->isEnabled());
}

TEST(TerminalViewScroll, PagingAndPositionsThroughTheScrollback)
{
    RecordingViewDelegate host;
    auto view = fullScrollback(host);
    const term::Buffer& buffer = view->getTerminal().buffer();
    ASSERT_EQ(buffer.lines.count(), 525);
    ASSERT_EQ(buffer.yDisp, 500);
    EXPECT_TRUE(view->canScroll());
    EXPECT_DOUBLE_EQ(view->scrollPosition(), 1.0);
    EXPECT_NEAR(view->scrollThumbsize(), 25.0 / 525.0, 1e-9);
    EXPECT_TRUE(view->scroller()->isEnabled());
    // The knob is rows / lines of the track: a page of 25 over a range of 500 more.
    EXPECT_EQ(view->scroller()->maximum(), 500);
    EXPECT_EQ(view->scroller()->pageStep(), 25);
    EXPECT_EQ(view->scroller()->value(), 500);

    host.positions.clear();
    view->pageUp();
    EXPECT_EQ(buffer.yDisp, 475);
    EXPECT_DOUBLE_EQ(view->scrollPosition(), 0.95);
    EXPECT_EQ(host.positions, std::vector<double>{0.95});
    EXPECT_EQ(view->scroller()->value(), 475);

    struct Move {
        std::function<void(TerminalView&)> act;
        int yDisp;
    };
    const std::vector<Move> moves = {
        {[](TerminalView& v) { v.scrollToPosition(0.5); }, 250},
        {[](TerminalView& v) { v.scrollToPosition(0.999); }, 499},
        {[](TerminalView& v) { v.scrollToPosition(7.0); }, 500},
        {[](TerminalView& v) { v.scrollToPosition(-1.0); }, 0},
        {[](TerminalView& v) { v.scrollUp(3); }, 0},
        {[](TerminalView& v) { v.scrollDown(30); }, 30},
        {[](TerminalView& v) { v.pageDown(); }, 55},
        {[](TerminalView& v) { v.scrollDown(10000); }, 500},
        {[](TerminalView& v) { v.scrollUp(1); }, 499},
    };
    for (const Move& move : moves) {
        move.act(*view);
        EXPECT_EQ(buffer.yDisp, move.yDisp);
        EXPECT_EQ(view->scroller()->value(), move.yDisp);
    }
}

TEST(TerminalViewScroll, ScrollingMarksTheScreenRowsAndNoLinePastTheLast)
{
    auto view = std::make_unique<MarkProbeView>(QRect(0, 0, 400, 300), testFont());
    view->resizeGrid(80, 25);
    view->setFrame(view->getOptimalFrameSize());
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    view->feed(std::string_view(lines));
    view->updateDisplay(false);
    view->marked.clear();
    view->ranges.clear();

    view->scrollUp(1);
    ASSERT_EQ(view->marked.size(), 1u);
    std::set<int> screen;
    for (int row = 0; row < 25; ++row)
        screen.insert(row);
    EXPECT_EQ(view->marked[0], screen);
    EXPECT_EQ(view->ranges[0], (std::pair<int, int>{0, 24}));

    // Back at the bottom: the last screen row shows the last line, and nothing below it is read.
    view->scrollDown(1);
    const term::Buffer& buffer = view->getTerminal().buffer();
    EXPECT_EQ(buffer.yDisp + 25, buffer.lines.count());
    EXPECT_EQ(view->ranges.back(), (std::pair<int, int>{0, 24}));
    EXPECT_EQ(view->invalidated.back(), QRect(0, 0, view->width(), view->height()));
}

TEST(TerminalViewScroll, TheAlternateBufferDisablesTheScroller)
{
    RecordingViewDelegate host;
    auto view = fullScrollback(host);
    view->feed(std::string_view("\x1b[?1049h"));
    flushRefresh(*view);
    EXPECT_FALSE(view->canScroll());
    EXPECT_FALSE(view->scroller()->isEnabled());
    EXPECT_DOUBLE_EQ(view->scrollThumbsize(), 0.0);
    EXPECT_DOUBLE_EQ(view->scrollPosition(), 0.0);
    const int yDisp = view->getTerminal().buffer().yDisp;
    view->pageUp();
    view->scrollToPosition(0.1);
    EXPECT_EQ(view->getTerminal().buffer().yDisp, yDisp);

    // Back on the normal screen the scroll-back is there again.
    view->feed(std::string_view("\x1b[?1049l"));
    flushRefresh(*view);
    EXPECT_TRUE(view->scroller()->isEnabled());
}

TEST(TerminalViewScroll, SendingReturnsToTheCursorRowRepliesDoNot)
{
    RecordingViewDelegate host;
    auto view = fullScrollback(host);
    const term::Buffer& buffer = view->getTerminal().buffer();
    view->pageUp();
    ASSERT_EQ(buffer.yDisp, 475);

    // A reply from the terminal goes out without moving the viewport.
    host.sent.clear();
    view->feed(std::string_view("\x1b[6n"));
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0], "\x1b[25;1R");
    EXPECT_EQ(buffer.yDisp, 475);

    // Bytes from the view are sent once the cursor is back in sight, also when there are none.
    host.sent.clear();
    view->send(QString());
    EXPECT_EQ(buffer.yDisp, 500);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0], "");
    view->send(std::vector<std::uint8_t>{'l', 's'});
    view->send(QStringLiteral("é"));
    EXPECT_EQ(host.sent.back(), "\xc3\xa9");
    EXPECT_EQ(host.sent[1], "ls");

    // With the cursor row in sight nothing moves.
    view->feed(std::string_view("\x1b[H"));
    view->scrollUp(2);
    const int before = buffer.yDisp;
    view->send(std::vector<std::uint8_t>{'x'});
    EXPECT_EQ(buffer.yDisp, before);

    // Without a host the bytes are dropped, the cursor row still revealed.
    view->pageUp();
    view->setTerminalDelegate(nullptr);
    view->send(QStringLiteral("dropped"));
    EXPECT_EQ(buffer.yDisp, 500);
}

TEST(TerminalViewScroll, TheScrollerPagesAndOnlyLogsItsArrows)
{
    RecordingViewDelegate host;
    auto view = fullScrollback(host);
    const term::Buffer& buffer = view->getTerminal().buffer();
    std::vector<QString> lines;
    const LogSink earlier = setLogSink([&](const QString& line) { lines.push_back(line); });

    QScrollBar* scroller = view->scroller();
    scroller->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(buffer.yDisp, 475);
    EXPECT_EQ(scroller->value(), 475);
    scroller->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(buffer.yDisp, 500);
    scroller->triggerAction(QAbstractSlider::SliderSingleStepSub);
    scroller->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(buffer.yDisp, 500);
    EXPECT_EQ(scroller->value(), 500);
    EXPECT_EQ(lines, (std::vector<QString>{QStringLiteral("Scroller .decrementLine clicked"),
                                           QStringLiteral("Scroller .incrementLine clicked")}));
    // The knob dragged to a row shows that row on top.
    scroller->setSliderPosition(120);
    EXPECT_EQ(buffer.yDisp, 120);
    setLogSink(earlier);
}

TEST(TerminalViewScroll, OutputMovingTheViewportUpdatesTheScroller)
{
    RecordingViewDelegate host;
    auto view = makeView(80, 5);
    view->setTerminalDelegate(&host);
    view->feed(std::string_view("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7"));
    EXPECT_FALSE(host.positions.empty());
    EXPECT_DOUBLE_EQ(host.positions.back(), 1.0);
    EXPECT_TRUE(view->scroller()->isEnabled());
    EXPECT_EQ(view->scroller()->maximum(), 2);
    EXPECT_EQ(view->scroller()->value(), 2);
}

// ---- sizes

TEST(TerminalViewSizes, FrameChangesReportTheTerminalsClampedSize)
{
    RecordingViewDelegate host;
    auto view = makeView(80, 25);
    view->setTerminalDelegate(&host);
    const QSizeF cell = view->cellDimension();
    const int scroller = view->scroller()->width();
    view->feed(std::string_view("kept"));
    flushRefresh(*view);

    struct Frame {
        QSize size;
        RecordingViewDelegate::Size reported;
    };
    const auto cells = [&](int cols, int rows) {
        return QSize(static_cast<int>(std::ceil(cell.width() * cols)) + scroller,
                     static_cast<int>(std::ceil(cell.height() * rows)));
    };
    const std::vector<Frame> frames = {
        {cells(40, 10), {40, 10}},
        // The same frame again is reported again.
        {cells(40, 10), {40, 10}},
        {QSize(0, 0), {2, 1}},
        {QSize(scroller / 2, 3), {2, 1}},
        {cells(1, 30), {2, 30}},
    };
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.size.width());
        host.sizes.clear();
        view->setFrame(QRect(QPoint(0, 0), frame.size));
        ASSERT_EQ(host.sizes.size(), 1u);
        EXPECT_EQ(host.sizes[0], frame.reported);
        EXPECT_EQ(view->getTerminal().cols, frame.reported.cols);
        EXPECT_EQ(view->getTerminal().rows, frame.reported.rows);
        flushRefresh(*view);
        (void)view->grab();
    }
    // A frame change keeps the screen; the text is still on the first row.
    EXPECT_EQ(view->getTerminal()
                  .buffer()
                  .lines[view->getTerminal().buffer().yBase]
                  ->debugDescription(view->getTerminal().graphemeTable)
                  .substr(0, 2),
              "ke");
    // A resize through Qt's own geometry reaches the host too.
    host.sizes.clear();
    view->resize(cells(30, 7));
    view->show();
    ASSERT_FALSE(host.sizes.empty());
    EXPECT_EQ(host.sizes.back(), (RecordingViewDelegate::Size{30, 7}));
}

TEST(TerminalViewSizes, FontChangesResetTheScreenAndReportTheClampedSize)
{
    RecordingViewDelegate host;
    auto view = makeView(40, 10);
    view->setTerminalDelegate(&host);
    view->feed(std::string_view("gone after a font change"));
    flushRefresh(*view);
    const QSize frame = view->size();

    QFont larger = testFont();
    larger.setPixelSize(28);
    view->setTerminalFont(larger);
    ASSERT_EQ(host.sizes.size(), 1u);
    const QSizeF cell = view->cellDimension();
    EXPECT_GT(cell.height(), 20);
    // The whole width is divided here, the scroller's strip included.
    EXPECT_EQ(host.sizes[0], (RecordingViewDelegate::Size{static_cast<int>(frame.width() / cell.width()),
                                                          static_cast<int>(frame.height() / cell.height())}));
    EXPECT_EQ(view->getTerminal().buffer().lines[0]->getTrimmedLength(), 0);
    EXPECT_EQ(view->terminalFont().pixelSize(), 28);
    EXPECT_EQ(view->caretView()->height(), static_cast<int>(cell.height()));
    // The next frame change takes the scroller off again.
    host.sizes.clear();
    view->setFrame(QRect(QPoint(0, 0), frame));
    EXPECT_EQ(host.sizes[0].cols, static_cast<int>((frame.width() - view->scroller()->width()) / cell.width()));

    // A font too large for the frame: the terminal's minimum is what the host hears.
    view->setFrame(QRect(0, 0, 10, 10));
    host.sizes.clear();
    view->setTerminalFont(larger);
    ASSERT_EQ(host.sizes.size(), 1u);
    EXPECT_EQ(host.sizes[0], (RecordingViewDelegate::Size{2, 1}));
}

TEST(TerminalViewSizes, OptimalFrameAndResizeGrid)
{
    RecordingViewDelegate host;
    auto view = makeView(80, 25);
    view->setTerminalDelegate(&host);
    const QSizeF cell = view->cellDimension();
    const QRect optimal = view->getOptimalFrameSize();
    EXPECT_EQ(optimal.topLeft(), QPoint(0, 0));
    EXPECT_EQ(optimal.width(), static_cast<int>(std::ceil(cell.width() * 80 + view->scroller()->width())));
    EXPECT_EQ(optimal.height(), static_cast<int>(std::ceil(cell.height() * 25)));

    view->feed(std::string_view("\x1b[?7l\x1b[31mreset by a grid change"));
    view->resizeGrid(0, -3);
    EXPECT_EQ(host.sizes.back(), (RecordingViewDelegate::Size{2, 1}));
    EXPECT_EQ(view->getTerminal().cols, 2);
    EXPECT_TRUE(view->getTerminal().wraparound());
    view->resizeGrid(50, 12);
    EXPECT_EQ(host.sizes.back(), (RecordingViewDelegate::Size{50, 12}));

    // The view built with no frame at all holds the minimum grid.
    TerminalView zero;
    EXPECT_EQ(zero.getTerminal().cols, 2);
    EXPECT_EQ(zero.getTerminal().rows, 1);
    (void)zero.grab();

    // The 80/132 switch reaches the host with the terminal's new size.
    view->resizeGrid(80, 24);
    host.sizes.clear();
    view->feed(std::string_view("\x1b[?40h\x1b[?3h"));
    ASSERT_FALSE(host.sizes.empty());
    EXPECT_EQ(host.sizes.back(), (RecordingViewDelegate::Size{132, 24}));
}

} // namespace
} // namespace kolvo::test
