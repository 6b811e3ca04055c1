/*
 * Builds and sends the request that adds an address to the mailing list. subscribe reads the
 * settings, has membersUrl form and check the target, and ends with an error before sending if
 * something is missing. Otherwise it posts JSON with a Basic credential and reduces the reply to
 * true or the shared error.
 */
#include "connection/Mailchimp.h"

#include "connection/HttpSession.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace kolvo {

namespace {
Error signUpFailed()
{
    return Error::kolvo(1, {});
}
} // namespace

QUrl Mailchimp::membersUrl(const QString& host, const QString& listId)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // Set as an authority, not a bare host, so the setting may carry a port, as in host:8443.
    url.setAuthority(host, QUrl::StrictMode);
    // The list id is one path segment, whatever it holds.
    url.setPath(QStringLiteral("/3.0/lists/") + QString::fromLatin1(QUrl::toPercentEncoding(listId)) +
                    QStringLiteral("/members/"),
                QUrl::StrictMode);
    // An authority may also hold a user part, as in user@host, which is turned away here; an empty
    // list id would leave /lists//members/.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || listId.isEmpty())
        return {};
    return url;
}

void Mailchimp::subscribe(const QString& email, std::function<void(Result<bool>)> completion,
                          QNetworkAccessManager* session)
{
    const QUrl url = membersUrl(AppSettings::mailingListHost(), AppSettings::mailingListId());
    const QString dataCentre = AppSettings::mailingListDataCentre();
    // The keychain is asked only once the URL has proved usable.
    const std::optional<QString> key = url.isEmpty() ? std::nullopt : AppSettings::mailingListApiKey();
    if (url.isEmpty() || dataCentre.isEmpty() || !key || key->isEmpty()) {
        log(QStringLiteral("Newsletter sign-up is not configured"));
        completion(signUpFailed());
        return;
    }

    HttpRequest request;
    request.url = url;
    request.method = "POST";
    // Basic authentication encodes user:password; the user is a fixed word, so key abc with label
    // us1 gives anystring:abc-us1.
    const QByteArray credential = QStringLiteral("anystring:%1-%2").arg(*key, dataCentre).toUtf8();
    request.setHeader("Authorization", "Basic " + credential.toBase64());
    request.body =
        QJsonDocument(QJsonObject{{"email_address", email}, {"status", "subscribed"}}).toJson(QJsonDocument::Compact);
    // Redirects are refused: the credential goes to the configured host only.
    HttpSession::send(session ? session : HttpSession::shared(), request, [completion](const HttpOutcome& o) {
        if (o.statusIs200())
            completion(true);
        else
            completion(signUpFailed());
    });
}

} // namespace kolvo
