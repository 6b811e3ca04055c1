#pragma once

#include <QColor>
#include <QString>

namespace kolvo {

// The popover's named colours, looked up for the current appearance each time they are
// asked for; black when the catalogue lacks one.
struct KolvoColor {
    static QColor menuBackground();
    static QColor defaultBackground();
    static QColor toolbarDivider();
    static QColor primaryText();

    // Any named colour with the black fallback.
    static QColor named(const QString& name);
};

} // namespace kolvo
