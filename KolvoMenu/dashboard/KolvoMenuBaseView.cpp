#include "dashboard/KolvoMenuBaseView.h"

#include "dashboard/KolvoColor.h"
#include "dashboard/KolvoMenuBaseBackgroundView.h"
#include "extensions/LayoutMode.h"
#include "platform/Appearance.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace kolvo {

KolvoMenuBaseView::KolvoMenuBaseView(QWidget* parent) : QWidget(parent)
{
    // The frame's background paints before this view does: recolour it as soon as the
    // appearance changes, not only from our own paint, so no frame shows the old colour.
    connect(&Appearance::shared(), &Appearance::changed, this, &KolvoMenuBaseView::recolourBackground);
    if (parent)
        movedToWindow();
}

void KolvoMenuBaseView::recolourBackground()
{
    if (KolvoMenuBaseBackgroundView* background = backgroundView())
        background->setColor(KolvoColor::menuBackground());
}

KolvoMenuBaseBackgroundView* KolvoMenuBaseView::backgroundView() const
{
    QWidget* frame = parentWidget();
    if (!frame)
        return nullptr;
    for (QObject* child : frame->children()) {
        if (auto* view = qobject_cast<KolvoMenuBaseBackgroundView*>(child))
            return view;
    }
    return nullptr;
}

bool KolvoMenuBaseView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        movedToWindow();
    return handled;
}

void KolvoMenuBaseView::movedToWindow()
{
    QWidget* frame = parentWidget();
    // One background per frame: moving into the same window again reuses it rather than
    // stacking another full-size view under the content every time.
    if (!frame || backgroundView())
        return;
    auto* background = new KolvoMenuBaseBackgroundView(frame);
    background->setObjectName(QStringLiteral("KolvoMenuBaseBackgroundView"));
    addSubview(frame, background, {LayoutMode::fill()});
    background->lower();
    recolourBackground();
}

void KolvoMenuBaseView::paintEvent(QPaintEvent* event)
{
    recolourBackground();
    QPainter(this).fillRect(event->rect(), KolvoColor::defaultBackground());
}

} // namespace kolvo
