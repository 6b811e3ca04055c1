/*
 * Shows one content widget in a top-level frame that is thrown away and built anew when its window
 * flags must change, with the content moved across. show() sizes and places the frame; closes,
 * whoever starts them, arrive through the frame's hide event in frameHidden(), which works out the
 * reason from m_closingExplicitly, the presentation and m_detached and emits didClose(). m_shown
 * decides whether a hide counts as a close, so it is cleared first where a frame is only being
 * swapped. A drag seen by the event filter turns a popup into a window through detach().
 */
#include "platform/Popover.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace kolvo {

class PopoverFrame : public QWidget {
public:
    PopoverFrame(Popover* owner, Qt::WindowFlags flags) : QWidget(nullptr, flags), m_owner(owner)
    {
        setObjectName(QStringLiteral("Popover"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    // A frame being replaced says nothing more to its popover.
    void release() { m_owner = nullptr; }

protected:
    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        // A click outside hides a Qt::Popup without any call to Popover, so the hide event is
        // where that close is noticed.
        if (m_owner)
            m_owner->frameHidden();
    }

private:
    QPointer<Popover> m_owner;
};

Popover::Popover(QObject* parent) : QObject(parent)
{
    rebuildFrame();
}

Popover::~Popover()
{
    delete m_frame.data();
}

void Popover::rebuildFrame()
{
    const bool wasShown = isShown();
    // The hide reaches frameHidden() at once, which clears m_detached, so a detached window gets a
    // popup's flags below unless the presentation is window.
    if (wasShown)
        performClose();
    Qt::WindowFlags flags = Qt::FramelessWindowHint;
    if (m_presentation == Presentation::window || m_detached)
        flags = Qt::Window;
    else if (m_behavior == Behavior::transient)
        flags |= Qt::Popup;
    else
        flags |= Qt::Tool | Qt::WindowStaysOnTopHint;
    auto* frame = new PopoverFrame(this, flags);
    if (m_presentation == Presentation::window || m_detached)
        frame->setWindowTitle(QStringLiteral("Kolvo"));
    // Moved before the old frame is deleted, which would otherwise delete it as its child.
    if (m_content) {
        m_content->setParent(frame);
        frame->layout()->addWidget(m_content);
    }
    frame->resize(m_size);
    if (m_frame)
        m_frame->release();
    delete m_frame.data();
    m_frame = frame;
    applyAppearance();
}

void Popover::setDetachArea(QWidget* area)
{
    if (m_detachArea)
        m_detachArea->removeEventFilter(this);
    m_detachArea = area;
    if (area)
        area->installEventFilter(this);
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_detachArea)
        return QObject::eventFilter(watched, event);
    // Only mouse events are looked at as such: the area sees every other kind too.
    const auto* mouse = dynamic_cast<const QMouseEvent*>(event);
    if (!mouse)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton)
            m_pressedAt = mouse->globalPosition().toPoint();
        break;
    case QEvent::MouseButtonRelease:
        m_pressedAt.reset();
        break;
    case QEvent::MouseMove:
        // shouldDetach is asked last, once the drag is long enough: with a drag distance of 10, a
        // press at (100, 50) moved to (104, 55) counts 9 and waits, while (106, 55) counts 11 and
        // detaches.
        if (m_pressedAt && (mouse->buttons() & Qt::LeftButton) && !m_detached &&
            m_presentation == Presentation::popup && isShown() &&
            (mouse->globalPosition().toPoint() - *m_pressedAt).manhattanLength() >= QApplication::startDragDistance() &&
            (!shouldDetach || shouldDetach())) {
            const QPoint moved = mouse->globalPosition().toPoint() - *m_pressedAt;
            m_pressedAt.reset();
            detach();
            // The new window stands where the popup stood; this makes up for the distance the
            // pointer has already gone.
            m_frame->move(m_frame->pos() + moved);
            // The window manager carries the window on with the pointer where it can.
            if (QWindow* window = m_frame->windowHandle())
                window->startSystemMove();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void Popover::detach()
{
    if (m_detached || !isShown() || m_presentation != Presentation::popup)
        return;
    // Read now, since the frame it belongs to is deleted in the rebuild.
    const QRect geometry = m_frame->geometry();
    m_detached = true;
    // The popup's frame goes without a close: a detached popover is still shown.
    rebuildFrameKeepingShown(geometry);
    Q_EMIT didDetach();
}

void Popover::rebuildFrameKeepingShown(const QRect& geometry)
{
    m_shown = false; // the old frame's hiding is no close
    rebuildFrame();
    m_frame->setGeometry(geometry);
    m_frame->setMinimumSize(0, 0);
    m_frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_shown = true;
    m_frame->show();
    m_frame->raise();
    m_frame->activateWindow();
}

void Popover::setDarkAppearance(bool dark)
{
    m_dark = dark;
    applyAppearance();
}

void Popover::applyAppearance()
{
    if (!m_frame)
        return;
    // Both are set outright: the desktop's appearance need not match the toolkit's palette.
    static const QPalette light(QColor(0xEF, 0xEF, 0xF1), QColor(0xFF, 0xFF, 0xFF));
    // QPalette works out the other colours from these two, button and window, so text comes out
    // light on the dark pair.
    static const QPalette dark(QColor(0x3A, 0x3A, 0x3C), QColor(0x2C, 0x2C, 0x2E));
    m_frame->setPalette(m_dark ? dark : light);
}

void Popover::setContentWidget(QWidget* widget)
{
    if (m_content == widget)
        return;
    delete m_content.data();
    m_content = widget;
    if (widget) {
        widget->setParent(m_frame);
        m_frame->layout()->addWidget(widget);
    }
}

void Popover::setContentSize(const QSize& size)
{
    m_size = size;
    if (m_frame) {
        // A window stays resizable by the user; a popup is fixed to its size.
        if (m_presentation == Presentation::window || m_detached)
            m_frame->resize(size);
        else
            m_frame->setFixedSize(size);
    }
}

void Popover::setBehavior(Behavior behavior)
{
    if (behavior == m_behavior)
        return;
    m_behavior = behavior;
    // A window's flags do not depend on the behaviour, so only a popup is rebuilt, which closes it
    // if shown.
    if (m_presentation == Presentation::popup)
        rebuildFrame();
    setContentSize(m_size);
}

void Popover::setPresentation(Presentation presentation)
{
    if (presentation == m_presentation)
        return;
    m_presentation = presentation;
    rebuildFrame();
    setContentSize(m_size);
}

QRect Popover::placement(const QRect& anchor, const QSize& size, const QRect& screen, const QPoint& pointer)
{
    const auto clampedLeft = [&](int left, int width) {
        // right() is the last pixel inside, hence the + 1: on a screen from 0 to 999 a width of
        // 400 may start at 600 at most. The inner max keeps the range valid for a popover wider
        // than the screen, which then starts at the left edge.
        return std::clamp(left, screen.left(), std::max(screen.left(), screen.right() - width + 1));
    };
    if (anchor.isEmpty()) {
        QRect r(QPoint(0, 0), QSize(size.width(), std::min(size.height(), screen.height())));
        r.moveLeft(clampedLeft(pointer.x() - size.width() / 2, size.width()));
        r.moveTop(std::clamp(pointer.y(), screen.top(), std::max(screen.top(), screen.bottom() - r.height() + 1)));
        return r;
    }
    // Below or above the icon, never over it: a popover over its icon would take the click meant
    // for the icon. The side with room for all of it wins, else the side with more room, and the
    // height stops there (the content scrolls).
    const int below = std::max(0, screen.bottom() - anchor.bottom());
    const int above = std::max(0, anchor.top() - screen.top());
    const bool downwards = size.height() <= below || (size.height() > above && below >= above);
    QRect r(QPoint(0, 0), QSize(size.width(), std::min(size.height(), downwards ? below : above)));
    if (downwards)
        r.moveTop(anchor.bottom() + 1);
    else
        r.moveBottom(anchor.top() - 1);
    r.moveLeft(clampedLeft(anchor.left() + anchor.width() / 2 - size.width() / 2, size.width()));
    return r;
}

void Popover::show(const QRect& anchor)
{
    if (m_detached && isShown()) {
        m_frame->raise();
        m_frame->activateWindow();
        return;
    }
    if (!m_frame || (m_presentation == Presentation::popup && m_frame->windowType() == Qt::Window))
        rebuildFrame(); // a popover detached before opens as a popup again
    setContentSize(m_size);
    if (m_presentation == Presentation::popup) {
        const QPoint pointer = QCursor::pos();
        QScreen* screen = QGuiApplication::screenAt(anchor.isEmpty() ? pointer : anchor.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
        const QRect placed = placement(anchor, m_size, available, pointer);
        // Comes before setGeometry(), which cannot go past the fixed size: placement() may have
        // cut the height.
        m_frame->setFixedSize(placed.size());
        m_frame->setGeometry(placed);
    }
    m_closingExplicitly = false;
    m_shown = true;
    m_frame->show();
    m_frame->raise();
    m_frame->activateWindow();
    Q_EMIT didShow();
}

void Popover::performClose()
{
    if (!isShown())
        return;
    // Set before hide(), which runs frameHidden() before it returns.
    m_closingExplicitly = true;
    m_frame->hide();
}

bool Popover::isShown() const
{
    return m_shown && m_frame && m_frame->isVisible();
}

bool Popover::isShownForToggle() const
{
    // The timer is valid only after an outside click: 120 ms after one this is still true, at 300
    // ms no longer.
    return isShown() || (m_sinceOutsideClose.isValid() && m_sinceOutsideClose.elapsed() < kReopenGraceMs);
}

QWidget* Popover::window() const
{
    return m_frame;
}

void Popover::frameHidden()
{
    if (!m_shown)
        return;
    m_shown = false;
    CloseReason reason = CloseReason::explicitClose;
    if (!m_closingExplicitly)
        reason = m_presentation == Presentation::window || m_detached ? CloseReason::windowClosed
                                                                      : CloseReason::outsideClick;
    // The state is settled before didClose() goes out, so a slot finds the popover closed and can
    // show it again.
    m_detached = false;
    m_closingExplicitly = false;
    if (reason == CloseReason::outsideClick)
        m_sinceOutsideClose.start();
    else
        m_sinceOutsideClose.invalidate();
    Q_EMIT didClose(reason);
}

} // namespace kolvo
