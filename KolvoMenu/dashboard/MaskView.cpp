/*
 * Lays a translucent colour over what lies beneath, looked up at each paint so that a repaint
 * follows the appearance.
 */
#include "dashboard/MaskView.h"

#include "dashboard/KolvoColor.h"

#include <QPaintEvent>
#include <QPainter>

namespace kolvo {

MaskView::MaskView(QWidget* parent) : QWidget(parent) {}

void MaskView::paintEvent(QPaintEvent* event)
{
    QColor colour = KolvoColor::defaultBackground();
    colour.setAlphaF(float(kOpacity));
    QPainter(this).fillRect(event->rect(), colour);
}

} // namespace kolvo
