#include "dashboard/RadialView.h"

#include "dashboard/KolvoColor.h"
#include "extensions/LayoutMode.h"
#include "extensions/ViewExtensions.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStaticText>

#include <algorithm>
#include <cmath>

namespace kolvo {

namespace {

// A centred one-line label that keeps its laid-out text between paints: the ring repaints
// under it every frame, and laying the text out again each time is most of a label's paint.
class RingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Anything but plain centred text on one line is drawn the usual way.
        if (!isEnabled() || alignment() != Qt::AlignCenter || textFormat() != Qt::PlainText || indent() > 0 ||
            margin() != 0 || text().contains(QLatin1Char('\n'))) {
            QLabel::paintEvent(event);
            return;
        }
        if (m_laidOut.text() != text() || m_font != font()) {
            m_font = font();
            m_laidOut.setText(text());
            m_laidOut.setTextFormat(Qt::PlainText);
            m_laidOut.prepare(QTransform(), m_font);
        }
        QPainter p(this);
        p.setFont(m_font);
        p.setPen(palette().color(foregroundRole()));
        const QRectF area = contentsRect();
        const QSizeF size = m_laidOut.size();
        p.drawStaticText(QPointF(area.left() + (area.width() - size.width()) / 2,
                                 area.top() + (area.height() - size.height()) / 2),
                         m_laidOut);
    }

private:
    QStaticText m_laidOut;
    QFont m_font;
};

QLabel* makeLabel(QWidget* parent, const QString& family, QFont::Weight weight, int size)
{
    auto* label = new RingLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(namedFont(family, weight, size));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(p);
    return label;
}

// A share as the ring draws it: a reading outside 0..100, or none at all, never draws more
// than the whole ring or a negative arc.
double drawnShare(double value)
{
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, 0.0, 100.0);
}

} // namespace

RadialView::RadialView(QWidget* parent) : QWidget(parent)
{
    setupLabels();
}

void RadialView::setupLabels()
{
    m_percentLabel = makeLabel(this, QStringLiteral("Avenir Next"), QFont::DemiBold, 18);
    m_percentLabel->setObjectName(QStringLiteral("percentLabel"));
    m_describeLabel = makeLabel(this, QStringLiteral("Avenir Next"), QFont::Normal, 14);
    m_describeLabel->setObjectName(QStringLiteral("describeLabel"));
    // The number sits 6 above the centre, 18 high; the caption, 34 high, starts where the
    // number ends (3 below the centre), so its centre is 20 below the view's.
    addSubview(this, m_percentLabel, {LayoutMode::centerYOffset(-6), LayoutMode::fillX(), LayoutMode::height(18)});
    addSubview(this, m_describeLabel,
               {LayoutMode::centerYOffset(-6 + 9 + 17), LayoutMode::fillX(), LayoutMode::height(34)});
}

QString RadialView::percentText(double amount)
{
    if (!std::isfinite(amount))
        return QStringLiteral("0%");
    // Formatted from the double: no integer conversion that a huge reading could overflow.
    return QString::number(std::trunc(amount) + 0.0, 'f', 0) + '%';
}

std::vector<RadialView::DrawnArc> RadialView::arcs() const
{
    std::vector<DrawnArc> out;
    // Qt's angles are counter-clockwise from 3 o'clock as seen on screen; 12 o'clock is 90.
    // Both ends fall on sixteenths of a degree, the steps QPainter::drawArc takes.
    double start = 90;
    for (const RadialViewComponents& c : viewComponents) {
        const double sweep = drawnShare(c.value) * 3.6;
        if (sweep > 0)
            out.push_back({int(std::lround(start * 16)), -int(std::lround(sweep * 16)), c.color.rgba()});
        start -= sweep;
    }
    return out;
}

void RadialView::refresh()
{
    // Set before the paint: a label changed while its parent paints is painted a second time.
    // A new number repaints the label's own rectangle (the ring behind it included).
    m_percentLabel->setText(percentText(percentAmount));
    // The paint also recolours the labels: a change of appearance repaints even a ring whose
    // arcs stayed.
    const QColor text = KolvoColor::primaryText();
    const bool recolour = m_percentLabel->palette().color(QPalette::WindowText) != text ||
                          m_describeLabel->palette().color(QPalette::WindowText) != text;
    if (!m_painted || recolour || arcs() != m_drawn)
        update();
}

void RadialView::paintEvent(QPaintEvent*)
{
    m_painted = true;
    m_drawn = arcs();
    if (viewComponents.empty())
        return;
    const QRectF inset = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    const double radius = inset.width() / 2;
    const QPointF centre = inset.center();
    const QRectF ring(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Each arc is the band between radius ± half the line width, cut off square at its two
    // angles: filled as one outline, which costs far less than stroking a thick arc.
    const double half = kLineWidth / 2.0;
    const QRectF outer = ring.adjusted(-half, -half, half, half);
    const QRectF inner = ring.adjusted(half, half, -half, -half);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const DrawnArc& arc : m_drawn) {
        const double from = arc.from / 16.0;
        const double span = arc.span / 16.0;
        QPainterPath band;
        band.arcMoveTo(outer, from);
        band.arcTo(outer, from, span);
        band.arcTo(inner, from + span, -span);
        band.closeSubpath();
        p.fillPath(band, QColor::fromRgba(arc.colour));
    }
    p.end();

    m_percentLabel->setText(percentText(percentAmount));
    const QColor text = KolvoColor::primaryText();
    setTextColour(m_percentLabel, text);
    setTextColour(m_describeLabel, text);
    if (children().constLast() != m_percentLabel)
        bringSubviewToFront(m_percentLabel);
}

} // namespace kolvo
