/*
 * Paints the caret as a solid box or a hollow frame. The setters just store their values, so call
 * updateView() after them to schedule the repaint.
 */
#include "terminal-view/CaretView.h"

#include <QPainter>
#include <QPalette>

namespace kolvo {

CaretView::CaretView(const QRect& frame, QWidget* parent)
    : QWidget(parent), m_caretColor(QPalette().color(QPalette::Active, QPalette::Highlight))
{
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    updateView();
}

void CaretView::updateView()
{
    update();
}

void CaretView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_focused) {
        painter.fillRect(rect(), m_caretColor);
        return;
    }
    // Four bands, so the outline stays exactly kOutlineWidth wide whatever the cell size.
    const int w = width();
    const int h = height();
    // Caps the band at the widget's size: a 1 x 20 caret gets b = 1, so no band starts at a
    // negative offset.
    const int b = std::min({kOutlineWidth, w, h});
    painter.fillRect(QRect(0, 0, w, b), m_caretColor);
    painter.fillRect(QRect(0, h - b, w, b), m_caretColor);
    painter.fillRect(QRect(0, 0, b, h), m_caretColor);
    painter.fillRect(QRect(w - b, 0, b, h), m_caretColor);
}

} // namespace kolvo
