#include "extensions/FileExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

Error fileError(const QString& path, const QString& reason)
{
    return Error::kolvo(-1, QStringLiteral("Cannot read %1: %2").arg(path, reason));
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<QString> refusal(const struct stat& info, qint64 maxBytes)
{
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if (info.st_size > maxBytes)
        return QStringLiteral("larger than %1 bytes").arg(maxBytes);
    return std::nullopt;
}

} // namespace

Result<QByteArray> readRegularFile(const QString& path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return fileError(path, errnoText(errno));
    if (const auto reason = refusal(info, maxBytes))
        return fileError(path, *reason);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fileError(path, errnoText(errno));
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &info) != 0)
        return fileError(path, errnoText(errno));
    if (const auto reason = refusal(info, maxBytes))
        return fileError(path, *reason);
    // The buffer starts at the size fstat gave, not at the limit: most files are far smaller.
    // Reading goes on to one byte past the limit, so a file that grew since is refused, not cut.
    const qint64 limit = maxBytes + 1;
    QByteArray bytes;
    bytes.resize(std::min<qint64>(qint64(info.st_size) + 1, limit));
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() >= limit)
                break;
            bytes.resize(std::min<qint64>(bytes.size() * 2, limit));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fileError(path, errnoText(errno));
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maxBytes)
        return fileError(path, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    bytes.truncate(filled);
    return bytes;
}

} // namespace kolvo
