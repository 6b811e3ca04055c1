/*
 * Wraps a QSystemTrayIcon, which it owns as its parent, and turns activations into pressed(); the
 * rest passes straight through to the icon.
 */
#include "platform/StatusItem.h"

#include <QSystemTrayIcon>

namespace kolvo {

StatusItem::StatusItem(QObject* parent) : QObject(parent), m_icon(new QSystemTrayIcon(this))
{
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Middle clicks and context menu requests are ignored. Where the platform reports a double
        // click, it counts as a press too.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT pressed();
    });
}

StatusItem::~StatusItem() = default;

bool StatusItem::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::setImage(const QIcon& icon)
{
    m_icon->setIcon(icon);
}

QIcon StatusItem::image() const
{
    return m_icon->icon();
}

void StatusItem::setToolTip(const QString& text)
{
    m_icon->setToolTip(text);
}

void StatusItem::setVisible(bool visible)
{
    m_icon->setVisible(visible);
}

bool StatusItem::isVisible() const
{
    return m_icon->isVisible();
}

QRect StatusItem::geometry() const
{
    return m_icon->geometry();
}

} // namespace kolvo
