#pragma once

#include <QPixmap>
#include <QString>

namespace kolvo {

// The icon of a file by its name's extension: the image "<extension>56" (or "480" when big)
// among the program's images, else "blank56" / "blank480". Images are Qt resources of the
// program under ":/com.vestrel.KolvoMenu/images/<name>.png".
class FileIcon {
public:
    static QPixmap icon(const QString& fileName, bool gimmeBig);

    // The image of that name, or a null pixmap.
    static QPixmap imageNamed(const QString& name);

    // Looks images up in another folder (tests); empty returns to the program's resources.
    static void useImageFolder(const QString& folder);
};

} // namespace kolvo
