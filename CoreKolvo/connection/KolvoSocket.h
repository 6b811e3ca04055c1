#pragma once

#include "connection/SocketEvent.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kolvo {

class WebSocketClient;

// One WebSocket connection to an agent endpoint ("/systemStatus", "/dashboard?menu=true") at
// ws://127.0.0.1:<port>, the local end of a server's tunnel, with "Host: localhost:<port>" in
// its handshake. It connects at construction, sends the access key in "X-Kolvo-Token" and hands
// every event of the connection to its handler. It never reconnects. Main thread only: events
// arrive there, one at a time.
//
// The owner may destroy the socket at any time, also from inside its own handler: the
// connection object is then cut off at once and deleted later, so no event reaches a handler
// after the socket is gone. An open connection is closed with "going away" on release.
class KolvoSocket {
public:
    using EventHandler = std::function<void(const SocketEvent&)>;
    static constexpr qint64 retryCount = 5;
    // An agent message is a few kilobytes of JSON; a larger one ends the connection (close code
    // 1009) instead of growing memory without bound.
    static constexpr quint64 kMaxMessageSize = 16 * 1024 * 1024;

    KolvoSocket(qint32 port, const QString& accessKey, const QString& endpoint, EventHandler handler);
    ~KolvoSocket();
    KolvoSocket(const KolvoSocket&) = delete;
    KolvoSocket& operator=(const KolvoSocket&) = delete;

    // False when port and endpoint form no URL: then there is no connection, no event ever
    // arrives and sends do nothing.
    bool isValid() const { return m_client != nullptr; }
    QString url() const { return m_url; }

    // One binary frame.
    void sendData(const QByteArray& data);
    // One text frame; "Result: " and the text are logged once the client has taken the frame.
    void sendString(const QString& text);
    // Starts the close handshake with code 1000 (normal closure).
    void disconnect();

    void setEventHandler(EventHandler handler);

    std::optional<QSizeF> size;
    qint64 retries = 0;
    bool isConnected = false;

private:
    void forward(SocketEvent event);
    void wire();

    QString m_url;
    // Shared so a handler that destroys this socket keeps running on a live copy of itself.
    std::shared_ptr<EventHandler> m_eventHandler;
    WebSocketClient* m_client = nullptr; // deletes itself once released: it may be emitting when we go
};

} // namespace kolvo
