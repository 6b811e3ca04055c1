// A terminal view with a recording host, on the offscreen platform.
#pragma once

#include "terminal-view/TerminalView.h"
#include "terminal-view/TerminalViewDelegate.h"

#include <QCoreApplication>
#include <QImage>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kolvo::test {

// Records what a view tells its host.
class RecordingViewDelegate : public TerminalViewDelegate {
public:
    struct Size {
        int cols;
        int rows;
        friend bool operator==(const Size&, const Size&) = default;
    };
    std::vector<Size> sizes;
    std::vector<QString> titles;
    std::vector<std::string> sent;
    std::vector<double> positions;
    int bells = 0;

    void sizeChanged(TerminalView&, int newCols, int newRows) override { sizes.push_back({newCols, newRows}); }
    void setTerminalTitle(TerminalView&, const QString& title) override { titles.push_back(title); }
    void send(TerminalView&, std::span<const std::uint8_t> data) override
    {
        sent.emplace_back(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void scrolled(TerminalView&, double position) override { positions.push_back(position); }
    void bell(TerminalView&) override { ++bells; }
};

// A view that counts its redraws and remembers the areas it invalidated.
class ProbedTerminalView : public TerminalView {
public:
    using TerminalView::TerminalView;
    int displayUpdates = 0;
    std::vector<QRect> invalidated;

    void updateDisplay(bool notifyAccessibility) override
    {
        ++displayUpdates;
        TerminalView::updateDisplay(notifyAccessibility);
    }

protected:
    void invalidate(const QRect& area) override
    {
        invalidated.push_back(area);
        TerminalView::invalidate(area);
    }
};

// A font every test machine has: the fixed-pitch system font at a pixel size, so cells are whole.
inline QFont testFont()
{
    QFont font = FontSet::defaultFont();
    font.setPixelSize(14);
    return font;
}

// A view whose frame holds exactly cols x rows cells beside the scroller.
inline std::unique_ptr<ProbedTerminalView> makeView(int cols = 80, int rows = 25)
{
    auto view = std::make_unique<ProbedTerminalView>(QRect(0, 0, 400, 300), testFont());
    view->resizeGrid(cols, rows);
    view->setFrame(view->getOptimalFrameSize());
    // A clean slate: what set-up marked is drawn, so tests see only their own changes.
    view->updateDisplay(false);
    view->invalidated.clear();
    view->displayUpdates = 0;
    return view;
}

// Runs the queued refresh, if any, without waiting on the clock.
inline void flushRefresh(TerminalView& view)
{
    if (view.pendingDisplay())
        view.updateDisplay(true);
}

// The pixel at the centre of a cell, as drawn by the view.
inline QColor cellCentre(const QImage& image, const TerminalView& view, int col, int row)
{
    const QSizeF cell = view.cellDimension();
    const qreal dpr = image.devicePixelRatio();
    const int x = static_cast<int>((cell.width() * col + cell.width() / 2) * dpr);
    const int y = static_cast<int>((cell.height() * row + cell.height() / 2) * dpr);
    return image.pixelColor(x, y);
}

// The top-left pixel of a cell: its background, clear of any glyph.
inline QColor cellCorner(const QImage& image, const TerminalView& view, int col, int row)
{
    const QSizeF cell = view.cellDimension();
    return image.pixelColor(static_cast<int>(std::ceil(cell.width() * col)),
                            static_cast<int>(std::ceil(cell.height() * row)));
}

} // namespace kolvo::test
