/*
 * Derives four drawing faces from one font and finds a usable font to start from.
 */
#include "terminal-view/FontSet.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace kolvo {

// Each face is a copy with flags added and none cleared, so a font that is already bold stays bold
// in normal.
FontSet::FontSet(const QFont& font) : normal(font), bold(font), italic(font), boldItalic(font)
{
    bold.setBold(true);
    italic.setItalic(true);
    boldItalic.setBold(true);
    boldItalic.setItalic(true);
}

QFont FontSet::defaultFont()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

QFont FontSet::firstInstalled(std::initializer_list<const char*> families, qreal pointSize)
{
    for (const char* family : families) {
        QFont font(QString::fromLatin1(family));
        font.setPointSizeF(pointSize);
        if (QFontInfo(font).exactMatch())
            return font;
    }
    QFont font = defaultFont();
    font.setPointSizeF(pointSize);
    return font;
}

// Takes the result of faceIndex(): bold adds 1 and italic adds 2, so both give 3. Other values
// fall back to normal.
const QFont& FontSet::face(int index) const
{
    switch (index) {
    case 1:
        return bold;
    case 2:
        return italic;
    case 3:
        return boldItalic;
    default:
        return normal;
    }
}

} // namespace kolvo
