/*
 * Sends requests through a network manager and reports each result as one HttpOutcome. send
 * applies time-out, redirect and cache settings, starts the transfer and returns the reply at
 * once. When the reply finishes, outcomeOf collects status, error and body, the caller's function
 * runs, and the reply is scheduled for deletion. An optional body limit is enforced both during
 * the transfer and at its end.
 */
#include "connection/HttpSession.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace kolvo {

namespace {
// Qt reports HTTP statuses as errors too; these ranges are the ones that mean "a status came".
bool isStatusError(QNetworkReply::NetworkError e)
{
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
           (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}
} // namespace

bool HttpOutcome::transportFailed() const
{
    // A 404 has a status and an error in the first range, so it is an answer, not a transport
    // failure. A connection lost after the status arrived does count as failed.
    return !status || (error != QNetworkReply::NoError && !isStatusError(error));
}

QNetworkAccessManager* HttpSession::shared()
{
    static QNetworkAccessManager* session = [] {
        // The application object becomes the parent, so it must exist before the first call.
        auto* s = new QNetworkAccessManager(QCoreApplication::instance());
        // Replies are deleted by the completion in send, so the manager must not do it as well.
        s->setAutoDeleteReplies(false);
        return s;
    }();
    return session;
}

int HttpSession::timeoutMs()
{
    return int(AppSettings::httpTimeout() * 1000);
}

HttpOutcome HttpSession::outcomeOf(QNetworkReply* reply)
{
    HttpOutcome out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP answer the attribute is invalid and the status stays unset.
    if (status.isValid())
        out.status = status.toInt();
    out.error = reply->error();
    if (reply->isOpen()) // an aborted reply is closed
        out.body = reply->readAll();
    return out;
}

QNetworkReply* HttpSession::send(QNetworkAccessManager* session, const HttpRequest& request,
                                 std::function<void(const HttpOutcome&)> done, Redirects redirects,
                                 bool reloadIgnoringCache, qint64 maxBody)
{
    QNetworkRequest r = request.toNetworkRequest(timeoutMs());
    // With refuse, a redirect answer itself is the outcome; otherwise redirects are followed, but
    // not from https to http.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects == Redirects::refuse
                                                                 ? QNetworkRequest::ManualRedirectPolicy
                                                                 : QNetworkRequest::NoLessSafeRedirectPolicy);
    if (reloadIgnoringCache)
        r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = request.body ? session->sendCustomRequest(r, request.method, *request.body)
                                        : session->sendCustomRequest(r, request.method);
    // A negative limit means none.
    if (maxBody >= 0) {
        // The extra byte makes an overrun visible: with a limit of 10 the buffer can hold 11,
        // while a buffer of 10 would fill up and never exceed the limit.
        reply->setReadBufferSize(maxBody + 1);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBody] {
            if (reply->bytesAvailable() > maxBody)
                reply->abort();
        });
    }
    // The reply is the context: the completion holds only what the caller gave it.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, maxBody, done = std::move(done)] {
        HttpOutcome outcome = outcomeOf(reply);
        // Catches an oversized body that arrived without being aborted and reports it the way an
        // abort does: cancelled, with no body.
        if (maxBody >= 0 && outcome.body.size() > maxBody) {
            outcome.error = QNetworkReply::OperationCanceledError;
            outcome.body.clear();
        }
        done(outcome);
        // Deferred deletion, because the reply is still emitting the signal that runs this code.
        reply->deleteLater();
    });
    return reply;
}

} // namespace kolvo
