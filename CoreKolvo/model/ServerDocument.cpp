/*
 * Connects a Remote to a file on disk, with the server's name as the file name. Reading goes from
 * bytes to JSON to a Remote, and writing goes the other way. Failures found here are reported
 * under the document's own error domain and code. A name that cannot be a file name is refused
 * both when the path is built and when the bytes are made.
 */
#include "model/ServerDocument.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kolvo {

Error ServerDocument::documentError(const QString& message)
{
    return Error{kErrorDomain, kErrorCode, message};
}

Result<std::unique_ptr<ServerDocument>> ServerDocument::fromFile(const QString& path)
{
    auto document = std::make_unique<ServerDocument>();
    // open() takes no path, so the path has to be set first.
    document->setFilePath(path);
    if (Result<void> opened = document->open(); !opened)
        return opened.error();
    return document;
}

std::optional<QString> ServerDocument::serverName(const QString& path)
{
    Result<std::unique_ptr<ServerDocument>> document = fromFile(path);
    if (!document)
        return std::nullopt;
    // Relies on remote being set, which read() does before it reports success.
    return document.value()->remote->remoteName;
}

Result<QString> ServerDocument::filePathFor(const QString& remoteName, const QString& folder)
{
    if (!Remote::isUsableFileName(remoteName))
        return documentError(QStringLiteral("The server name \"%1\" cannot be used as a file name").arg(remoteName));
    return folder + QLatin1Char('/') + remoteName;
}

Result<void> ServerDocument::saveIn(const QString& folder)
{
    if (!remote)
        return documentError(QStringLiteral("No server to save"));
    Result<QString> path = filePathFor(remote->remoteName, folder);
    if (!path)
        return path.error();
    const QString previous = filePath();
    // save() takes no path, so the new one is set beforehand. If saving fails, the old path is put
    // back and the document does not point at a file that was never written.
    setFilePath(path.value());
    Result<void> saved = save();
    if (!saved)
        setFilePath(previous);
    return saved;
}

Result<void> ServerDocument::read(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return documentError(QStringLiteral("Server document is not JSON: %1 at offset %2")
                                 .arg(parseError.errorString())
                                 .arg(parseError.offset));
    if (!json.isObject())
        return documentError(QStringLiteral("Server document is not a JSON object"));
    Result<std::shared_ptr<Remote>> decoded = Remote::fromJson(json.object());
    // Only the message is kept; the decoder's own domain and code are replaced by the document's.
    if (!decoded)
        return documentError(decoded.error().message);
    // Assigned only after everything has decoded, so a failed read leaves the earlier record in
    // place.
    remote = std::move(decoded).value();
    return {};
}

Result<QByteArray> ServerDocument::data() const
{
    // Nothing calls this without a record; an empty object could not be opened again.
    if (!remote)
        return documentError(QStringLiteral("No server to save"));
    // Checked again because the name is a public field and may have changed since the path was
    // built.
    if (!Remote::isUsableFileName(remote->remoteName))
        return documentError(
            QStringLiteral("The server name \"%1\" cannot be used as a file name").arg(remote->remoteName));
    return QJsonDocument(remote->toJson()).toJson(QJsonDocument::Compact);
}

Error ServerDocument::fileError(const QString& message) const
{
    return documentError(message);
}

} // namespace kolvo
