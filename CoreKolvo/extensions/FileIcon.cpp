#include "extensions/FileIcon.h"

#include "platform/Log.h"

#include <QFileInfo>

namespace kolvo {

namespace {
const char* const kImages = ":/com.vestrel.KolvoMenu/images";
QString& imageFolder()
{
    static QString folder = QString::fromLatin1(kImages);
    return folder;
}
} // namespace

void FileIcon::useImageFolder(const QString& folder)
{
    imageFolder() = folder.isEmpty() ? QString::fromLatin1(kImages) : folder;
}

QPixmap FileIcon::imageNamed(const QString& name)
{
    // The name comes from a file name: never let it leave the image folder.
    if (name.isEmpty() || name.contains('/') || name.contains('\\') || name.startsWith('.'))
        return {};
    const QString path = imageFolder() + "/" + name + ".png";
    if (!QFileInfo::exists(path))
        return {};
    return QPixmap(path);
}

QPixmap FileIcon::icon(const QString& fileName, bool gimmeBig)
{
    const QString size = gimmeBig ? QStringLiteral("480") : QStringLiteral("56");
    const QPixmap blank = imageNamed("blank" + size);
    if (blank.isNull()) {
        // A build without its icons; say so rather than show nothing silently.
        static bool said = false;
        if (!said) {
            said = true;
            log("File icons: the image blank" + size + " is missing from the program's resources");
        }
        return imageNamed(QStringLiteral("blank56"));
    }
    const qsizetype dot = fileName.lastIndexOf('.');
    const QString extension = dot < 0 ? fileName : fileName.mid(dot + 1);
    const QPixmap forExtension = imageNamed(extension + size);
    return forExtension.isNull() ? blank : forExtension;
}

} // namespace kolvo
