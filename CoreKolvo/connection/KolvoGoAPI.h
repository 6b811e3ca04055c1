#pragma once

#include "connection/APIManagerError.h"
#include "connection/HttpRequest.h"
#include "connection/PackageViewModel.h"
#include "connection/SearchPackageViewModel.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kolvo {

struct HttpOutcome;

// The REST client of one server's agent, at http://127.0.0.1:<port> (the tunnel's REST port)
// with "Host: localhost:<port>", sending the access key in "X-Kolvo-Token". Stateless: each
// operation builds one request, starts it and calls its completion exactly once, on the main
// thread; failures arrive as the operation's mapped value. Releasing the client cancels
// nothing: completions hold only what the caller gave them. Main thread only (the HTTP session
// lives there). The access key is never logged.
class KolvoGoAPI {
public:
    // The largest answer read into memory, as for the agent's WebSocket messages; a longer one
    // is cut off and the operation fails as for a lost connection. Downloads stream to their file
    // and have no such bound.
    static constexpr qint64 kMaxAnswerSize = 16 * 1024 * 1024;

    // With no session, the program's shared one.
    KolvoGoAPI(qint32 port, QString accessKey, QNetworkAccessManager* session = nullptr);

    // False when "http://127.0.0.1:" and the port form no URL: every operation then completes
    // at once with its failure value and sends nothing.
    bool isValid() const { return m_endpoint.isValid(); }
    QUrl endpoint() const { return m_endpoint; }
    QNetworkAccessManager* session() const { return m_session; }

    // Version and files.
    void getVersion(std::function<void(qint64)> completion) const;
    void getFileContents(const QString& path, std::function<void(std::optional<QString>)> completion) const;
    void chownFile(const QString& path, qint64 uid, qint64 gid, std::function<void(bool)> completion) const;
    void chmodFile(const QString& path, qint64 mode, std::function<void(bool)> completion) const;
    void launchUnprivilegedMode(const QString& userName, std::function<void(bool)> completion) const;
    void killUnprivilegedMode(std::function<void(bool)> completion) const;

    // Administration.
    using CaddyConfig = QList<QMap<QString, QString>>;
    void getCrontab(std::function<void(QString)> completion) const;
    void postCrontab(const QString& crontab, std::function<void(bool)> completion) const;
    void getCaddyConfig(std::function<void(APIResult<std::optional<CaddyConfig>>)> completion) const;
    void setCaddyConfig(const CaddyConfig& payload, std::function<void(APIResult<bool>)> completion) const;
    void getUsersGroups(const QString& userName, std::function<void(QStringList)> completion) const;
    void updateGroupsMembership(const QString& userName, const QStringList& newGroupList,
                                std::function<void(bool)> completion) const;
    void addNewUser(const QString& username, const QString& fullname, const QString& password, const QString& shell,
                    bool withHomeDir, std::function<void(bool)> completion) const;
    void removeUser(const QString& username, std::function<void(bool)> completion) const;

    // Packages; the distribution name travels as its slug.
    void listPackages(const QString& distro, std::function<void(QList<PackageViewModel>)> completion) const;
    void upgradablePackages(const QString& distro, std::function<void(QList<PackageViewModel>)> completion) const;
    void searchPackages(const QString& distro, const QString& query,
                        std::function<void(QList<SearchPackageViewModel>)> completion) const;
    void getPackageInfo(const QString& distro, const QString& package, std::function<void(QString)> completion) const;

    // File transfer. Both return the started reply (abort() cancels; the completion then gets
    // false), or null when nothing was sent.
    //
    // The download is written to a temporary file in the destination's folder and moved over
    // the destination only when a 2xx answer has arrived completely; any other outcome leaves
    // the destination as it was and completes with false.
    QNetworkReply* downloadFile(const QString& path, const QString& destinationPath,
                                std::function<void(bool)> completion) const;
    // The whole file is read and sent as a multipart form; true only for a 2xx answer.
    QNetworkReply* uploadFile(const QString& destination, const QString& fromPath,
                              std::function<void(bool)> completion) const;

    // Hands any JSON object to the agent's "/restProxy" and passes back the raw answer. Logs the
    // request as a curl command line, without the access key.
    void restProxyRequest(const QVariantMap& dictionary,
                          std::function<void(APIResult<std::optional<QByteArray>>)> completion) const;

    // The request of an operation: endpoint plus path, token header, method and body.
    HttpRequest request(const QString& path, const QByteArray& method = "GET",
                        std::optional<QByteArray> body = std::nullopt) const;

    // The answer mappings, shared by the operations (public so they can be checked alone).
    static qint64 versionFrom(const HttpOutcome& outcome);
    static std::optional<QString> trimmedTextFrom(const HttpOutcome& outcome);
    static QString textFrom(const HttpOutcome& outcome);
    static QStringList groupsFrom(const HttpOutcome& outcome);
    static APIResult<std::optional<CaddyConfig>> caddyConfigFrom(const HttpOutcome& outcome);

private:
    QNetworkReply* start(const HttpRequest& request, std::function<void(const HttpOutcome&)> done) const;

    QUrl m_endpoint;
    QByteArray m_hostHeader;
    QString m_accessKey;
    QNetworkAccessManager* m_session = nullptr;
};

} // namespace kolvo
