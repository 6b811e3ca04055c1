// The agent socket's own WebSocket client against raw byte streams from a TCP server on
// loopback, each sent in one piece and a byte at a time.
#include "connection/KolvoSocket.h"
#include "platform/UserDefaults.h"
#include "support/Spin.h"

#include <QAbstractSocket>
#include <QCryptographicHash>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

using namespace kolvo;
using namespace kolvo::test;

namespace {

using K = SocketEvent::Kind;

const QString kKey = QStringLiteral("6A2D0C4E-1F3B-4A7C-9E5D-2B8F0A1C3D4E");

// Hashes the key's base64 text as it stood in the request, with the GUID that RFC 6455 fixes
// appended. The 20-byte SHA-1 digest becomes 28 base64 characters. The "wrong accept" row feeds in
// another text to get a well-formed value that does not match.
QByteArray acceptOf(const QByteArray& key)
{
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

// The status line takes 32 characters plus CRLF. The "oversized header" row cuts off exactly those
// 34 bytes to put a header of its own in front, so a change to the length of the status line has
// to be carried over to that row.
QByteArray upgradeAnswer(const QByteArray& accept)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept + "\r\n\r\n";
}

// One unmasked server frame; first is FIN, RSV and opcode.
QByteArray frame(quint8 first, const QByteArray& payload)
{
    QByteArray out(1, char(first));
    const quint64 n = quint64(payload.size());
    uchar be[8];
    // The shortest length form that holds n is chosen: 125 is the single byte 7d, 300 becomes 126
    // followed by 01 2c, and 70000 becomes 127 followed by 00 00 00 00 00 01 11 70. The second
    // byte of the frame stays below 0x80, so the mask bit is clear.
    if (n < 126) {
        out.append(char(n));
    } else if (n <= 0xffff) {
        out.append(char(126));
        qToBigEndian<quint16>(quint16(n), be);
        out.append(reinterpret_cast<const char*>(be), 2);
    } else {
        out.append(char(127));
        qToBigEndian<quint64>(n, be);
        out.append(reinterpret_cast<const char*>(be), 8);
    }
    return out + payload;
}

// The code goes out in network byte order, 1000 as 03 e8, with the reason text right behind it.
// Without a reason the payload is just the two code bytes, the form in which the client's own
// close frames are compared.
QByteArray closePayload(quint16 code, const QByteArray& reason = {})
{
    uchar be[2];
    qToBigEndian<quint16>(code, be);
    return QByteArray(reinterpret_cast<const char*>(be), 2) + reason;
}

struct ClientFrame {
    quint8 first = 0; // FIN, RSV and opcode
    QByteArray payload;
    QByteArray mask;
};

// The frames a client sent, unmasked; false when one was not masked or is cut short.
bool decodeClientFrames(const QByteArray& bytes, QList<ClientFrame>* out)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    qsizetype i = 0;
    while (i < bytes.size()) {
        // The size is tested first, so the length byte is read only once both header bytes are
        // there. Its top bit is the mask flag, which RFC 6455 requires on client frames.
        if (bytes.size() - i < 2 || !(p[i + 1] & 0x80))
            return false;
        quint64 n = p[i + 1] & 0x7f;
        qsizetype at = i + 2;
        if (n == 126) {
            n = qFromBigEndian<quint16>(p + at);
            at += 2;
        } else if (n == 127) {
            n = qFromBigEndian<quint64>(p + at);
            at += 8;
        }
        if (quint64(bytes.size() - at) < 4 + n)
            return false;
        // The mask is kept beside the payload because the handshake test compares the masks of two
        // equal messages. XOR with mask byte k modulo 4 then restores the payload, as the same
        // operation hides and reveals it.
        ClientFrame f{p[i], bytes.mid(at + 4, qsizetype(n)), bytes.mid(at, 4)};
        for (qsizetype k = 0; k < f.payload.size(); ++k)
            f.payload[k] = char(f.payload[k] ^ f.mask[k % 4]);
        // Frames already decoded stay in the list even when a later one makes the function return
        // false. The peer relies on this to notice a close frame, and a caller that tries again
        // must empty the list first.
        out->append(f);
        i = at + 4 + qsizetype(n);
    }
    return true;
}

// A TCP server on 127.0.0.1 that reads one opening handshake per connection, answers it with
// a script of bytes made from the client's key, and records what the client sends after it.
struct RawPeer {
    enum class Delivery { onePiece, byteByByte };
    using Script = std::function<QByteArray(const QByteArray& key)>;

    RawPeer(Script s, Delivery d) : script(std::move(s)), delivery(d)
    {
        // No port is given, so the system picks a free one, which the tests read back with
        // serverPort(). The result is stored for the test to assert, since a fatal assertion
        // cannot be used in a constructor.
        listening = server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* s = server.nextPendingConnection())
                adopt(s);
        });
    }
    ~RawPeer()
    {
        // The connections go with the server, after our members: they may not call back.
        for (QTcpSocket* s : server.findChildren<QTcpSocket*>())
            s->disconnect();
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    // Starts the record anew for a connection. The list of requests is left alone, so the
    // handshake test, which connects twice to one peer, finds the current request at its end.
    void adopt(QTcpSocket* s)
    {
        // Only the latest connection is watched: an earlier one may still send its close.
        socket = s;
        localAddress = s->localAddress();
        received.clear();
        answered = false;
        ended = false;
        // Switches off the delay that would let the system gather small writes into one packet and
        // so defeat sending byte by byte.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
            if (s == socket)
                ended = true;
        });
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
            if (s != socket)
                return;
            // Until the handshake is answered this holds the request, possibly in part; after that
            // it holds the client's frames from the first byte on. Decoding does not consume it,
            // so the tests can decode the same bytes again.
            received += s->readAll();
            if (!answered) {
                const qsizetype end = received.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                requests.append(received.left(end + 4));
                received.remove(0, end + 4);
                answered = true;
                const QRegularExpressionMatch key = QRegularExpression("\r\nSec-WebSocket-Key: ([^\r]*)\r\n")
                                                        .match(QString::fromLatin1(requests.last()));
                send(s, script(key.captured(1).toLatin1()));
            }
            // As a server does, the connection ends once the client has closed.
            QList<ClientFrame> frames;
            // A false result is normal here, as the last frame may have arrived in part. The whole
            // frames before it are still examined, and the next readyRead decodes again from the
            // start.
            decodeClientFrames(received, &frames);
            for (const ClientFrame& f : frames)
                if ((f.first & 0x0f) == 0x8) {
                    // What is left of the script is dropped, so the timer does not write to a
                    // closing socket. Bytes already written are still sent by disconnectFromHost()
                    // before it closes.
                    if (sender)
                        sender->stop();
                    s->disconnectFromHost();
                    return;
                }
        });
    }
    void send(QTcpSocket* s, const QByteArray& bytes)
    {
        if (delivery == Delivery::onePiece) {
            s->write(bytes);
            return;
        }
        // One byte per turn of the event loop, so the client reads them in separate pieces.
        sender = new QTimer(s);
        // The socket is the timer's parent and the context of this connection, so both end with
        // it. The lambda is mutable because it counts the bytes sent; the turn after the last byte
        // just stops the timer.
        QObject::connect(sender, &QTimer::timeout, s, [this, s, bytes, at = qsizetype(0)]() mutable {
            if (at == bytes.size())
                return sender->stop();
            s->write(bytes.mid(at++, 1));
            // Hands the byte to the system now instead of leaving it in Qt's write buffer, where
            // the next one could join it.
            s->flush();
        });
        sender->start(0);
    }

    Script script;
    Delivery delivery;
    QTcpServer server;
    bool listening = false;
    QPointer<QTcpSocket> socket;
    QHostAddress localAddress;
    QList<QByteArray> requests;
    QByteArray received; // after the handshake
    QPointer<QTimer> sender;
    bool answered = false;
    bool ended = false; // the latest connection has gone, closed by either side
};

// The handler captures this, so a recorder has to outlive the socket it is given to. Both tests
// declare it before the socket, which is therefore destroyed first.
struct Recorder {
    QList<SocketEvent> events;
    KolvoSocket::EventHandler handler()
    {
        return [this](const SocketEvent& e) { events.append(e); };
    }
    QList<K> kinds() const
    {
        QList<K> out;
        for (const auto& e : events)
            out.append(e.kind());
        return out;
    }
    const SocketEvent* first(K kind) const
    {
        for (const auto& e : events)
            if (e.kind() == kind)
                return &e;
        return nullptr;
    }
};

// The colon is part of the match, so "Host" does not count a header whose name merely begins that
// way. Both sides are lowered because HTTP header names ignore case.
int headerCount(const QByteArray& request, const QByteArray& name)
{
    int n = 0;
    for (const QByteArray& line : request.split('\n'))
        n += line.toLower().startsWith(name.toLower() + ":") ? 1 : 0;
    return n;
}

// Splitting at the line feed leaves a CR at the end of the line; trimmed() removes it together
// with the space after the colon. The first match wins, hence the separate count for headers that
// must appear once.
QByteArray headerValue(const QByteArray& request, const QByteArray& name)
{
    for (const QByteArray& line : request.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ":"))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

} // namespace

TEST(WebSocketWire, HandshakeNamesLocalhostReaches127001AndMasksEveryFrameAfresh)
{
    RawPeer peer([](const QByteArray& key) { return upgradeAnswer(acceptOf(key)); }, RawPeer::Delivery::onePiece);
    ASSERT_TRUE(peer.listening);
    const quint16 port = peer.server.serverPort();
    QList<QByteArray> keys;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Recorder r;
        KolvoSocket socket(port, kKey, "/dashboard?menu=true", r.handler());
        ASSERT_TRUE(spinUntil([&] { return r.first(K::connected) != nullptr; }));
        const QByteArray& request = peer.requests.last();
        EXPECT_TRUE(request.startsWith("GET /dashboard?menu=true HTTP/1.1\r\n")) << request.toStdString();
        EXPECT_EQ(headerCount(request, "Host"), 1);
        EXPECT_EQ(headerValue(request, "Host"), "localhost:" + QByteArray::number(port));
        EXPECT_EQ(peer.localAddress, QHostAddress(QHostAddress::LocalHost));
        EXPECT_EQ(headerCount(request, "X-Kolvo-Token"), 1);
        EXPECT_EQ(headerValue(request, "X-Kolvo-Token"), kKey.toUtf8());
        EXPECT_EQ(headerValue(request, "Upgrade"), "websocket");
        EXPECT_EQ(headerValue(request, "Connection"), "Upgrade");
        EXPECT_EQ(headerValue(request, "Sec-WebSocket-Version"), "13");
        EXPECT_EQ(headerCount(request, "Sec-WebSocket-Extensions"), 0);
        keys.append(headerValue(request, "Sec-WebSocket-Key"));
        EXPECT_EQ(QByteArray::fromBase64(keys.last()).size(), 16);

        socket.sendString("same");
        socket.sendString("same");
        // 300 bytes exceed the 125 that fit the short form, so the client has to write a 16-bit
        // length as well.
        socket.sendData(QByteArray(300, 'x'));
        QList<ClientFrame> frames;
        // The condition runs again and again while bytes arrive, and decoding appends, so the list
        // is emptied on each try.
        ASSERT_TRUE(spinUntil([&] {
            frames.clear();
            return decodeClientFrames(peer.received, &frames) && frames.size() == 3;
        }));
        EXPECT_EQ(frames[0].first, 0x81);
        EXPECT_EQ(frames[0].payload, "same");
        EXPECT_EQ(frames[1].payload, "same");
        EXPECT_NE(frames[0].mask, frames[1].mask);
        EXPECT_EQ(frames[2].first, 0x82);
        EXPECT_EQ(frames[2].payload, QByteArray(300, 'x'));
    }
    EXPECT_NE(keys[0], keys[1]);
}

// Each script is what the server sends from its handshake answer on; every client frame
// after the handshake is checked, close frames by their code.
TEST(WebSocketWire, ServerByteStreamsInAnyChunking)
{
    // A byte at a time is slow: no handshake deadline another test left short may end a row.
    AppSettings::setString("httpTimeout", "60");
    const auto good = [](const QByteArray& key) { return upgradeAnswer(acceptOf(key)); };
    const QByteArray normalClose = frame(0x88, closePayload(1000));
    const QByteArray len16(300, 'm');
    const QByteArray len64(70000, 'n');
    struct Row {
        const char* name;
        RawPeer::Script script;
        QList<K> kinds;
        QList<QByteArray> messages; // text and binary payloads in order
        int errorCode;              // -1: no error event
        quint16 closeCode;
        QString closeReason;
        QList<QPair<quint8, QByteArray>> clientFrames; // after the handshake; close frames by code
    };
    const int refused = int(QAbstractSocket::ConnectionRefusedError);
    const QList<Row> rows = {
        {"wrong accept",
         [](const QByteArray&) { return upgradeAnswer(acceptOf("another key")); },
         {K::error, K::disconnected},
         {},
         refused,
         1000,
         {},
         {}},
        {"not 101",
         [](const QByteArray& key) {
             return "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                    acceptOf(key) + "\r\n\r\n";
         },
         {K::error, K::disconnected},
         {},
         refused,
         1000,
         {},
         {}},
        {"oversized header",
         [](const QByteArray& key) {
             // The filler alone is 17408 bytes. Status and accept value are correct, so size is
             // what is left for the client to refuse.
             return "HTTP/1.1 101 Switching Protocols\r\nX-Filler: " + QByteArray(17 * 1024, 'f') + "\r\n" +
                    upgradeAnswer(acceptOf(key)).mid(34);
         },
         {K::error, K::disconnected},
         {},
         refused,
         1000,
         {},
         {}},
        {"masked server frame",
         [good](const QByteArray& key) { return good(key) + QByteArray("\x81\x82\x01\x02\x03\x04\x69\x6b", 8); },
         {K::connected, K::disconnected},
         {},
         -1,
         1002,
         "masked server frame",
         {{0x88, closePayload(1002)}}},
        {"fragmented text, a character split between fragments",
         [good, normalClose](const QByteArray& key) {
             // Opcode bytes 01 and 00 come without FIN, 80 with it. The character ü is c3 bc, and
             // its two bytes fall into the first and second frame, so the UTF-8 can be judged only
             // across the joined fragments.
             return good(key) + frame(0x01, "gr\xc3") + frame(0x00, "\xbc\xc3\x9f ") + frame(0x80, "dich") +
                    normalClose;
         },
         {K::connected, K::text, K::disconnected},
         {"gr\xc3\xbc\xc3\x9f dich"},
         -1,
         1000,
         {},
         {{0x88, closePayload(1000)}}},
        {"ping between fragments, pong from the server",
         [good, normalClose](const QByteArray& key) {
             // Control frames may come between fragments. The ping is to be answered with its own
             // payload while "hel" waits for "lo", and the text event comes before the one for the
             // later pong.
             return good(key) + frame(0x01, "hel") + frame(0x89, "are you there") + frame(0x80, "lo") +
                    frame(0x8a, "beat") + normalClose;
         },
         {K::connected, K::text, K::pong, K::disconnected},
         {"hello"},
         -1,
         1000,
         {},
         {{0x8a, "are you there"}, {0x88, closePayload(1000)}}},
        {"invalid UTF-8 text",
         [good](const QByteArray& key) { return good(key) + frame(0x81, "ok") + frame(0x81, "\xc3\x28"); },
         {K::connected, K::text, K::disconnected},
         {"ok"},
         -1,
         1007,
         "invalid UTF-8",
         {{0x88, closePayload(1007)}}},
        {"2^63 length",
         [good](const QByteArray& key) { return good(key) + QByteArray("\x82\x7f\x80\0\0\0\0\0\0\0", 10); },
         {K::connected, K::disconnected},
         {},
         -1,
         1009,
         "message too big",
         {{0x88, closePayload(1009)}}},
        {"7, 16 and 64-bit lengths",
         [=](const QByteArray& key) {
             return good(key) + frame(0x82, QByteArray(125, 's')) + frame(0x82, len16) + frame(0x82, len64) +
                    normalClose;
         },
         {K::connected, K::binary, K::binary, K::binary, K::disconnected},
         {QByteArray(125, 's'), len16, len64},
         -1,
         1000,
         {},
         {{0x88, closePayload(1000)}}},
        {"close with code and reason",
         [good](const QByteArray& key) { return good(key) + frame(0x88, closePayload(4001, "agent stopping")); },
         {K::connected, K::disconnected},
         {},
         -1,
         4001,
         "agent stopping",
         {{0x88, closePayload(4001)}}},
    };
    for (const Row& row : rows) {
        for (RawPeer::Delivery delivery : {RawPeer::Delivery::onePiece, RawPeer::Delivery::byteByByte}) {
            SCOPED_TRACE(std::string(row.name) +
                         (delivery == RawPeer::Delivery::onePiece ? " (one piece)" : " (byte by byte)"));
            RawPeer peer(row.script, delivery);
            ASSERT_TRUE(peer.listening);
            Recorder r;
            KolvoSocket socket(peer.server.serverPort(), kKey, "/systemStatus", r.handler());
            // Both ends must be done, because the client may report the disconnect before its
            // close frame has reached the peer. The long limit leaves room for the row of more
            // than 70000 bytes, sent one per turn.
            ASSERT_TRUE(spinUntil([&] { return r.first(K::disconnected) && peer.ended; }, 30000));
            EXPECT_EQ(r.kinds(), row.kinds);
            QList<QByteArray> messages;
            for (const SocketEvent& e : r.events) {
                if (const auto* t = e.as<SocketEvent::Text>())
                    messages.append(t->text.toUtf8());
                if (const auto* b = e.as<SocketEvent::Binary>())
                    messages.append(b->data);
            }
            EXPECT_EQ(messages, row.messages);
            if (const SocketEvent* e = r.first(K::error)) {
                EXPECT_EQ(e->as<SocketEvent::Failure>()->error->code, row.errorCode);
            }
            if (const SocketEvent* e = r.first(K::pong)) {
                EXPECT_EQ(e->as<SocketEvent::Pong>()->data, QByteArray("beat"));
            }
            const auto* d = r.first(K::disconnected)->as<SocketEvent::Disconnected>();
            EXPECT_EQ(d->code, row.closeCode);
            EXPECT_EQ(d->reason, row.closeReason);
            QList<ClientFrame> frames;
            ASSERT_TRUE(decodeClientFrames(peer.received, &frames)) << "every client frame is masked and whole";
            QList<QPair<quint8, QByteArray>> seen;
            // A close frame is cut to its two code bytes, so a reason the client adds is not
            // compared, and the FIN and RSV bits are dropped. The expected frames are reduced
            // alike: 0x88 with code 1002 becomes 8 with 03 ea.
            for (const ClientFrame& f : frames)
                seen.append({f.first & 0x0f, (f.first & 0x0f) == 0x8 ? f.payload.left(2) : f.payload});
            QList<QPair<quint8, QByteArray>> expected;
            for (const auto& [opcode, payload] : row.clientFrames)
                expected.append({opcode & 0x0f, opcode == 0x88 ? payload.left(2) : payload});
            EXPECT_EQ(seen, expected);
        }
    }
}
