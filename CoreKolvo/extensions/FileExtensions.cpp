#include "extensions/FileExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kolvo {

bool buildPathTo(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo::exists(folder))
        return true;
    return QDir().mkpath(folder);
}

bool touchFile(const QString& path)
{
    if (QFileInfo::exists(path))
        return true;
    QFile file(path);
    // NewOnly: a file that appears in the meantime is left as it is.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || QFileInfo::exists(path);
}

} // namespace kolvo
