// The four faces a terminal view draws with, made from one font.
#pragma once

#include <QFont>

namespace kolvo {

struct FontSet {
    QFont normal;
    QFont bold;
    QFont italic;
    QFont boldItalic;

    // The faces of the given font: the font itself, then its bold, italic and bold-italic forms.
    explicit FontSet(const QFont& font);
    FontSet() : FontSet(defaultFont()) {}

    // The desktop's fixed-pitch font at its own size.
    static QFont defaultFont();
    // The first of the named families that is installed, at the given point size; the desktop's
    // fixed-pitch font at that size when none is (a QFont never fails, so each is checked).
    static QFont firstInstalled(std::initializer_list<const char*> families, qreal pointSize);

    // 0 normal, 1 bold, 2 italic, 3 bold italic.
    const QFont& face(int index) const;
    static int faceIndex(bool bold, bool italic) { return (bold ? 1 : 0) + (italic ? 2 : 0); }
};

} // namespace kolvo
