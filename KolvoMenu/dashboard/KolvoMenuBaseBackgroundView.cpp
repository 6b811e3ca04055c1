/*
 * Fills its area with one settable colour and lets mouse events through.
 */
#include "dashboard/KolvoMenuBaseBackgroundView.h"

#include <QPaintEvent>
#include <QPainter>

namespace kolvo {

KolvoMenuBaseBackgroundView::KolvoMenuBaseBackgroundView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KolvoMenuBaseBackgroundView::setColor(const QColor& color)
{
    // The base view sets the colour on each of its paints; an unchanged one must not schedule
    // another repaint.
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void KolvoMenuBaseBackgroundView::paintEvent(QPaintEvent* event)
{
    QPainter(this).fillRect(event->rect(), m_color);
}

} // namespace kolvo
