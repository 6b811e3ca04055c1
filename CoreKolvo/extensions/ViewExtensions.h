#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <optional>

class QWidget;

namespace kolvo {

// Draws child after (in front of) all its siblings.
void bringSubviewToFront(QWidget* child);

// A widget's own background colour: set fills the widget's background with it before the
// widget paints; absent clears it (the parent shows through again).
void setBackgroundColour(QWidget* widget, const std::optional<QColor>& colour);
std::optional<QColor> backgroundColour(const QWidget* widget);

// A widget's text colour (the palette's WindowText); absent unsets it, so the widget shows
// the colour it inherits again.
void setTextColour(QWidget* widget, const std::optional<QColor>& colour);

// A right or left border line of the given colour and width, kept at that edge as the widget
// resizes.
void addRightBorder(QWidget* widget, const QColor& colour, int width);
void addLeftBorder(QWidget* widget, const QColor& colour, int width);

// Whether the desktop's appearance is dark (Appearance::shared()).
bool isDarkMode();

// A copy of the image with colour painted over it source-atop: opaque parts take the colour
// and keep their alpha; transparent parts stay transparent.
QImage tint(const QImage& image, const QColor& colour);
QPixmap tint(const QPixmap& pixmap, const QColor& colour);

// "#RRGGBBAA" as a colour. Nothing without the "#", with another length than eight after it,
// or when the text starts with no hexadecimal digit; digits that stop early give the value of
// the leading run ("#FF00zz00" reads as 0xFF00).
std::optional<QColor> colorFromHex(const QString& text);

// A font of the given family and weight at a pixel size when that family is installed, else
// the UI font at that size and weight.
QFont namedFont(const QString& family, QFont::Weight weight, int pixelSize);

} // namespace kolvo
