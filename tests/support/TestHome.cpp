/*
 * Points the process's environment and QSettings at one temporary folder. install() has to run
 * before anything reads HOME or the XDG variables or creates a QSettings object, since neither
 * environment values already read nor existing settings objects follow the change. Later calls of
 * install() return early, and path() is empty until the first.
 */
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace kolvo::test {

namespace {
std::unique_ptr<QTemporaryDir>& home()
{
    // A function-local static lives until normal process exit, when its destructor removes the
    // folder.
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

void TestHome::install()
{
    auto& dir = home();
    if (dir)
        return;
    dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kolvo-test-home-XXXXXX");
    if (!dir->isValid())
        std::abort();
    const QString root = dir->path();
    const auto set = [&](const char* name, const QString& sub) {
        const QString p = sub.isEmpty() ? root : root + "/" + sub;
        QDir().mkpath(p);
        qputenv(name, p.toUtf8());
    };
    set("HOME", {});
    set("XDG_CONFIG_HOME", ".config");
    set("XDG_DATA_HOME", ".local/share");
    set("XDG_CACHE_HOME", ".cache");
    set("XDG_STATE_HOME", ".local/state");
    // The user's runtime folder (the single-instance lock and socket): owner only, as a login's.
    set("XDG_RUNTIME_DIR", ".runtime");
    // mkpath() leaves the mode to the umask, so the folder is narrowed to 0700 afterwards.
    QFile::setPermissions(root + "/.runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/.config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/.config");
}

QString TestHome::path()
{
    return home() ? home()->path() : QString();
}

} // namespace kolvo::test
