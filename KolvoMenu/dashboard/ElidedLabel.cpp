/*
 * Draws a label's text cut to the current width while text() stays whole. The paint takes its
 * string from shownText(), and minimumSizeHint() lets a layout shrink the label far enough for
 * cutting to happen.
 */
#include "dashboard/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace kolvo {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // The base hint for unwrapped text is as wide as the whole text, which would keep a layout
    // from narrowing the label.
    const QString first = text().isEmpty() ? QString() : text().left(1) + QStringLiteral("\u2026");
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(first) + m.left() + m.right(), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    const QString shown = shownText();
    // The whole text on demand, only while it is cut (a tool tip set by the owner stays).
    if (shown != text() && toolTip().isEmpty())
        setToolTip(text());
    QPainter p(this);
    // The active colours are used even in a window without focus, so the text does not change when
    // focus moves.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    p.setFont(font());
    p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shown);
}

} // namespace kolvo
