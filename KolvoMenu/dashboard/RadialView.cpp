#include "dashboard/RadialView.h"

#include "dashboard/KolvoColor.h"
#include "extensions/LayoutMode.h"
#include "extensions/ViewExtensions.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QResizeEvent>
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
        // The owner sets the caption's text on the label itself: the ring places it anew.
        if (auto* ring = qobject_cast<RadialView*>(parentWidget()))
            ring->layoutLabels();
        // Anything but plain centred text on one line is drawn the usual way.
        if (!isEnabled() || alignment() != Qt::AlignCenter || textFormat() != Qt::PlainText || indent() > 0 ||
            margin() != 0 || text().contains(QLatin1Char('\n'))) {
            QLabel::paintEvent(event);
            return;
        }
        if (m_text != text() || m_font != font() || m_width != contentsRect().width()) {
            m_text = text();
            m_font = font();
            m_width = contentsRect().width();
            m_laidOut.setText(RadialView::shownText(this));
            m_laidOut.setTextFormat(Qt::PlainText);
            m_laidOut.prepare(QTransform(), m_font);
        }
        QPainter p(this);
        p.setFont(m_font);
        p.setPen(palette().color(foregroundRole()));
        const QRectF area = contentsRect();
        const QSizeF size = m_laidOut.size();
        p.drawStaticText(
            QPointF(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2),
            m_laidOut);
    }

private:
    QStaticText m_laidOut;
    QString m_text;
    QFont m_font;
    int m_width = -1;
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
    // Placed by layoutLabels(): inside the ring's hole, whatever the fonts.
}

QString RadialView::shownText(const QLabel* label)
{
    return label->fontMetrics().elidedText(label->text(), Qt::ElideRight, label->contentsRect().width());
}

void RadialView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLabels();
}

// The number over the caption, centred on the ring, in the largest type up to the designed
// sizes at which both fit inside the hole (the narrowest chord of the block, at its top and
// bottom edges, holds each line); at the smallest type what still does not fit is cut with "…".
void RadialView::layoutLabels()
{
    const QRectF inset = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    const double hole = std::max(0.0, inset.width() / 2 - kLineWidth / 2.0 - 1);
    const QPointF centre = inset.center();
    const QString number = m_percentLabel->text();
    const QString caption = m_describeLabel->text();
    const auto key =
        std::make_tuple(size(), number, caption, m_percentLabel->font().family(), m_describeLabel->font().family());
    if (key == m_laidOutFor)
        return;
    m_laidOutFor = key;

    QFont numberFont = m_percentLabel->font();
    QFont captionFont = m_describeLabel->font();
    int numberHeight = 0;
    int blockHeight = 0;
    int width = 0;
    for (int px = kNumberType; px >= kSmallestType; --px) {
        numberFont.setPixelSize(px);
        captionFont.setPixelSize(std::max(kSmallestType, int(std::lround(px * double(kCaptionType) / kNumberType))));
        // Whole pixels, as the labels lay the text out.
        const QFontMetrics n(numberFont);
        const QFontMetrics c(captionFont);
        numberHeight = n.height();
        blockHeight = numberHeight + (caption.isEmpty() ? 0 : c.height());
        const double half = blockHeight / 2.0;
        // The chord at the block's top and bottom; the left edge is rounded in, the width down.
        width = half < hole ? std::max(0, int(std::floor(2 * std::sqrt(hole * hole - half * half))) - 1) : 0;
        if (n.horizontalAdvance(number) <= width && c.horizontalAdvance(caption) <= width)
            break;
    }
    if (blockHeight / 2.0 >= hole)
        width = 0; // no room for any text at all
    const int left = int(std::ceil(centre.x() - width / 2.0));
    const int top = int(std::ceil(centre.y() - blockHeight / 2.0));
    m_percentLabel->setFont(numberFont);
    m_describeLabel->setFont(captionFont);
    m_percentLabel->setGeometry(left, top, width, numberHeight);
    m_describeLabel->setGeometry(left, top + numberHeight, width, blockHeight - numberHeight);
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
    layoutLabels();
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
    // The owner sets the caption's text without telling the ring.
    layoutLabels();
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
