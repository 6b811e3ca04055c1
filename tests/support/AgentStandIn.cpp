/*
 * Two HTTP listeners share one access key, and a QWebSocketServer that is never told to listen
 * does the WebSocket work. An upgrade request reaches upgrade() through the handler set in the
 * constructor, which refuses it, holds it or passes the raw socket on; the finished connection
 * comes back through newConnection to adopt(). From there the script plays, and client messages
 * are recorded and answered, all driven by the event loop.
 */
#include "support/AgentStandIn.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

namespace kolvo::test {

AgentStandIn::AgentStandIn(const QString& accessKey, QObject* parent)
    : QObject(parent), m_accessKey(accessKey),
      m_server(new QWebSocketServer(QStringLiteral("kolvod"), QWebSocketServer::NonSecureMode, this))
{
    const QByteArray key = accessKey.toUtf8();
    m_rest.requireHeader("X-Kolvo-Token", key);
    m_sockets.requireHeader("X-Kolvo-Token", key);
    // No answers are registered on m_sockets, so a plain request with the right key ends here.
    m_sockets.setDefaultAnswer(HttpAnswer::reply(400));
    m_sockets.setUpgradeHandler([this](QTcpSocket* s, const HttpRequestRecord& r) { upgrade(s, r); });
    connect(m_server, &QWebSocketServer::newConnection, this, [this] {
        while (m_server->hasPendingConnections())
            adopt(m_server->nextPendingConnection());
    });
}

AgentStandIn::~AgentStandIn()
{
    // The server hands its sockets over without a parent, and one the peer closed last waits for
    // an event loop that may never run again: the stand-in deletes whatever is left.
    for (const auto& [endpoint, socket] : m_open) {
        if (socket) {
            // Deleting an open socket can emit disconnected; cut off first, adopt()'s handler
            // cannot run for a socket that is being destroyed.
            socket->disconnect(this);
            delete socket.data();
        }
    }
}

bool AgentStandIn::listen()
{
    return m_sockets.listen() && m_rest.listen();
}

bool AgentStandIn::listenOnAgentPorts(QString* why)
{
    const auto fail = [&](quint16 port) {
        if (why)
            *why = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port);
        return false;
    };
    const QHostAddress loopback(QHostAddress::LocalHost);
    // The order decides what socketPort() and restPort() report: the first port listened on, so
    // 26510 and 26511 rather than the unprivileged pair.
    for (quint16 port : {kSocketPort, kUnprivilegedSocketPort})
        if (!m_sockets.listen(port, loopback))
            return fail(port);
    for (quint16 port : {kRestPort, kUnprivilegedRestPort})
        if (!m_rest.listen(port, loopback))
            return fail(port);
    return true;
}

quint16 AgentStandIn::socketPort() const
{
    return m_sockets.port();
}

quint16 AgentStandIn::restPort() const
{
    return m_rest.port();
}

void AgentStandIn::setFrames(const QString& endpoint, QList<WsFrame> frames)
{
    m_frames.insert(endpoint, std::move(frames));
}

void AgentStandIn::send(const QString& endpoint, const WsFrame& frame)
{
    for (const auto& [e, socket] : m_open)
        if (socket && e == endpoint)
            sendFrame(socket, frame);
}

int AgentStandIn::openConnections(const QString& endpoint) const
{
    int n = 0;
    // Entries stay in m_open for good. A closed socket stops counting only when its deferred
    // deletion has cleared the QPointer, slightly after the disconnect.
    for (const auto& [e, socket] : m_open)
        n += socket && (endpoint.isEmpty() || e == endpoint) ? 1 : 0;
    return n;
}

bool AgentStandIn::waitForConnections(int n, const QString& endpoint, int timeoutMs)
{
    return spinUntil([&] { return openConnections(endpoint) >= n; }, timeoutMs);
}

void AgentStandIn::upgrade(QTcpSocket* socket, const HttpRequestRecord& request)
{
    // Recorded before any decision, so held and refused handshakes show up in handshakes() too.
    m_handshakes.append(request);
    if (m_handshakeSilent) {
        m_held.append(socket);
        return;
    }
    // The whole target must match, query included: "/dashboard" alone gets 404. An unknown target
    // gets 404 even when the key is wrong as well.
    const bool known = kEndpoints.contains(QString::fromUtf8(request.target));
    if (!m_sockets.authorised(request) || !known) {
        socket->readAll();
        // A refused socket never reaches m_server, so it has to delete itself; connected before
        // the answer is written, because answering closes the connection.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        HttpStandIn::writeAnswer(socket, HttpAnswer::reply(known ? 401 : 404));
        return;
    }
    // The request's bytes are still unread: the WebSocket server does the handshake itself.
    m_server->handleConnection(socket);
}

void AgentStandIn::adopt(QWebSocket* socket)
{
    const QUrl url = socket->requestUrl();
    // Rebuilt as path plus query to equal the keys given to setFrames(), such as
    // "/dashboard?menu=true".
    const QString endpoint = url.path() + (url.hasQuery() ? "?" + url.query() : QString());
    m_open.append({endpoint, socket});
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket, endpoint](const QString& text) {
        m_messages.append({endpoint, false, text.toUtf8()});
        if (m_answerer)
            for (const WsFrame& f : m_answerer(m_messages.last()))
                sendFrame(socket, f);
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket, endpoint](const QByteArray& data) {
        m_messages.append({endpoint, true, data});
        if (m_answerer)
            for (const WsFrame& f : m_answerer(m_messages.last()))
                sendFrame(socket, f);
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        m_closeCodes.append(quint16(socket->closeCode()));
        // Deferred, because the socket is still emitting this signal.
        socket->deleteLater();
    });
    play(socket, m_frames.value(endpoint), 0);
}

void AgentStandIn::play(QWebSocket* socket, const QList<WsFrame>& frames, qsizetype index)
{
    for (; index < frames.size(); ++index) {
        if (frames[index].delayMs > 0) {
            // With delays 0, 50, 0 the first frame goes out at once, the timer sends the second
            // after 50 ms, and the nested call sends the third. The timer sends its frame itself,
            // since calling play() with the same index would only start the wait again. The socket
            // as context drops the rest of the script when it is deleted.
            QTimer::singleShot(frames[index].delayMs, socket, [this, socket, frames, index] {
                sendFrame(socket, frames[index]);
                play(socket, frames, index + 1);
            });
            return;
        }
        sendFrame(socket, frames[index]);
    }
}

void AgentStandIn::sendFrame(QWebSocket* socket, const WsFrame& frame)
{
    switch (frame.kind) {
    case WsFrame::Kind::text:
        socket->sendTextMessage(QString::fromUtf8(frame.data));
        break;
    case WsFrame::Kind::binary:
        socket->sendBinaryMessage(frame.data);
        break;
    case WsFrame::Kind::close:
        socket->close(QWebSocketProtocol::CloseCode(frame.closeCode), QString::fromUtf8(frame.data));
        break;
    }
}

} // namespace kolvo::test
