#include "connection/KolvoSocket.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace kolvo {

namespace {
const QString kSocketErrorDomain = QStringLiteral("QAbstractSocket");
}

KolvoSocket::KolvoSocket(qint32 port, const QString& accessKey, const QString& endpoint, EventHandler handler)
    : m_eventHandler(std::make_shared<EventHandler>(std::move(handler)))
{
    // The tunnel listens on 127.0.0.1 only. "localhost" may resolve to ::1 first, where another
    // local user could listen on the same port and receive the access key, so the client goes
    // to the exact address. Qt's client names that address in the handshake's Host field and
    // adds a Host header of the request as a second field, which HTTP servers refuse, so the
    // field carries 127.0.0.1 rather than "localhost".
    m_url = QStringLiteral("ws://127.0.0.1:") + QString::number(port) + endpoint;
    const QUrl url(m_url, QUrl::StrictMode);
    if (!url.isValid() || url.port() != port) {
        log(QStringLiteral("Agent socket address does not form a URL: ") + m_url);
        return;
    }

    QNetworkRequest request(url);
    request.setRawHeader("X-Kolvo-Token", accessKey.toUtf8());

    // Compression is not negotiated: the client offers no extensions. No TLS is spoken (plain
    // ws to the tunnel's local end), so no certificate policy applies.
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    m_socket->setMaxAllowedIncomingMessageSize(kMaxMessageSize);
    m_socket->setMaxAllowedIncomingFrameSize(kMaxMessageSize);
    m_handshakeTimer = new QTimer(m_socket);
    m_handshakeTimer->setSingleShot(true);
    m_handshakeTimer->setInterval(int(AppSettings::httpTimeout() * 1000));
    wire();
    m_handshakeTimer->start();
    m_socket->open(request);
}

KolvoSocket::~KolvoSocket()
{
    if (!m_socket)
        return;
    // Cut every connection now, so nothing can call back into this object; delete the client
    // later because this destructor may run inside one of its own signals.
    m_handshakeTimer->stop();
    m_handshakeTimer->disconnect();
    m_socket->disconnect();
    m_socket->deleteLater();
}

void KolvoSocket::wire()
{
    QWebSocket* s = m_socket;
    QObject::connect(s, &QWebSocket::connected, s, [this] {
        m_handshakeTimer->stop();
        // Qt's client does not expose the handshake's response headers.
        forward({SocketEvent::Connected{}});
    });
    QObject::connect(s, &QWebSocket::disconnected, s, [this, s] {
        m_handshakeTimer->stop();
        forward({SocketEvent::Disconnected{s->closeReason(), quint16(s->closeCode())}});
    });
    QObject::connect(s, &QWebSocket::textMessageReceived, s,
                     [this](const QString& text) { forward({SocketEvent::Text{text}}); });
    QObject::connect(s, &QWebSocket::binaryMessageReceived, s,
                     [this](const QByteArray& data) { forward({SocketEvent::Binary{data}}); });
    QObject::connect(s, &QWebSocket::pong, s,
                     [this](quint64, const QByteArray& data) { forward({SocketEvent::Pong{data}}); });
    QObject::connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), s,
                     [this, s](QAbstractSocket::SocketError code) {
                         // A failed attempt has ended: no time-out may follow it as a second
                         // failure (a server may refuse the handshake and keep the connection).
                         m_handshakeTimer->stop();
                         forward({SocketEvent::Failure{Error{kSocketErrorDomain, int(code), s->errorString()}}});
                     });
    // Qt 6.4's client has no handshake time-out of its own.
    QObject::connect(m_handshakeTimer, &QTimer::timeout, s, [this, s] {
        forward({SocketEvent::Failure{Error{kSocketErrorDomain, int(QAbstractSocket::SocketTimeoutError),
                                            QStringLiteral("The opening handshake timed out")}}});
        s->abort();
    });
}

void KolvoSocket::forward(SocketEvent event)
{
    // The handler may destroy this socket: keep a copy alive and touch nothing of ours after it.
    const std::shared_ptr<EventHandler> handler = m_eventHandler;
    if (handler && *handler)
        (*handler)(event);
}

void KolvoSocket::setEventHandler(EventHandler handler)
{
    m_eventHandler = std::make_shared<EventHandler>(std::move(handler));
}

void KolvoSocket::sendData(const QByteArray& data)
{
    if (m_socket)
        m_socket->sendBinaryMessage(data);
}

void KolvoSocket::sendString(const QString& text)
{
    if (!m_socket)
        return;
    // The client writes the frame into its connection before returning; nothing is taken while
    // the connection is not open.
    if (m_socket->sendTextMessage(text) > 0 || (text.isEmpty() && m_socket->state() == QAbstractSocket::ConnectedState))
        log(QStringLiteral("Result: ") + text);
}

void KolvoSocket::disconnect()
{
    if (m_socket)
        m_socket->close(QWebSocketProtocol::CloseCodeNormal);
}

} // namespace kolvo
