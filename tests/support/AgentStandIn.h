#pragma once

#include "support/HttpStandIn.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace kolvo::test {

// One frame the stand-in sends on a WebSocket connection.
struct WsFrame {
    enum class Kind { text, binary, close };
    Kind kind = Kind::text;
    QByteArray data; // text as UTF-8, or the bytes; for close, the reason
    int delayMs = 0; // wait this long after the previous frame of the script
    quint16 closeCode = 1000;

    static WsFrame text(const QByteArray& t, int delayMs = 0) { return {Kind::text, t, delayMs, 1000}; }
    static WsFrame binary(const QByteArray& b, int delayMs = 0) { return {Kind::binary, b, delayMs, 1000}; }
    static WsFrame close(quint16 code, const QByteArray& reason = {}, int delayMs = 0)
    {
        return {Kind::close, reason, delayMs, code};
    }
};

// What a client sent on a WebSocket connection.
struct WsMessage {
    QString endpoint; // path and query, such as "/dashboard?menu=true"
    bool binary = false;
    QByteArray data;
};

// Stands in for the agent kolvod in tests: its WebSocket service ("/systemStatus" and
// "/dashboard?menu=true") and its REST service, each checking "X-Kolvo-Token" (exactly one field
// holding the access key; otherwise 401). It records every opening handshake, REST request and
// client message, plays a script of frames on each new connection to an endpoint and sends
// more frames on demand.
//
// Ports: listen() takes ephemeral loopback ports (socketPort(), restPort()); listenOnAgentPorts()
// takes the agent's fixed ports 26510 (socket), 26511 (REST), 26610 (unprivileged socket) and
// 26611 (unprivileged REST) on 127.0.0.1, for tests behind a real tunnel: their suites hold the
// CTest lock "agent-ports". A socket port serves only upgrades, a REST port only plain requests,
// so a mixed-up forward shows.
//
// Main thread; use spinUntil() or the wait helpers, which run the event loop.
//
//   AgentStandIn agent("key");
//   ASSERT_TRUE(agent.listen());
//   agent.setFrames("/systemStatus", {WsFrame::text(R"({"uptime":1})")});
//   agent.rest().setAnswer("GET", "/getVersion", HttpAnswer::reply(200, R"({"version":"3"})"));
class AgentStandIn : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kSocketPort = 26510;
    static constexpr quint16 kRestPort = 26511;
    static constexpr quint16 kUnprivilegedSocketPort = 26610;
    static constexpr quint16 kUnprivilegedRestPort = 26611;
    static inline const QStringList kEndpoints = {QStringLiteral("/systemStatus"),
                                                  QStringLiteral("/dashboard?menu=true")};

    explicit AgentStandIn(const QString& accessKey, QObject* parent = nullptr);
    ~AgentStandIn() override;

    bool listen();
    // False (and why) when one of the fixed ports is taken.
    bool listenOnAgentPorts(QString* why = nullptr);
    quint16 socketPort() const;
    quint16 restPort() const;
    QString accessKey() const { return m_accessKey; }

    // The REST side: answers, requests, waits (see HttpStandIn).
    HttpStandIn& rest() { return m_rest; }

    // Frames played, in order and with their delays, on every new connection to the endpoint.
    void setFrames(const QString& endpoint, QList<WsFrame> frames);
    // Sends a frame now on every open connection to the endpoint.
    void send(const QString& endpoint, const WsFrame& frame);
    // Called for every message a client sends; the frames it returns are sent back at once.
    using Answerer = std::function<QList<WsFrame>(const WsMessage&)>;
    void setAnswerer(Answerer answerer) { m_answerer = std::move(answerer); }
    // Accepts connections but never answers an opening handshake (for time-out tests).
    void setHandshakeSilent(bool silent) { m_handshakeSilent = silent; }

    // Opening handshakes as received, accepted or not (upgrade requests on socket ports).
    const QList<HttpRequestRecord>& handshakes() const { return m_handshakes; }
    const QList<WsMessage>& messages() const { return m_messages; }
    // Close codes the clients sent, in order (0: the connection ended without a close frame).
    const QList<quint16>& clientCloseCodes() const { return m_closeCodes; }
    int openConnections(const QString& endpoint = {}) const;

    bool waitForConnections(int n, const QString& endpoint = {}, int timeoutMs = 10000);

private:
    void upgrade(QTcpSocket* socket, const HttpRequestRecord& request);
    void adopt(QWebSocket* socket);
    void play(QWebSocket* socket, const QList<WsFrame>& frames, qsizetype index);
    static void sendFrame(QWebSocket* socket, const WsFrame& frame);

    QString m_accessKey;
    HttpStandIn m_sockets; // listeners of the socket ports; every request is an upgrade or 400
    HttpStandIn m_rest;
    QWebSocketServer* m_server = nullptr;
    QMap<QString, QList<WsFrame>> m_frames;
    QList<QPair<QString, QPointer<QWebSocket>>> m_open;
    QList<HttpRequestRecord> m_handshakes;
    QList<WsMessage> m_messages;
    QList<quint16> m_closeCodes;
    QList<QPointer<QTcpSocket>> m_held; // silent handshakes, kept open
    Answerer m_answerer;
    bool m_handshakeSilent = false;
};

} // namespace kolvo::test
