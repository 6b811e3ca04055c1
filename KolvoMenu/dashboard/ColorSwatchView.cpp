/*
 * Keeps one colour and fills the widget's rounded outline with it at the next repaint.
 */
#include "dashboard/ColorSwatchView.h"

#include <QPainter>
#include <QPainterPath>

namespace kolvo {

ColorSwatchView::ColorSwatchView(QWidget* parent) : QWidget(parent) {}

void ColorSwatchView::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ColorSwatchView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // Pixels outside the curve are left unpainted, so the corners show what lies behind.
    p.fillPath(path, m_color);
}

} // namespace kolvo
