/*
 * Finds a resource folder by trying a list of roots in order, then looks up files inside it. The
 * first root with a matching directory wins; later roots are not searched for files it lacks.
 */
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kolvo {

std::optional<Bundle> Bundle::forIdentifier(const QString& identifier)
{
    // The identifier becomes one path component, so separators and a leading dot, which covers
    // "..", are refused.
    if (identifier.isEmpty() || identifier.contains('/') || identifier.startsWith('.'))
        return std::nullopt;
    QStringList roots;
    const QString override = qEnvironmentVariable("KOLVO_RESOURCES");
    if (!override.isEmpty())
        roots << override;
    roots << QStringLiteral(KOLVO_BUILD_RESOURCES);
    // applicationDirPath() needs an application object, so this root is left out without one.
    if (QCoreApplication::instance())
        roots << QCoreApplication::applicationDirPath() + "/../share/kolvo";
    roots << QStringLiteral(KOLVO_INSTALL_RESOURCES);
    for (const QString& root : roots) {
        const QFileInfo info(root + "/" + identifier);
        if (info.isDir())
            return Bundle(identifier, info.canonicalFilePath());
    }
    return std::nullopt;
}

std::optional<QString> Bundle::pathForResource(const QString& name, const QString& type) const
{
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return std::nullopt;
    const QString file = type.isEmpty() ? name : name + "." + type;
    const QFileInfo info(m_path + "/" + file);
    if (!info.exists())
        return std::nullopt;
    return info.filePath();
}

} // namespace kolvo
