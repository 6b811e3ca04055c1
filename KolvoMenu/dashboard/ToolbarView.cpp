/*
 * Fills just the exposed part of the bar, asking for the menu background anew at each paint.
 */
#include "dashboard/ToolbarView.h"

#include "dashboard/KolvoColor.h"

#include <QPaintEvent>
#include <QPainter>

namespace kolvo {

ToolbarView::ToolbarView(QWidget* parent) : QWidget(parent) {}

void ToolbarView::paintEvent(QPaintEvent* event)
{
    QPainter(this).fillRect(event->rect(), KolvoColor::menuBackground());
}

} // namespace kolvo
