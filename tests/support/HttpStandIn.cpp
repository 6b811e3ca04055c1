/*
 * Serves canned HTTP/1.1 answers on plain or TLS listeners that all feed accept(). Each arrival of
 * bytes runs readFrom(), which peeks at the whole buffer and consumes nothing until the request is
 * complete. A complete request is recorded, checked by authorised(), looked up by answerFor() and
 * answered by writeAnswer(); upgrades leave this path for the handler, unrecorded. A written
 * answer ends its connection.
 */
#include "support/HttpStandIn.h"

#include <QDeadlineTimer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace kolvo::test {

namespace {
// Applies only while the blank line that ends the head is missing: beyond 65536 bytes the
// connection is aborted.
constexpr qsizetype kMaxHead = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Parses the head of a request; nothing when it is not complete or not HTTP.
std::optional<HttpRequestRecord> parseHead(const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    // "GET /getVersion HTTP/1.1" gives three parts; a doubled space adds an empty fourth and is
    // refused.
    if (first.size() != 3 || !first[2].startsWith("HTTP/1."))
        return std::nullopt;
    HttpRequestRecord r;
    r.method = first[0];
    r.target = first[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        // The first colon splits, so "Host: localhost:8080" keeps its port in the value. A colon
        // at 0 would mean an empty name, which is refused as well.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return r;
}
} // namespace

QByteArray HttpRequestRecord::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Shows duplicates, which header() hides; authorised() needs both.
int HttpRequestRecord::headerCount(const QByteArray& name) const
{
    int n = 0;
    for (const auto& h : headers)
        n += h.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return n;
}

HttpStandIn::HttpStandIn(QObject* parent) : QObject(parent) {}

HttpStandIn::~HttpStandIn() = default;

bool HttpStandIn::listen(quint16 port, const QHostAddress& address)
{
    auto* server = new QTcpServer(this);
    if (!server->listen(address, port)) {
        delete server;
        return false;
    }
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] { accept(server); });
    m_servers.push_back(server);
    return true;
}

bool HttpStandIn::listenTls(const QSslConfiguration& tls, quint16 port)
{
    auto* server = new QSslServer(this);
    server->setSslConfiguration(tls);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        delete server;
        return false;
    }
    // With QSslServer this signal comes after the TLS handshake, so accept() gets sockets ready
    // for HTTP.
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] { accept(server); });
    m_servers.push_back(server);
    return true;
}

quint16 HttpStandIn::port() const
{
    return m_servers.empty() ? 0 : m_servers.front()->serverPort();
}

QList<quint16> HttpStandIn::ports() const
{
    QList<quint16> out;
    for (auto* s : m_servers)
        out.append(s->serverPort());
    return out;
}

void HttpStandIn::setAnswer(const QByteArray& method, const QByteArray& path, HttpAnswer answer)
{
    // The path has to come without a query, because answerFor() looks up path(), which ends before
    // the '?'. A second answer for the same pair replaces the first.
    m_answers.insert({method, path}, std::move(answer));
}

void HttpStandIn::setDefaultAnswer(HttpAnswer answer)
{
    m_default = std::move(answer);
}

void HttpStandIn::requireHeader(const QByteArray& name, const QByteArray& value)
{
    m_required = QPair{name, value};
}

bool HttpStandIn::waitForRequests(int n, int timeoutMs)
{
    return spinUntil([&] { return m_requests.size() >= n; }, timeoutMs);
}

bool HttpStandIn::authorised(const HttpRequestRecord& request) const
{
    if (!m_required)
        return true;
    return request.headerCount(m_required->first) == 1 && request.header(m_required->first) == m_required->second;
}

void HttpStandIn::accept(QTcpServer* server)
{
    const quint16 port = server->serverPort();
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, port] { readFrom(socket, port); });
        // Bytes that came before readyRead was connected raise no new signal, so a short request
        // would go unanswered without this.
        if (socket->bytesAvailable() > 0)
            readFrom(socket, port);
    }
}

void HttpStandIn::readFrom(QTcpSocket* socket, quint16 port)
{
    // Peek, so an upgrade request can be handed on with its bytes still unread.
    const QByteArray data = socket->peek(socket->bytesAvailable());
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (data.size() > kMaxHead)
            socket->abort();
        return;
    }
    std::optional<HttpRequestRecord> request = parseHead(data.left(headEnd));
    if (!request) {
        socket->read(data.size());
        writeAnswer(socket, HttpAnswer::reply(400));
        return;
    }
    request->port = port;

    if (m_upgradeHandler && request->header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        // Removes only the connections to this object, so later bytes are no longer read here; the
        // deleteLater() on disconnect stays, as its receiver is the socket.
        QObject::disconnect(socket, nullptr, this, nullptr);
        m_upgradeHandler(socket, *request);
        return;
    }

    // A missing field reads as empty and converts to 0, so no body is awaited. With the blank line
    // at 100 and a length of 20, the request is complete at 124 bytes.
    const qsizetype length = request->header("Content-Length").toLongLong();
    if (data.size() < headEnd + 4 + length)
        return; // the body is not all here yet
    socket->read(headEnd + 4);
    request->body = socket->read(length);
    // Recorded before the check, so a test also sees the requests answered with 401.
    m_requests.append(*request);

    if (!authorised(*request)) {
        writeAnswer(socket, HttpAnswer::reply(401));
        return;
    }
    writeAnswer(socket, answerFor(*request));
}

HttpAnswer HttpStandIn::answerFor(const HttpRequestRecord& request) const
{
    const auto it = m_answers.constFind({request.method, request.path()});
    return it != m_answers.cend() ? *it : m_default;
}

void HttpStandIn::writeAnswer(QTcpSocket* socket, const HttpAnswer& answer)
{
    switch (answer.mode) {
    case HttpAnswer::Mode::silent:
        return;
    case HttpAnswer::Mode::close:
        socket->abort();
        return;
    case HttpAnswer::Mode::reply:
    case HttpAnswer::Mode::truncated:
        break;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers)
        out += name + ": " + value + "\r\n";
    // The length is that of the whole body in both modes: a truncated 10-byte body announces 10
    // and sends 5, so the client can tell.
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (answer.mode == HttpAnswer::Mode::truncated) {
        out += answer.body.left(answer.body.size() / 2);
        socket->write(out);
        socket->disconnectFromHost();
        return;
    }
    out += answer.body;
    socket->write(out);
    // Closes only after the bytes written so far have gone out, unlike abort().
    socket->disconnectFromHost();
}

} // namespace kolvo::test
