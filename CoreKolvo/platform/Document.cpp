/*
 * Moves bytes between a file and the model of a subclass, which supplies read() and data(). File
 * failures are reported through the virtual fileError(), while errors from read() and data() are
 * passed on as they are.
 */
#include "platform/Document.h"

#include <QFile>
#include <QSaveFile>

namespace kolvo {

Result<void> Document::open()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return fileError(QStringLiteral("Cannot open %1: %2").arg(m_filePath, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even after a failure, so the error is checked before a partial
    // file reaches read().
    if (file.error() != QFileDevice::NoError)
        return fileError(QStringLiteral("Cannot read %1: %2").arg(m_filePath, file.errorString()));
    return read(bytes);
}

Result<void> Document::save()
{
    // Encoded before the file is opened, so a model that refuses to encode touches nothing on
    // disk.
    Result<QByteArray> bytes = data();
    if (!bytes)
        return bytes.error();
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return fileError(QStringLiteral("Cannot write %1: %2").arg(m_filePath, file.errorString()));
    // Only commit() replaces the target; a short write returns before it, and the temporary file
    // is discarded.
    if (file.write(bytes.value()) != bytes.value().size() || !file.commit())
        return fileError(QStringLiteral("Cannot write %1: %2").arg(m_filePath, file.errorString()));
    return {};
}

Error Document::fileError(const QString& message) const
{
    return Error{QStringLiteral("com.vestrel.kolvo.document"), -1, message};
}

} // namespace kolvo
