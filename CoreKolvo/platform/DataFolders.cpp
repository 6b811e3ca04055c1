/*
 * Builds both folder paths from the user's generic data location; asking for a path creates
 * nothing, so call ensure() before writing there.
 */
#include "platform/DataFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace kolvo {

namespace {
QString kolvoRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kolvo";
}
} // namespace

QString DataFolders::servers()
{
    return kolvoRoot() + "/Servers";
}

QString DataFolders::keys()
{
    return kolvoRoot() + "/Keys";
}

bool DataFolders::ensure(const QString& folder)
{
    return QDir().mkpath(folder);
}

} // namespace kolvo
