/*
 * Decides whether a server name is free by reading the servers folder on each call, so the answer
 * holds only for that moment.
 */
#include "setup/ServerNames.h"

#include "model/Remote.h"
#include "model/ServerDocument.h"
#include "platform/DataFolders.h"

#include <QDir>
#include <QFileInfo>

namespace kolvo {

std::optional<QString> ServerNames::refusal(const QString& name, const QString& ownFile)
{
    if (name.isEmpty())
        return std::nullopt;
    if (!Remote::isUsableFileName(name))
        return kNotAFileName;
    const QDir folder(DataFolders::servers());
    const QString own = ownFile.isEmpty() ? QString() : QFileInfo(ownFile).absoluteFilePath();
    const QStringList files = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& file : files) {
        const QString path = folder.absoluteFilePath(file);
        // Paths are compared as absolute strings. For a new server own is empty and matches no
        // entry, so each file is checked.
        if (path == own)
            continue;
        if (file == name || ServerDocument::serverName(path) == name)
            return kTaken;
    }
    return std::nullopt;
}

} // namespace kolvo
