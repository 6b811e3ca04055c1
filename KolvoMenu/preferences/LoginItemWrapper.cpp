/*
 * Switches the start at login on and off by writing or removing one autostart file. The file's
 * presence is the whole state: its contents are written from the running program's path but not
 * read back. Failures are logged and returned as false.
 */
#include "preferences/LoginItemWrapper.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kolvo {

QString LoginItemWrapper::autostartPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/kolvo.desktop");
}

bool LoginItemWrapper::isEnabled()
{
    return QFileInfo(autostartPath()).isFile();
}

// For example, /opt/a$b becomes /opt/a\$b in the loop and "/opt/a\\$b" in the end; a backslash in
// the path ends up as four.
QString LoginItemWrapper::quotedExecArgument(const QString& program)
{
    // The desktop entry rules: an argument with reserved characters is double-quoted, and
    // inside the quotes '"', '`', '$' and '\' are escaped; '%' is a field code, so it doubles.
    QString escaped;
    for (const QChar c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    escaped.replace('%', QStringLiteral("%%"));
    // The key's value is then read as a string, which takes '\' as an escape once more.
    escaped.replace('\\', QStringLiteral("\\\\"));
    // These come after the doubling of backslashes, or their own backslash would be doubled and no
    // longer form an escape.
    escaped.replace('\n', QStringLiteral("\\n"));
    escaped.replace('\t', QStringLiteral("\\t"));
    escaped.replace('\r', QStringLiteral("\\r"));
    return '"' + escaped + '"';
}

// A single arg call does not scan the text it inserts, so a %1 within the program's path stays as
// it is.
QByteArray LoginItemWrapper::desktopEntry(const QString& program)
{
    QString entry = QStringLiteral("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Kolvo\n"
                                   "Comment=Watches your Linux servers from the tray\n"
                                   "Exec=%1\n"
                                   "Terminal=false\n"
                                   "X-GNOME-Autostart-enabled=true\n")
                        .arg(quotedExecArgument(program));
    return entry.toUtf8();
}

bool LoginItemWrapper::setEnabled(bool enabled)
{
    const QString path = autostartPath();
    if (!enabled) {
        // Nothing to remove counts as success, so switching off twice is fine.
        if (!QFileInfo::exists(path) || QFile::remove(path))
            return true;
        log(QStringLiteral("Could not remove the autostart entry %1").arg(path));
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        log(QStringLiteral("Could not create the autostart folder for %1").arg(path));
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only in commit. When a step
    // fails, the chain stops before or at commit and an earlier entry stays whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(desktopEntry(QCoreApplication::applicationFilePath())) < 0 ||
        !file.commit()) {
        log(QStringLiteral("Could not write the autostart entry %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace kolvo
