#pragma once

#include "support/Spin.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>

#include <functional>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace kolvo::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One HTTP request as it arrived: headers in their order, duplicates kept.
struct HttpRequestRecord {
    quint16 port = 0; // the listening port it came in on
    QByteArray method;
    QByteArray target; // path and query as sent
    HeaderList headers;
    QByteArray body;

    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
    // The first value of a header (names compare case-insensitively); empty when missing.
    QByteArray header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
};

// What the server does with a request.
struct HttpAnswer {
    enum class Mode {
        reply,     // status line, headers, body, then the connection closes
        close,     // the connection closes without any answer (no status reaches the client)
        silent,    // nothing is sent and the connection stays open
        truncated, // status and headers announce the whole body, half of it is sent, then close
    };
    Mode mode = Mode::reply;
    int status = 200;
    QByteArray body;
    HeaderList headers;

    static HttpAnswer reply(int status, QByteArray body = {}, HeaderList headers = {})
    {
        return {Mode::reply, status, std::move(body), std::move(headers)};
    }
    static HttpAnswer close() { return {Mode::close, 0, {}, {}}; }
    static HttpAnswer silent() { return {Mode::silent, 0, {}, {}}; }
    static HttpAnswer truncated(int status, QByteArray body) { return {Mode::truncated, status, std::move(body), {}}; }
};

// A small HTTP/1.1 server on loopback for the REST clients' tests: answers from a table keyed by
// method and path (the query is not part of the key), records every request, and can require a
// header (the agent's "X-Kolvo-Token") exactly once with one value, answering 401 otherwise.
// Plain or TLS (QSslServer with the caller's certificate). Main thread; tests wait for it with
// waitForRequests() or spinUntil(), which run the event loop.
class HttpStandIn : public QObject {
    Q_OBJECT
public:
    explicit HttpStandIn(QObject* parent = nullptr);
    ~HttpStandIn() override;

    // Listens on one more port (0: an ephemeral one); false when it cannot be bound.
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    bool listenTls(const QSslConfiguration& tls, quint16 port = 0);
    // The first port listened on.
    quint16 port() const;
    QList<quint16> ports() const;

    void setAnswer(const QByteArray& method, const QByteArray& path, HttpAnswer answer);
    // For requests the table does not hold; 404 with no body unless set.
    void setDefaultAnswer(HttpAnswer answer);
    void requireHeader(const QByteArray& name, const QByteArray& value);

    const QList<HttpRequestRecord>& requests() const { return m_requests; }
    // Runs the event loop until n requests have been recorded in all, or the time is up.
    bool waitForRequests(int n, int timeoutMs = 10000);
    void clearRequests() { m_requests.clear(); }

    // Requests carrying "Upgrade: websocket" go here untouched (the socket's data is only
    // peeked), when set; the callee takes the socket over. Used by the agent stand-in.
    using UpgradeHandler = std::function<void(QTcpSocket*, const HttpRequestRecord&)>;
    void setUpgradeHandler(UpgradeHandler handler) { m_upgradeHandler = std::move(handler); }

    // Whether a request passes the required header (also used for upgrade requests).
    bool authorised(const HttpRequestRecord& request) const;
    static void writeAnswer(QTcpSocket* socket, const HttpAnswer& answer);

private:
    void accept(QTcpServer* server);
    void readFrom(QTcpSocket* socket, quint16 port);
    HttpAnswer answerFor(const HttpRequestRecord& request) const;

    std::vector<QTcpServer*> m_servers;
    QMap<QPair<QByteArray, QByteArray>, HttpAnswer> m_answers;
    HttpAnswer m_default = HttpAnswer::reply(404);
    std::optional<QPair<QByteArray, QByteArray>> m_required;
    QList<HttpRequestRecord> m_requests;
    UpgradeHandler m_upgradeHandler;
};

} // namespace kolvo::test
