#include "platform/Document.h"

#include "extensions/FileExtensions.h"

#include <QSaveFile>

namespace kolvo {

Result<void> Document::open()
{
    // Whatever stands at the path is read only when it is a small regular file: a link to a
    // device or a FIFO must neither fill memory nor hold the caller in open() for ever.
    Result<QByteArray> bytes = readRegularFile(m_filePath, kMaxFileBytes);
    if (!bytes)
        return fileError(bytes.error().message);
    return read(bytes.value());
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
