/*
 * Turns the configured feed address into a request for its news.json and the reply into a list of
 * items. getNews checks the endpoint the constructor parsed, sends the request through the session
 * and hands the body to decode. Failures end in the same empty list, so a caller cannot tell them
 * from a feed with no items.
 */
#include "connection/KolvoNewsAPI.h"

#include "connection/HttpSession.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

namespace kolvo {

KolvoNewsAPI::KolvoNewsAPI(QNetworkAccessManager* session)
    : m_endpoint(AppSettings::newsFeedAddress(), QUrl::StrictMode), m_session(session ? session : HttpSession::shared())
{
}

QList<NewsDataModel> KolvoNewsAPI::decode(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QList<NewsDataModel> items;
    for (const QJsonValue& v : doc.array()) {
        auto item = v.isObject() ? NewsDataModel::fromJson(v.toObject()) : std::nullopt;
        if (!item)
            return {};
        items.append(std::move(*item));
    }
    return items;
}

void KolvoNewsAPI::getNews(std::function<void(QList<NewsDataModel>)> completion) const
{
    // An address that is unset or not http or https ends here, and the completion then runs inside
    // this call, before getNews returns.
    const bool usable = m_endpoint.isValid() && !m_endpoint.host().isEmpty() &&
                        (m_endpoint.scheme() == QLatin1String("https") || m_endpoint.scheme() == QLatin1String("http"));
    if (!usable) {
        completion({});
        return;
    }
    HttpRequest request;
    request.url = m_endpoint;
    QString path = m_endpoint.path();
    // One trailing slash is dropped so the join does not double it: /feed and /feed/ both give
    // /feed/news.json.
    if (path.endsWith('/'))
        path.chop(1);
    request.url.setPath(path + QStringLiteral("/news.json"));
    HttpSession::send(
        m_session, request,
        [completion](const HttpOutcome& o) { completion(o.hasBody() ? decode(o.body) : QList<NewsDataModel>{}); },
        // The feed is outside input: a body too big for a few news lines is not read to its end.
        HttpSession::Redirects::follow, true, kMaxBody);
}

} // namespace kolvo
