/*
 * Talks to an agent's REST interface on a loopback port and turns its answers into plain values. A
 * public call builds an HttpRequest with request(), hands it to start(), and passes the
 * HttpOutcome through a mapping function or a status check to the caller's completion. Failures
 * are folded into the result type: 0, false, an empty list or text, nothing, or an
 * APIManagerError. The object keeps only the endpoint, host header, access key and session, which
 * the constructor sets, so calls do not depend on one another.
 */
#include "connection/KolvoGoAPI.h"

#include "connection/HttpSession.h"
#include "extensions/StringExtensions.h"
#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>

namespace kolvo {

namespace {

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}


// Parses like a JSON reader that allows top-level fragments.
std::optional<QJsonValue> parseFragment(const QByteArray& body)
{
    // The brackets turn any single JSON value into an array, which the Qt parser accepts at top
    // level. The size check rejects what the wrapping would let through: an empty body becomes []
    // with no element, and 1,2 becomes an array of two.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().first();
}

// One value that is not a string rejects the whole object: {"version":"12"} passes, {"version":12}
// does not.
std::optional<QMap<QString, QString>> stringObject(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    QMap<QString, QString> out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it->isString())
            return std::nullopt;
        out.insert(it.key(), it->toString());
    }
    return out;
}

// All or nothing: one element that is no object, or that the model refuses, empties the whole
// list. The caller cannot tell such a failure from an answer that really is [].
template <typename Model> QList<Model> modelsFrom(const HttpOutcome& outcome)
{
    if (!outcome.hasBody())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(outcome.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QList<Model> out;
    for (const QJsonValue& element : doc.array()) {
        if (!element.isObject())
            return {};
        std::optional<Model> model = Model::fromJson(element.toObject());
        if (!model)
            return {};
        out.append(std::move(*model));
    }
    return out;
}

// A value JSON can hold exactly: no dates, byte arrays or other variants the writer would turn
// into something else, and no numbers JSON cannot spell.
bool isJsonCompatible(const QVariant& value, int depth = 0)
{
    // Bounds the recursion: the outermost value has depth 0, so containers may nest until a value
    // sits at depth 256, and anything deeper is refused.
    if (depth > 256)
        return false;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        // JSON has no spelling for infinity or NaN.
        return qIsFinite(value.toDouble());
    case QMetaType::QStringList:
        return true;
    case QMetaType::QVariantList:
        for (const QVariant& v : value.toList())
            if (!isJsonCompatible(v, depth + 1))
                return false;
        return true;
    case QMetaType::QVariantMap:
        for (const QVariant& v : value.toMap())
            if (!isJsonCompatible(v, depth + 1))
                return false;
        return true;
    case QMetaType::QVariantHash:
        for (const QVariant& v : value.toHash())
            if (!isJsonCompatible(v, depth + 1))
                return false;
        return true;
    default:
        return false;
    }
}

const QRegularExpression kDecimal(QStringLiteral("^[+-]?[0-9]+$"));

} // namespace

// Without a session argument the program's shared one is used. When the port does not form a valid
// URL, such as 70000, the endpoint stays empty, and later calls fail in start() without touching
// the network.
KolvoGoAPI::KolvoGoAPI(qint32 port, QString accessKey, QNetworkAccessManager* session)
    : m_accessKey(std::move(accessKey)), m_session(session ? session : HttpSession::shared())
{
    // The exact address the tunnel listens on: "localhost" may resolve to ::1 first, where
    // another local user could listen on the same port and receive the access key. The agent
    // still sees the host name it always saw.
    const QUrl url(QStringLiteral("http://127.0.0.1:") + QString::number(port), QUrl::StrictMode);
    if (url.isValid() && url.port() == port) {
        m_endpoint = url;
        // For port 8080 this is "localhost:8080", while the connection itself goes to 127.0.0.1.
        m_hostHeader = "localhost:" + QByteArray::number(port);
    } else
        log(QStringLiteral("Agent REST address does not form a URL: port ") + QString::number(port));
}

// Adds the host and token headers that the agent calls share. Content-Type is not set here; the
// calls that send one add it to the returned request.
HttpRequest KolvoGoAPI::request(const QString& path, const QByteArray& method, std::optional<QByteArray> body) const
{
    HttpRequest r;
    r.url = m_endpoint;
    // Appended as one piece: characters a path may not hold are escaped, "/" stays.
    r.url.setPath(m_endpoint.path() + path, QUrl::DecodedMode);
    r.method = method;
    r.setHeader("Host", m_hostHeader);
    r.setHeader("X-Kolvo-Token", m_accessKey.toUtf8());
    r.body = std::move(body);
    return r;
}

QNetworkReply* KolvoGoAPI::start(const HttpRequest& request, std::function<void(const HttpOutcome&)> done) const
{
    // With no usable endpoint done runs before start() returns, with an outcome that has no
    // status, and the caller gets a null reply. A caller must therefore have its own state ready
    // before calling.
    if (!isValid()) {
        done(HttpOutcome{});
        return nullptr;
    }
    // Redirects are refused because the request carries the access key in a header, and the size
    // limit keeps an endless answer from filling memory.
    return HttpSession::send(m_session, request, std::move(done), HttpSession::Redirects::refuse, false,
                             kMaxAnswerSize);
}

// Mappings.

qint64 KolvoGoAPI::versionFrom(const HttpOutcome& outcome)
{
    if (!outcome.hasBody())
        return 0;
    const auto value = parseFragment(outcome.body);
    if (!value)
        return 0;
    const auto object = stringObject(*value);
    if (!object)
        return 0;
    const QString text = object->value(QStringLiteral("version"), QStringLiteral("0"));
    // The pattern is needed besides toLongLong(), which would also accept surrounding blanks: "
    // 12" is refused here, "+12" gives 12.
    if (!kDecimal.match(text).hasMatch())
        return 0;
    bool ok = false;
    const qint64 version = text.toLongLong(&ok);
    // Digits alone do not guarantee a fit: a value beyond the 64-bit range passes the pattern but
    // leaves ok false.
    return ok ? version : 0;
}

// Nothing means a failed transport or bytes that are not valid UTF-8; an empty answer gives an
// empty string instead, so callers can tell the two apart.
std::optional<QString> KolvoGoAPI::trimmedTextFrom(const HttpOutcome& outcome)
{
    if (!outcome.hasBody())
        return std::nullopt;
    const auto text = strictUtf8(outcome.body);
    if (!text)
        return std::nullopt;
    return text->trimmed();
}

// Unlike trimmedTextFrom() this keeps leading and trailing white space, and it reports a failure
// as empty text.
QString KolvoGoAPI::textFrom(const HttpOutcome& outcome)
{
    if (!outcome.hasBody())
        return {};
    return strictUtf8(outcome.body).value_or(QString());
}

QStringList KolvoGoAPI::groupsFrom(const HttpOutcome& outcome)
{
    const auto text = trimmedTextFrom(outcome);
    if (!text)
        return {};
    // "adm sudo" gives two names. Empty parts are kept, so two blanks in a row add an empty name,
    // and an empty answer gives a list with one empty string, whereas a failure gives an empty
    // list.
    return text->split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

APIResult<std::optional<KolvoGoAPI::CaddyConfig>> KolvoGoAPI::caddyConfigFrom(const HttpOutcome& outcome)
{
    if (outcome.transportFailed())
        return APIManagerError::serverError;
    // Checked before the body is parsed, so that an unavailable service is reported as such and
    // not as a malformed answer.
    if (outcome.status == 503)
        return APIManagerError::serviceUnavailable;
    const auto value = parseFragment(outcome.body);
    // A bare null parses as a fragment but is no array, so it ends as serverError too.
    if (!value || !value->isArray())
        return APIManagerError::serverError;
    CaddyConfig list;
    for (const QJsonValue& element : value->toArray()) {
        auto object = stringObject(element);
        if (!object)
            return APIManagerError::serverError;
        list.append(std::move(*object));
    }
    return std::optional<CaddyConfig>(std::move(list));
}

// Version and files.

void KolvoGoAPI::getVersion(std::function<void(qint64)> completion) const
{
    start(request("/getVersion"), [completion](const HttpOutcome& o) { completion(versionFrom(o)); });
}

// The text arrives trimmed, so blank lines at either end of the file are not part of the result.
void KolvoGoAPI::getFileContents(const QString& path, std::function<void(std::optional<QString>)> completion) const
{
    start(request("/getFile", "POST", json({{"path", path}})),
          [completion](const HttpOutcome& o) { completion(trimmedTextFrom(o)); });
}

void KolvoGoAPI::chownFile(const QString& path, qint64 uid, qint64 gid, std::function<void(bool)> completion) const
{
    // The ids travel as decimal strings, not JSON numbers: uid 1000 is sent as "1000".
    const QJsonObject body{{"path", path}, {"uid", QString::number(uid)}, {"gid", QString::number(gid)}};
    start(request("/chown", "POST", json(body)), [completion](const HttpOutcome& o) { completion(o.statusIs200()); });
}

// The mode is written in base 10, so the octal literal 0644 is sent as "420".
void KolvoGoAPI::chmodFile(const QString& path, qint64 mode, std::function<void(bool)> completion) const
{
    const QJsonObject body{{"path", path}, {"mode", QString::number(mode)}};
    start(request("/chmod", "POST", json(body)), [completion](const HttpOutcome& o) { completion(o.statusIs200()); });
}

// The name becomes part of the path, where request() escapes characters that a path may not hold;
// a "?" in it cannot start a query.
void KolvoGoAPI::launchUnprivilegedMode(const QString& userName, std::function<void(bool)> completion) const
{
    start(request("/goNonRoot/" + userName), [completion](const HttpOutcome& o) { completion(o.statusIs200()); });
}

void KolvoGoAPI::killUnprivilegedMode(std::function<void(bool)> completion) const
{
    start(request("/killNonRoot"), [completion](const HttpOutcome& o) { completion(o.statusIs200()); });
}

// Administration.

void KolvoGoAPI::getCrontab(std::function<void(QString)> completion) const
{
    // Uses the untrimmed mapping, so the final line end of the crontab survives a round trip
    // through an editor.
    start(request("/getCron"), [completion](const HttpOutcome& o) { completion(textFrom(o)); });
}

void KolvoGoAPI::postCrontab(const QString& crontab, std::function<void(bool)> completion) const
{
    start(request("/setCron", "POST", json({{"crontab", crontab}})),
          [completion](const HttpOutcome& o) { completion(o.statusIs200()); });
}

void KolvoGoAPI::getCaddyConfig(std::function<void(APIResult<std::optional<CaddyConfig>>)> completion) const
{
    start(request("/getCaddyConfig"), [completion](const HttpOutcome& o) { completion(caddyConfigFrom(o)); });
}

// Reports true or an error, never false. Any status up to 299 counts as success here, so a 204
// passes, where the calls that use statusIs200() would report false.
void KolvoGoAPI::setCaddyConfig(const CaddyConfig& payload, std::function<void(APIResult<bool>)> completion) const
{
    // A list of string maps is always valid JSON, so badData cannot arise here.
    QJsonArray array;
    for (const auto& entry : payload) {
        QJsonObject object;
        for (auto it = entry.begin(); it != entry.end(); ++it)
            object.insert(it.key(), it.value());
        array.append(object);
    }
    HttpRequest r = request("/setCaddyConfig", "POST", QJsonDocument(array).toJson(QJsonDocument::Compact));
    r.setHeader("Content-Type", "application/json");
    start(r, [completion](const HttpOutcome& o) {
        if (o.statusAtMost299())
            completion(true);
        else
            completion(APIManagerError::serverError);
    });
}

void KolvoGoAPI::getUsersGroups(const QString& userName, std::function<void(QStringList)> completion) const
{
    start(request("/getUsersGroups/" + userName), [completion](const HttpOutcome& o) { completion(groupsFrom(o)); });
}

// Sends the complete list as given; an empty list goes out as [] and is not left out of the body.
void KolvoGoAPI::updateGroupsMembership(const QString& userName, const QStringList& newGroupList,
                                        std::function<void(bool)> completion) const
{
    const QJsonObject body{{"Username", userName}, {"Groups", QJsonArray::fromStringList(newGroupList)}};
    start(request("/updateGroups", "POST", json(body)),
          [completion](const HttpOutcome& o) { completion(o.statusIs200()); });
}

void KolvoGoAPI::addNewUser(const QString& username, const QString& fullname, const QString& password,
                            const QString& shell, bool withHomeDir, std::function<void(bool)> completion) const
{
    // The key spelling belongs to the endpoint: "Username" here and in updateGroups, "username" in
    // removeUser. HasHomeDir is a JSON boolean, not a string.
    const QJsonObject body{{"Username", username},
                           {"Fullname", fullname},
                           {"Password", password},
                           {"Shell", shell},
                           {"HasHomeDir", withHomeDir}};
    start(request("/newUser", "POST", json(body)), [completion](const HttpOutcome& o) { completion(o.statusIs200()); });
}

void KolvoGoAPI::removeUser(const QString& username, std::function<void(bool)> completion) const
{
    start(request("/removeUser", "POST", json({{"username", username}})),
          [completion](const HttpOutcome& o) { completion(o.statusIs200()); });
}

// Packages.

void KolvoGoAPI::listPackages(const QString& distro, std::function<void(QList<PackageViewModel>)> completion) const
{
    start(request("/packages/all/" + slugify(distro)),
          [completion](const HttpOutcome& o) { completion(modelsFrom<PackageViewModel>(o)); });
}

void KolvoGoAPI::upgradablePackages(const QString& distro,
                                    std::function<void(QList<PackageViewModel>)> completion) const
{
    start(request("/packages/upgradable/" + slugify(distro)),
          [completion](const HttpOutcome& o) { completion(modelsFrom<PackageViewModel>(o)); });
}

void KolvoGoAPI::searchPackages(const QString& distro, const QString& query,
                                std::function<void(QList<SearchPackageViewModel>)> completion) const
{
    start(request("/packages/search", "POST", json({{"distro", slugify(distro)}, {"query", query}})),
          [completion](const HttpOutcome& o) { completion(modelsFrom<SearchPackageViewModel>(o)); });
}

// The answer is passed on as plain text, not parsed; an empty string may mean a failure.
void KolvoGoAPI::getPackageInfo(const QString& distro, const QString& package,
                                std::function<void(QString)> completion) const
{
    start(request("/packages/getInfo", "POST", json({{"distro", slugify(distro)}, {"package", package}})),
          [completion](const HttpOutcome& o) { completion(textFrom(o)); });
}

// Proxy.

void KolvoGoAPI::restProxyRequest(const QVariantMap& dictionary,
                                  std::function<void(APIResult<std::optional<QByteArray>>)> completion) const
{
    // Checked before the conversion because fromVariantMap() would silently change values that
    // JSON cannot hold. The badData answer is given before this call returns, with nothing sent.
    if (!isJsonCompatible(dictionary)) {
        completion(APIManagerError::badData);
        return;
    }
    HttpRequest r = request("/restProxy", "POST", json(QJsonObject::fromVariantMap(dictionary)));
    r.setHeader("Content-Type", "application/json");
    // The log line is built from a copy so that the access key stays out of the log while r keeps
    // its header for the real request.
    HttpRequest shown = r;
    shown.removeHeader("X-Kolvo-Token");
    log(QStringLiteral("Curl: ") + shown.curlString());
    start(r, [completion](const HttpOutcome& o) {
        // Since start() refuses redirects, a 302 arrives here as the answer itself and becomes
        // serverError. An empty body with a good status is still a success and gives an empty byte
        // array.
        if (o.statusAtMost299())
            completion(std::optional<QByteArray>(o.body));
        else
            completion(APIManagerError::serverError);
    });
}

} // namespace kolvo
