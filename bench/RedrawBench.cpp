// The terminal view's drawing: a full redraw and one changed row painted into a QImage with the
// view's own paint pass, the line runs rebuilt for a whole screen, and a flood of output fed
// through a shown view against the same stream fed to a terminal without a view, in one run.
#include "AllocationCounter.h"
#include "BenchMain.h"
#include "Ours.h"
#include "Streams.h"
#include "terminal-view/TerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace kolvo::bench {

namespace {

struct Geometry {
    int cols;
    int rows;
};

constexpr Geometry kGeometries[] = {{80, 25}, {200, 60}};
constexpr int kRunsPerRow[] = {1, 8, 40};

// A view that keeps the band each refresh invalidated and the times of its redraws.
class BenchView : public TerminalView {
public:
    using TerminalView::TerminalView;
    QRect lastBand;
    std::vector<qint64> redrawNs;
    QElapsedTimer clock;

    qint64 busyNs = 0; // in the refresh and the paint

    void updateDisplay(bool notifyAccessibility) override
    {
        if (clock.isValid())
            redrawNs.push_back(clock.nsecsElapsed());
        QElapsedTimer t;
        t.start();
        TerminalView::updateDisplay(notifyAccessibility);
        busyNs += t.nsecsElapsed();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QElapsedTimer t;
        t.start();
        TerminalView::paintEvent(event);
        busyNs += t.nsecsElapsed();
    }

    void invalidate(const QRect& area) override
    {
        lastBand = area;
        TerminalView::invalidate(area);
    }
};

std::unique_ptr<BenchView> makeView(Geometry g)
{
    QFont font = FontSet::defaultFont();
    font.setPixelSize(14);
    auto view = std::make_unique<BenchView>(QRect(0, 0, 100, 100), font);
    view->resizeGrid(g.cols, g.rows);
    view->setFrame(view->getOptimalFrameSize());
    return view;
}

// Every row full of text in `runs` runs of alternating colours.
std::string screenOf(Geometry g, int runs)
{
    std::string out = "\x1b[H";
    const int width = std::max(1, g.cols / runs);
    for (int r = 0; r < g.rows; ++r) {
        out += "\x1b[" + std::to_string(r + 1) + ";1H";
        for (int c = 0; c < g.cols; ++c) {
            if (c % width == 0 && c / width < runs)
                out += "\x1b[" + std::to_string(31 + (c / width) % 7) + ";" + std::to_string(40 + (c / width + r) % 8) +
                       "m";
            out += static_cast<char>('!' + (r * 7 + c) % 90);
        }
    }
    return out + "\x1b[0m";
}

std::string label(const char* what, Geometry g, int runs)
{
    return std::string("redraw/") + what + "/" + std::to_string(g.cols) + "x" + std::to_string(g.rows) +
           "/runs:" + std::to_string(runs);
}

void paintAll(TerminalView& view, QImage& image)
{
    QPainter painter(&image);
    view.drawTerminalContents(painter, image.rect());
}

// The paint pass over cached runs: what a full-screen repaint costs.
void fullRedraw(benchmark::State& state, Geometry g, int runs)
{
    auto view = makeView(g);
    view->feed(std::string_view(screenOf(g, runs)));
    view->updateDisplay(false);
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    paintAll(*view, image);
    for (auto _ : state)
        paintAll(*view, image);
    const AllocationCounts before = allocationCounts();
    constexpr int kCounted = 20;
    for (int i = 0; i < kCounted; ++i)
        paintAll(*view, image);
    state.counters["allocs/redraw"] =
        static_cast<double>(allocationCounts().allocations - before.allocations) / kCounted;
}

// Every row's runs rebuilt, then painted: a full-screen change.
void rebuildAndRedraw(benchmark::State& state, Geometry g, int runs)
{
    auto view = makeView(g);
    view->feed(std::string_view(screenOf(g, runs)));
    view->updateDisplay(false);
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view->getTerminal().updateFullScreen();
        view->updateDisplay(false);
        paintAll(*view, image);
    }
}

// One row changed by output: its runs rebuilt and only its band painted.
void oneChangedRow(benchmark::State& state, Geometry g, int runs)
{
    auto view = makeView(g);
    view->feed(std::string_view(screenOf(g, runs)));
    view->updateDisplay(false);
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    paintAll(*view, image);
    const std::string rowText =
        "\x1b[12;1H" + screenOf({g.cols, 1}, runs).substr(std::string_view("\x1b[H\x1b[1;1H").size());
    // The cursor starts on the row, so moving it there marks no other.
    view->feed(std::string_view("\x1b[12;1H"));
    view->updateDisplay(false);
    const auto change = [&] {
        view->getTerminal().feed(std::string_view(rowText));
        view->updateDisplay(false);
        QPainter painter(&image);
        painter.setClipRect(view->lastBand);
        view->drawTerminalContents(painter, view->lastBand);
    };
    for (auto _ : state)
        change();
    if (view->lastBand.height() > static_cast<int>(std::ceil(view->cellDimension().height())))
        state.SkipWithError("more than one row was invalidated");
}

// The same stream, in the same chunks, to a shown view with the event loop running between
// chunks (the refresh timer fires and Qt paints), and to a terminal with no view. The two take
// turns, several rounds each, so a busy machine slows both alike.
void flood(benchmark::State& state, StreamKind kind, bool small)
{
    const Geometry g{120, 40};
    const std::string stream = makeStream(kind, small ? (1u << 20) : (16u << 20), g.cols, g.rows);
    const int rounds = small ? 1 : 4;
    const int passes = small ? 1 : 4;
    constexpr std::size_t kChunk = 4096;
    const auto feedAll = [&](auto&& feed) {
        const auto start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < passes; ++pass) {
            for (std::size_t at = 0; at < stream.size(); at += kChunk) {
                feed(std::string_view(stream).substr(at, kChunk));
                QCoreApplication::processEvents();
            }
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double viewSeconds = 0;
    double headlessSeconds = 0;
    std::size_t redraws = 0;
    double minGapMs = 1e9;
    double busySeconds = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            OurTerminal headless(g.cols, g.rows, 500);
            headlessSeconds += feedAll([&](std::string_view chunk) { headless.feed(chunk); });

            auto view = makeView(g);
            view->show();
            QCoreApplication::processEvents();
            view->redrawNs.clear();
            view->clock.start();
            viewSeconds += feedAll([&](std::string_view chunk) { view->feed(chunk); });
            redraws += view->redrawNs.size();
            busySeconds += view->busyNs / 1e9;
            for (std::size_t i = 1; i < view->redrawNs.size(); ++i)
                minGapMs = std::min(minGapMs, (view->redrawNs[i] - view->redrawNs[i - 1]) / 1e6);
        }
    }
    const double mb =
        static_cast<double>(stream.size()) * passes * rounds * static_cast<double>(state.iterations()) / 1e6;
    state.counters["view_MB/s"] = mb / viewSeconds;
    state.counters["headless_MB/s"] = mb / headlessSeconds;
    state.counters["view/headless"] = headlessSeconds / viewSeconds;
    state.counters["redraws/s"] = static_cast<double>(redraws) / viewSeconds;
    state.counters["min_gap_ms"] = redraws > 1 ? minGapMs : 0;
    state.counters["ms/redraw"] = redraws > 0 ? busySeconds * 1000 / static_cast<double>(redraws) : 0;
    state.counters["redraw_share"] = busySeconds / viewSeconds;
}

void registerAll(const RunMode& mode)
{
    for (const Geometry g : kGeometries) {
        for (const int runs : kRunsPerRow) {
            auto* full = benchmark::RegisterBenchmark(label("full", g, runs).c_str(), fullRedraw, g, runs);
            auto* rebuilt = benchmark::RegisterBenchmark(label("rebuilt", g, runs).c_str(), rebuildAndRedraw, g, runs);
            auto* row = benchmark::RegisterBenchmark(label("one-row", g, runs).c_str(), oneChangedRow, g, runs);
            for (auto* b : {full, rebuilt, row}) {
                b->Unit(benchmark::kMillisecond);
                if (mode.small)
                    b->Iterations(1);
            }
        }
    }
    for (const StreamKind kind : {StreamKind::ascii, StreamKind::sgr, StreamKind::tui}) {
        auto* b = benchmark::RegisterBenchmark((std::string("flood/") + std::string(name(kind))).c_str(), flood, kind,
                                               mode.small);
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    }
}

} // namespace

} // namespace kolvo::bench

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return kolvo::bench::benchMain(argc, argv, kolvo::bench::registerAll);
}
