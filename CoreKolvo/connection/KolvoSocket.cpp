#include "connection/KolvoSocket.h"

#include "connection/WebSocketClient.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QHostAddress>
#include <QUrl>

namespace kolvo {

namespace {
const QString kSocketErrorDomain = QStringLiteral("QAbstractSocket");
}

KolvoSocket::KolvoSocket(qint32 port, const QString& accessKey, const QString& endpoint, EventHandler handler)
    : m_eventHandler(std::make_shared<EventHandler>(std::move(handler)))
{
    // The tunnel listens on 127.0.0.1 only. "localhost" may resolve to ::1 first, where another
    // local user could listen on the same port and receive the access key, so the connection
    // goes to the exact address; the handshake still names "localhost", as the agent has always
    // been told.
    m_url = QStringLiteral("ws://127.0.0.1:") + QString::number(port) + endpoint;
    const QUrl url(m_url, QUrl::StrictMode);
    if (!url.isValid() || url.port() != port) {
        log(QStringLiteral("Agent socket address does not form a URL: ") + m_url);
        return;
    }

    WebSocketClient::Options options;
    options.address = QHostAddress(QHostAddress::LocalHost);
    options.port = quint16(port);
    options.target = url.path(QUrl::FullyEncoded).toLatin1();
    if (url.hasQuery())
        options.target += "?" + url.query(QUrl::FullyEncoded).toLatin1();
    if (options.target.isEmpty())
        options.target = "/";
    options.host = "localhost:" + QByteArray::number(port);
    options.headers = {{"X-Kolvo-Token", accessKey.toUtf8()}};
    options.timeoutMs = int(AppSettings::httpTimeout() * 1000);
    options.maxMessageSize = kMaxMessageSize;

    // Compression is not negotiated: the client offers no extensions. No TLS is spoken (plain
    // ws to the tunnel's local end), so no certificate policy applies.
    m_client = new WebSocketClient;
    wire();
    m_client->open(options);
}

KolvoSocket::~KolvoSocket()
{
    if (!m_client)
        return;
    // Cut every connection now, so nothing can call back into this object; the client deletes
    // itself later because this destructor may run inside one of its own signals.
    m_client->disconnect();
    m_client->release();
}

void KolvoSocket::wire()
{
    WebSocketClient* c = m_client;
    QObject::connect(c, &WebSocketClient::connected, c,
                     [this](const QMap<QString, QString>& headers) { forward({SocketEvent::Connected{headers}}); });
    QObject::connect(c, &WebSocketClient::disconnected, c, [this](quint16 code, const QString& reason) {
        forward({SocketEvent::Disconnected{reason, code}});
    });
    QObject::connect(c, &WebSocketClient::textReceived, c,
                     [this](const QString& text) { forward({SocketEvent::Text{text}}); });
    QObject::connect(c, &WebSocketClient::binaryReceived, c,
                     [this](const QByteArray& data) { forward({SocketEvent::Binary{data}}); });
    QObject::connect(c, &WebSocketClient::pongReceived, c,
                     [this](const QByteArray& data) { forward({SocketEvent::Pong{data}}); });
    QObject::connect(c, &WebSocketClient::failed, c, [this](QAbstractSocket::SocketError code, const QString& message) {
        forward({SocketEvent::Failure{Error{kSocketErrorDomain, int(code), message}}});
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
    if (m_client)
        (void)m_client->sendBinary(data);
}

void KolvoSocket::sendString(const QString& text)
{
    // The client writes the frame into its connection before returning; nothing is taken while
    // the connection is not open.
    if (m_client && m_client->sendText(text))
        log(QStringLiteral("Result: ") + text);
}

void KolvoSocket::disconnect()
{
    if (m_client)
        m_client->close(1000);
}

} // namespace kolvo
