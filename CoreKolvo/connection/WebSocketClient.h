#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

class QTcpSocket;
class QTimer;

namespace kolvo {

// A WebSocket client (version 13, no extensions, no subprotocol) on one plain TCP connection.
// It exists so the connection can go to an exact address while the handshake names another
// host: the tunnel listens on 127.0.0.1, the agent expects "Host: localhost:<port>".
//
// Main thread only. Every attempt ends in exactly one disconnected(); a failed attempt or a
// connection lost without a close handshake also reports failed() (before disconnected(), or
// after it when no TCP connection came about). The owner ends it with release(), also from
// inside one of its signals: nothing is emitted after that and the object deletes itself.
class WebSocketClient : public QObject {
    Q_OBJECT
public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;
    struct Options {
        QHostAddress address;
        quint16 port = 0;
        QByteArray target;     // path and query, already encoded
        QByteArray host;       // the Host field
        HeaderList headers;    // sent after the protocol's own fields
        int timeoutMs = 60000; // for the opening handshake and for a close the server leaves unanswered
        quint64 maxMessageSize = 16 * 1024 * 1024; // also the largest frame
    };
    // A server's handshake answer is a few hundred bytes; a longer one is refused unread.
    static constexpr qsizetype kMaxHandshakeAnswerSize = 16 * 1024;

    enum class State { idle, connecting, open, closing, closed };

    explicit WebSocketClient(QObject* parent = nullptr);
    ~WebSocketClient() override;
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    void open(const Options& options);
    // False when the connection is not open: then nothing is sent.
    [[nodiscard]] bool sendText(const QString& text);
    [[nodiscard]] bool sendBinary(const QByteArray& data);
    // Starts the close handshake when open; ends an attempt still in its handshake at once.
    void close(quint16 code = 1000, const QByteArray& reason = {});
    // Cuts the client off from its owner: an open connection is closed with "going away", an
    // attempt is abandoned, no signal follows, and the object is deleted later (it may be
    // emitting right now).
    void release();

    State state() const { return m_state; }
    // The Sec-WebSocket-Key sent by the last open(), for tests of the handshake.
    QByteArray key() const { return m_key; }

    // The accept value a server must answer for the given key.
    static QByteArray acceptFor(const QByteArray& key);
    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isValidUtf8(const QByteArray& bytes);

Q_SIGNALS:
    void connected(const QMap<QString, QString>& headers);
    void disconnected(quint16 code, const QString& reason);
    void textReceived(const QString& text);
    void binaryReceived(const QByteArray& data);
    void pongReceived(const QByteArray& data);
    void failed(QAbstractSocket::SocketError error, const QString& message);

private:
    enum Opcode : quint8 { continuation = 0x0, text = 0x1, binary = 0x2, closeFrame = 0x8, ping = 0x9, pong = 0xA };

    void onTcpConnected();
    void onTcpReadyRead();
    void onTcpDisconnected();
    void onTcpError(QAbstractSocket::SocketError error);
    bool live() const { return !m_released && (m_state == State::open || m_state == State::closing); }
    // Frames are read until the server's close, or until we have failed the connection (what
    // follows a fault is not trusted to be frames).
    bool reading() const { return live() && !m_failedByUs && !m_closeReceived; }

    void readHandshakeAnswer();
    // Null when the answer accepts the upgrade, else why not.
    QString refusalOf(const QByteArray& head, QMap<QString, QString>* headers) const;
    void readFrames();
    // False when reading must stop (the connection is ending or the owner has gone).
    bool handleFrame(bool fin, quint8 opcode, const QByteArray& payload);
    bool handleClose(const QByteArray& payload);

    // The attempt or the connection ends with failed() and then disconnected().
    void failConnection(QAbstractSocket::SocketError error, const QString& message);
    // Ends an open connection for a protocol fault of the server's: our close frame, then the
    // server's end of the TCP connection (or the deadline); the code is what disconnected()
    // reports.
    void failProtocol(quint16 code, const QByteArray& reason);
    void finish();

    void writeFrame(quint8 opcode, const QByteArray& payload);
    static QByteArray closePayload(quint16 code, const QByteArray& reason);

    QTcpSocket* m_tcp = nullptr;
    QTimer* m_timer = nullptr; // the handshake's and the closing's deadline
    Options m_options;
    State m_state = State::idle;
    bool m_tcpConnected = false;
    bool m_released = false;
    bool m_closeSent = false;
    bool m_closeReceived = false;
    bool m_failedByUs = false; // the close code is ours, a server's answer does not replace it
    QByteArray m_key;
    QByteArray m_buffer; // bytes read and not yet consumed, from m_offset on
    qsizetype m_offset = 0;
    QByteArray m_message; // fragments of the message being received
    bool m_inMessage = false;
    quint8 m_messageOpcode = 0;
    // What disconnected() reports when no close frame said otherwise: the value the
    // dashboards have always been given for such an end.
    quint16 m_closeCode = 1000;
    QString m_closeReason;
};

} // namespace kolvo
