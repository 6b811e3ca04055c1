#include "dashboard/KolvoMenuBaseView.h"

#include "dashboard/KolvoColor.h"
#include "dashboard/KolvoMenuBaseBackgroundView.h"
#include "extensions/LayoutMode.h"
#include "platform/Appearance.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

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
    // Every widget of the popover without a colour of its own (labels, captions, the empty
    // row) inherits these, so none keeps the toolkit's light text or background when the
    // desktop is dark and the toolkit's palette is not.
    QPalette colours = palette();
    const QColor background = KolvoColor::defaultBackground();
    const QColor text = KolvoColor::primaryText();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        colours.setColor(role, background);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colours.setColor(role, text);
    if (colours != palette() || colours.resolveMask() != palette().resolveMask())
        setPalette(colours);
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
