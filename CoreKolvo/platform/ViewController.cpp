/*
 * Turns Qt's show and hide events into the view life cycle, skipping the spontaneous ones that the
 * window system sends.
 */
#include "platform/ViewController.h"

#include <QShowEvent>

namespace kolvo {

ViewController::ViewController(QWidget* parent) : QWidget(parent) {}

void ViewController::loadViewIfNeeded()
{
    if (m_loaded)
        return;
    // Set before the call, so a viewDidLoad() that leads back here does not run a second time.
    m_loaded = true;
    viewDidLoad();
}

void ViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    loadViewIfNeeded();
    viewDidAppear();
}

void ViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    viewDidDisappear();
}

} // namespace kolvo
