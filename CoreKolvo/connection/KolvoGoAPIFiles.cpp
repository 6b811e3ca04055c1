// File transfer between this computer and the server, through the agent.
#include "connection/HttpSession.h"
#include "connection/KolvoGoAPI.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QNetworkReply>
#include <QSaveFile>
#include <QUuid>

#include <memory>

namespace kolvo {

namespace {

bool is2xx(const QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

// From the text after the last "." of the file's name only, as the form's peer expects.
QString mimeTypeFor(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1);
    if (extension.isEmpty())
        return QStringLiteral("application/octet-stream");
    const QMimeType type = QMimeDatabase().mimeTypeForFile("file." + extension, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
}

// The download's local side: a temporary file next to the destination, opened when the first
// byte of a 2xx answer arrives and moved into place only when the answer is complete.
struct DownloadTarget {
    explicit DownloadTarget(const QString& path) : file(path) { file.setDirectWriteFallback(false); }
    bool write(const QByteArray& bytes)
    {
        if (failed)
            return false;
        if (!file.isOpen() && !file.open(QIODevice::WriteOnly))
            failed = true;
        if (!failed && file.write(bytes) != bytes.size())
            failed = true;
        return !failed;
    }
    bool commit()
    {
        if (!write({}))
            return false;
        return file.commit();
    }
    QSaveFile file;
    bool failed = false;
};

} // namespace

QNetworkReply* KolvoGoAPI::downloadFile(const QString& path, const QString& destinationPath,
                                        std::function<void(bool)> completion) const
{
    if (!isValid()) {
        completion(false);
        return nullptr;
    }
    const HttpRequest r =
        request("/downloadFile", "POST", QJsonDocument(QJsonObject{{"path", path}}).toJson(QJsonDocument::Compact));
    QNetworkRequest nr = r.toNetworkRequest(HttpSession::timeoutMs());
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_session->sendCustomRequest(nr, r.method, *r.body);

    auto target = std::make_shared<DownloadTarget>(destinationPath);
    // Streamed to the temporary file; an error answer's body is never written anywhere.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, target] {
        if (is2xx(reply) && !target->write(reply->readAll()))
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, target, completion] {
        const HttpOutcome outcome = HttpSession::outcomeOf(reply); // the bytes not yet written
        const bool done = !outcome.transportFailed() && is2xx(reply) && target->write(outcome.body) && target->commit();
        if (!done)
            target->file.cancelWriting();
        reply->deleteLater();
        completion(done);
    });
    return reply;
}

QNetworkReply* KolvoGoAPI::uploadFile(const QString& destination, const QString& fromPath,
                                      std::function<void(bool)> completion) const
{
    // The destination travels as a quoted header attribute, which has no escape the agent's form
    // reader would undo: a quote, a line end or NUL would end it or the header early.
    if (destination.contains(QLatin1Char('"')) || destination.contains(QLatin1Char('\r')) ||
        destination.contains(QLatin1Char('\n')) || destination.contains(QChar(0))) {
        log(QStringLiteral("Cannot upload to a server path holding a double quote, a line break or NUL"));
        completion(false);
        return nullptr;
    }
    QFile file(fromPath);
    if (!isValid() || !file.open(QIODevice::ReadOnly)) {
        completion(false);
        return nullptr;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        completion(false);
        return nullptr;
    }

    const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
    const QString fileName = QFileInfo(fromPath).fileName();
    QByteArray body;
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"filename\"\r\n";
    body += "\r\n";
    body += fileName.toUtf8() + "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"path\"; filename=\"" + destination.toUtf8() + "\"\r\n";
    body += "Content-Type: " + mimeTypeFor(fileName).toUtf8() + "\r\n\r\n";
    body += content;
    body += "\r\n--" + boundary + "--\r\n";

    HttpRequest r = request("/uploadFile", "POST", body);
    r.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    r.setHeader("Content-Length", QByteArray::number(body.size()));
    return start(r, [completion](const HttpOutcome& o) {
        completion(!o.transportFailed() && *o.status >= 200 && *o.status <= 299);
    });
}

} // namespace kolvo
