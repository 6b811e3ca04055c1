/*
 * Gives widgets background colours, text colours and edge lines, and supplies tinted images,
 * parsed colours and fonts. Colours are applied through the widget's palette, and the background
 * is also recorded in a dynamic property. That record lets a background be read back, and lets it
 * be put back when clearing the text colour resets the whole palette.
 */
#include "extensions/ViewExtensions.h"

#include "extensions/LayoutMode.h"
#include "platform/Appearance.h"

#include <QApplication>
#include <QFontInfo>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace kolvo {

namespace {

const char* const kBackgroundProperty = "kolvoBackgroundColour";

void addBorder(QWidget* widget, const QColor& colour, int width, bool right)
{
    // The parent widget owns the line and deletes it with its other children.
    auto* line = new QWidget(widget);
    line->setObjectName(right ? QStringLiteral("rightBorder") : QStringLiteral("leftBorder"));
    // Clicks on the strip reach the widget underneath.
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    setBackgroundColour(line, colour);
    // In a parent 200 wide, a right border of width 2 has its trailing edge at 200 and so starts
    // at x 198.
    addSubview(widget, line,
               {right ? LayoutMode::pinTrailing(0) : LayoutMode::pinLeading(0), LayoutMode::width(width),
                LayoutMode::fillY()});
    line->raise();
}

} // namespace

void bringSubviewToFront(QWidget* child)
{
    child->raise();
}

void setBackgroundColour(QWidget* widget, const std::optional<QColor>& colour)
{
    if (!colour) {
        // An invalid QVariant removes a dynamic property, so backgroundColour() reports absent
        // afterwards.
        widget->setProperty(kBackgroundProperty, QVariant());
        widget->setAutoFillBackground(false);
        return;
    }
    widget->setProperty(kBackgroundProperty, *colour);
    // Starting from the current palette keeps a text colour that was set earlier.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, *colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

std::optional<QColor> backgroundColour(const QWidget* widget)
{
    const QVariant v = widget->property(kBackgroundProperty);
    if (!v.isValid())
        return std::nullopt;
    return v.value<QColor>();
}

void setTextColour(QWidget* widget, const std::optional<QColor>& colour)
{
    if (!colour) {
        // A palette that resolves nothing inherits every colour; keep our own background.
        widget->setPalette(QPalette());
        if (const std::optional<QColor> background = backgroundColour(widget))
            setBackgroundColour(widget, background);
        return;
    }
    // Unchanged colours set nothing: views recolour while they paint.
    if (widget->palette().color(QPalette::WindowText) == *colour)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, *colour);
    widget->setPalette(palette);
}

void addRightBorder(QWidget* widget, const QColor& colour, int width)
{
    addBorder(widget, colour, width, true);
}

void addLeftBorder(QWidget* widget, const QColor& colour, int width)
{
    addBorder(widget, colour, width, false);
}

bool isDarkMode()
{
    return Appearance::shared().isDarkMode();
}

QImage tint(const QImage& image, const QColor& colour)
{
    // The conversion gives the copy an alpha channel, which source-atop reads as its mask: under
    // opaque red, a pixel of alpha 128 turns red and stays at 128. Painting on the copy leaves the
    // caller's image as it was.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(out.rect(), colour);
    return out;
}

QPixmap tint(const QPixmap& pixmap, const QColor& colour)
{
    QPixmap out = QPixmap::fromImage(tint(pixmap.toImage(), colour));
    // Keeps the logical size: 32 pixels at ratio 2 still show as 16.
    out.setDevicePixelRatio(pixmap.devicePixelRatio());
    return out;
}

std::optional<QColor> colorFromHex(const QString& text)
{
    if (!text.startsWith('#') || text.size() != 9)
        return std::nullopt;
    quint32 value = 0;
    int digits = 0;
    for (const QChar ch : QStringView(text).mid(1)) {
        const int d = QStringLiteral("0123456789abcdef").indexOf(ch.toLower());
        if (d < 0)
            break;
        // Eight digits at most fill the 32 bits exactly. "#FF8000CC" gives red 255, green 128,
        // blue 0, alpha 204. A run that stops early is not shifted up, so 0xFF00 gives blue 255
        // and alpha 0.
        value = value * 16 + quint32(d);
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return QColor(int((value >> 24) & 0xff), int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

QFont namedFont(const QString& family, QFont::Weight weight, int pixelSize)
{
    QFont font(family);
    font.setWeight(weight);
    font.setPixelSize(pixelSize);
    // Qt substitutes another font for a missing family without an error, so the font actually
    // chosen has to be checked.
    if (QFontInfo(font).exactMatch())
        return font;
    QFont ui = QApplication::font();
    ui.setWeight(weight);
    ui.setPixelSize(pixelSize);
    return ui;
}

} // namespace kolvo
