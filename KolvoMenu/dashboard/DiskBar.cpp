/*
 * Paints the bar by hand as a rounded track with a fill on top; the base class supplies the range
 * and value.
 */
#include "dashboard/DiskBar.h"

#include "dashboard/KolvoColor.h"

#include <QPainter>
#include <QPainterPath>

namespace kolvo {

const QColor DiskBar::kBarColor = QColor(10, 132, 255);

DiskBar::DiskBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void DiskBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const double radius = track.height() / 2;
    QColor trackColour = KolvoColor::primaryText();
    trackColour.setAlphaF(0.15f);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    p.fillPath(trackPath, trackColour);

    const int span = maximum() - minimum();
    // An empty range would divide by zero below; a value at the minimum, or under it as after
    // reset(), leaves the bare track.
    if (span <= 0 || value() <= minimum())
        return;
    const double share = double(value() - minimum()) / span;
    // Clip the fill to the track, so a short fill keeps the track's rounded start.
    p.setClipPath(trackPath);
    // With the range 0 to 100, a value of 25 on a track 200 wide fills 50.
    p.fillRect(QRectF(track.left(), track.top(), track.width() * share, track.height()), kBarColor);
}

} // namespace kolvo
