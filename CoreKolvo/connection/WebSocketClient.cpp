/*
 * Speaks the client side of the WebSocket protocol over a plain QTcpSocket and reports to its
 * owner through Qt signals. open() starts the TCP connection, the HTTP upgrade request goes out
 * once it stands, and the server's answer is checked before connected() is emitted. From then on
 * received bytes pass through one buffer into the frame parser, which assembles fragments into
 * messages, answers pings and handles the closing handshake. m_state moves from idle through
 * connecting, open and closing to closed, and the single timer guards first the opening and later
 * the closing handshake. Slots may call back into the object or release() it, so the code checks
 * its state again after emitting.
 */
#include "connection/WebSocketClient.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace kolvo {

namespace {

constexpr QByteArrayView kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Reads are taken in pieces of this size, so memory stays bounded by the largest frame plus one
// piece whatever the server sends.
constexpr qint64 kReadChunk = 64 * 1024;
// Applies in both directions: readFrames() refuses longer control frames, and closePayload() cuts
// the reason to fit.
constexpr qsizetype kMaxControlPayload = 125;

// kNoStatus marks a close frame that came without a payload; handleClose() answers such a frame
// with an empty one instead of sending this number.
enum CloseCode : quint16 {
    kNormal = 1000,
    kGoingAway = 1001,
    kProtocolError = 1002,
    kNoStatus = 1005,
    kInvalidPayload = 1007,
    kTooBig = 1009,
};

// Codes a peer may put on the wire; the others are reserved or only reported locally.
bool isSendableCloseCode(quint16 code)
{
    // The gaps matter: 1005, our own marker for a missing code, falls between the first two
    // ranges, so a server that sends it literally is refused.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// Finds a token in a comma-separated header value, ignoring case and surrounding spaces:
// "keep-alive, Upgrade" holds "upgrade", while "upgraded" does not.
bool hasToken(const QString& list, QLatin1StringView token)
{
    for (const QStringView part : QStringView(list).split(u','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

WebSocketClient::WebSocketClient(QObject* parent)
    : QObject(parent), m_tcp(new QTcpSocket(this)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    // Qt's own buffer stays small: the frame reader holds what it still needs.
    m_tcp->setReadBufferSize(kReadChunk);
    connect(m_tcp, &QTcpSocket::connected, this, &WebSocketClient::onTcpConnected);
    connect(m_tcp, &QTcpSocket::readyRead, this, &WebSocketClient::onTcpReadyRead);
    connect(m_tcp, &QTcpSocket::disconnected, this, &WebSocketClient::onTcpDisconnected);
    connect(m_tcp, &QTcpSocket::errorOccurred, this, &WebSocketClient::onTcpError);
    // One timer serves two waits, and the state tells which one ran out: closing means the
    // server's part of the close is overdue, otherwise the opening took too long.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_state == State::closing) {
            // The server has not answered our close: end the connection without it.
            m_tcp->abort();
            finish();
            return;
        }
        failConnection(QAbstractSocket::SocketTimeoutError, QStringLiteral("The opening handshake timed out"));
    });
}

// The socket and the timer are children, deleted by QObject's destructor after this class's
// members are gone. Cutting their signals first keeps a late disconnected() from reaching a slot
// of a half-destroyed object.
WebSocketClient::~WebSocketClient()
{
    m_tcp->disconnect(this);
    m_timer->disconnect(this);
}

void WebSocketClient::open(const Options& options)
{
    // finish() and release() leave the state at closed, not idle, so an object serves one
    // connection and a later open() does nothing.
    if (m_state != State::idle)
        return;
    m_options = options;
    // Four 32-bit words give the 16 random bytes of the handshake key, 24 characters in Base64.
    // m_key is kept because the server's answer must be derived from it.
    std::array<quint32, 4> nonce{};
    QRandomGenerator::system()->fillRange(nonce.data(), nonce.size());
    m_key = QByteArray(reinterpret_cast<const char*>(nonce.data()), 16).toBase64();
    m_state = State::connecting;
    // Started before the TCP connection, so the limit covers connecting and the HTTP answer
    // together; readHandshakeAnswer() stops it.
    m_timer->start(m_options.timeoutMs);
    m_tcp->connectToHost(m_options.address, m_options.port);
}

void WebSocketClient::onTcpConnected()
{
    // Lets onTcpError() tell a connection that broke from one that never came about.
    m_tcpConnected = true;
    QByteArray request = "GET " + m_options.target + " HTTP/1.1\r\nHost: " + m_options.host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
                         "\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto& [name, value] : m_options.headers) {
        // A line break in a value would start a header of the value's choosing.
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n')) {
            failConnection(QAbstractSocket::OperationError, QStringLiteral("A handshake header holds a line break"));
            return;
        }
        request += name + ": " + value + "\r\n";
    }
    request += "\r\n";
    // Written in one piece after all headers have passed the check, so a refused header means
    // nothing was sent.
    m_tcp->write(request);
}

void WebSocketClient::onTcpReadyRead()
{
    // Loops until the socket is empty, because Qt does not announce again bytes that were left
    // unread. m_released is tested each round since a slot run by the parser may have released the
    // object.
    while (!m_released && m_tcp->bytesAvailable() > 0) {
        if (m_state != State::connecting && !reading()) {
            m_tcp->readAll(); // a connection being torn down: nothing more is read from it
            return;
        }
        // Parsed bytes are removed here, once per read, rather than after each frame; many small
        // frames in one piece then cost a single move of the remaining bytes.
        if (m_offset > 0) {
            m_buffer.remove(0, m_offset);
            m_offset = 0;
        }
        m_buffer += m_tcp->read(kReadChunk);
        if (m_state == State::connecting)
            readHandshakeAnswer();
        else
            readFrames();
    }
}

void WebSocketClient::readHandshakeAnswer()
{
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    // Without the blank line the answer is incomplete and the next read continues, unless the
    // buffer has already reached the limit. An answer whose end was found is measured too, since
    // one read can bring both the end and too many bytes.
    if (end < 0 || end + 4 > kMaxHandshakeAnswerSize) {
        if (end >= 0 || m_buffer.size() >= kMaxHandshakeAnswerSize)
            failConnection(
                QAbstractSocket::ConnectionRefusedError,
                QStringLiteral("The handshake's answer is larger than %1 bytes").arg(kMaxHandshakeAnswerSize));
        return;
    }
    QMap<QString, QString> headers;
    // end + 2 keeps the CRLF of the last header line but not the blank line, which is the form
    // refusalOf() expects.
    const QString refusal = refusalOf(m_buffer.left(end + 2), &headers);
    if (!refusal.isNull()) {
        failConnection(QAbstractSocket::ConnectionRefusedError, refusal);
        return;
    }
    // Bytes behind the blank line are already frames. The offset and the state must be set before
    // connected() is emitted, so that a slot can send at once.
    m_offset = end + 4;
    m_timer->stop();
    m_state = State::open;
    Q_EMIT connected(headers);
    if (live())
        readFrames(); // frames may have come in the same read as the answer
}

// Returns a null string when the answer is acceptable, otherwise the text for failed(). Fills
// headers along the way, under the names as the server spelled them.
QString WebSocketClient::refusalOf(const QByteArray& head, QMap<QString, QString>* headers) const
{
    // Every line of the head ends in CRLF; the split leaves an empty piece after the last one.
    QList<QByteArray> lines = head.split('\n');
    lines.removeLast();
    const QByteArray statusLine = lines.first().trimmed();
    const QList<QByteArray> status = statusLine.split(' ');
    if (status.size() < 2 || status[0] != "HTTP/1.1")
        return QStringLiteral("The handshake's answer is not HTTP/1.1");
    // The text keeps code and phrase: "HTTP/1.1 403 Forbidden" is reported as "403 Forbidden".
    if (status[1] != "101")
        return QStringLiteral("The handshake was refused with HTTP status ") +
               QString::fromLatin1(statusLine.mid(status[0].size() + 1));
    // Collected under lower-case names because header names ignore case. A repeated header is
    // joined for the caller: values a and b under one name become "a, b".
    QMap<QString, QStringList> fields;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Refuses a bare line feed, a missing or empty name, and a line starting with a blank,
        // which would be the old folded continuation of the line before.
        if (!line.endsWith('\r') || colon <= 0 || line.front() == ' ' || line.front() == '\t')
            return QStringLiteral("The handshake's answer has a malformed header line");
        const QString name = QString::fromLatin1(line.left(colon)).toLower();
        fields[name].append(QString::fromLatin1(line.mid(colon + 1).trimmed()));
        (*headers)[QString::fromLatin1(line.left(colon))] = fields[name].join(QStringLiteral(", "));
    }
    // Gives an empty string for a header that is missing or repeated, so both cases fail the
    // comparisons below.
    const auto only = [&](const char* name) {
        const QStringList values = fields.value(QLatin1StringView(name));
        return values.size() == 1 ? values.first() : QString();
    };
    if (only("upgrade").compare(QLatin1StringView("websocket"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("The handshake's answer does not upgrade to a WebSocket");
    if (!hasToken(fields.value(QStringLiteral("connection")).join(u','), QLatin1StringView("upgrade")))
        return QStringLiteral("The handshake's answer does not upgrade the connection");
    // Proves that the server understood this very request: the value depends on the random m_key.
    // Compared exactly, since Base64 is case-sensitive.
    if (only("sec-websocket-accept") != QString::fromLatin1(acceptFor(m_key)))
        return QStringLiteral("The handshake's answer carries a wrong Sec-WebSocket-Accept");
    // We offer neither, so a server may choose neither.
    if (fields.contains(QStringLiteral("sec-websocket-extensions")) ||
        fields.contains(QStringLiteral("sec-websocket-protocol")))
        return QStringLiteral("The handshake's answer chooses an extension or subprotocol that was not offered");
    return {};
}

// Takes whole frames from m_buffer at m_offset. An incomplete frame leaves both untouched, and its
// header is parsed again once more bytes have arrived.
void WebSocketClient::readFrames()
{
    while (reading()) {
        const qsizetype available = m_buffer.size() - m_offset;
        if (available < 2)
            return;
        const auto* p = reinterpret_cast<const uchar*>(m_buffer.constData() + m_offset);
        const bool fin = p[0] & 0x80;
        const quint8 opcode = p[0] & 0x0f;
        const bool isControl = opcode & 0x8;
        if (p[0] & 0x70)
            return failProtocol(kProtocolError, "reserved bits set");
        // Only a client masks: a masked frame is not from a server speaking this protocol.
        if (p[1] & 0x80)
            return failProtocol(kProtocolError, "masked server frame");
        if (opcode != continuation && opcode != text && opcode != binary && opcode != closeFrame && opcode != ping &&
            opcode != pong)
            return failProtocol(kProtocolError, "unknown opcode");
        quint64 length = p[1] & 0x7f;
        qsizetype headerSize = 2;
        // Tested on the 7-bit length, so a control frame announcing an extended length (126 or
        // 127) is refused before that length is read.
        if (isControl && (!fin || length > kMaxControlPayload))
            return failProtocol(kProtocolError, "fragmented or long control frame");
        // 126 and 127 are markers for a 16-bit or 64-bit big-endian length that follows. The bytes
        // 81 7e 01 00 start a final text frame with a 4-byte header and 256 bytes of payload.
        if (length == 126) {
            headerSize = 4;
            if (available < headerSize)
                return;
            length = qFromBigEndian<quint16>(p + 2);
        } else if (length == 127) {
            headerSize = 10;
            if (available < headerSize)
                return;
            length = qFromBigEndian<quint64>(p + 2);
        }
        if (!isControl) {
            // A continuation needs a message in progress, and a new text or binary frame must not
            // start inside one; either mismatch ends the connection.
            if ((opcode == continuation) != m_inMessage)
                return failProtocol(kProtocolError, "unexpected continuation");
            // Judged from the header, before the payload is buffered, and across fragments: with a
            // limit of 1000, a 600-byte fragment followed by one announcing 500 is refused. The
            // length is tested alone first, so a huge one never enters the sum.
            if (length > m_options.maxMessageSize || quint64(m_message.size()) + length > m_options.maxMessageSize)
                return failProtocol(kTooBig, "message too big");
        }
        if (quint64(available - headerSize) < length)
            return; // the rest of the frame is still on its way
        const QByteArray payload = m_buffer.mid(m_offset + headerSize, qsizetype(length));
        // Advanced before the frame is handled: a slot may end the connection, and finish() then
        // resets m_offset to 0, which a later addition would spoil.
        m_offset += headerSize + qsizetype(length);
        if (!handleFrame(fin, opcode, payload))
            return;
    }
}

// Returns false when parsing must stop. Control frames may arrive between the fragments of a
// message, so they are dealt with first and leave m_message alone.
bool WebSocketClient::handleFrame(bool fin, quint8 opcode, const QByteArray& payload)
{
    switch (opcode) {
    case ping:
        writeFrame(pong, payload);
        return live();
    case pong:
        Q_EMIT pongReceived(payload);
        return live();
    case closeFrame:
        return handleClose(payload);
    default:
        break;
    }
    if (opcode != continuation) {
        m_inMessage = true;
        // Continuation frames carry no type of their own, so the first frame's opcode is
        // remembered for the finished message.
        m_messageOpcode = opcode;
    }
    m_message += payload;
    if (!fin)
        return true;
    // Message and flag are reset before the signals, so a slot that re-enters finds no
    // half-finished state.
    const QByteArray message = std::exchange(m_message, {});
    m_inMessage = false;
    // After our close, the server's data is no longer wanted.
    if (m_closeSent)
        return live();
    if (m_messageOpcode == binary) {
        Q_EMIT binaryReceived(message);
        return live();
    }
    // Checked on the whole message because a character may be split between two fragments. It must
    // come before fromUtf8(), which would silently replace bad bytes.
    if (!isValidUtf8(message)) {
        failProtocol(kInvalidPayload, "invalid UTF-8");
        return false;
    }
    Q_EMIT textReceived(QString::fromUtf8(message));
    return live();
}

// Handles the server's close, whether it starts the closing or answers ours. An empty payload is
// valid; a single byte is not, since a code takes two.
bool WebSocketClient::handleClose(const QByteArray& payload)
{
    quint16 code = kNoStatus;
    QByteArray reason;
    if (!payload.isEmpty()) {
        code = payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : 0;
        reason = payload.mid(2);
        if (payload.size() == 1 || !isSendableCloseCode(code)) {
            failProtocol(kProtocolError, "invalid close code");
            return false;
        }
        if (!isValidUtf8(reason)) {
            failProtocol(kInvalidPayload, "invalid UTF-8");
            return false;
        }
    }
    m_closeReceived = true;
    // After close() the server's code and reason replace the ones we sent; after failProtocol()
    // ours stay, as they say what went wrong.
    if (!m_failedByUs) {
        m_closeCode = code;
        m_closeReason = QString::fromUtf8(reason);
    }
    // The answer repeats the server's code without its reason, and is sent only if our own close
    // has not gone out already.
    if (!m_closeSent)
        writeFrame(closeFrame, code == kNoStatus ? QByteArray() : closePayload(code, {}));
    m_closeSent = true;
    m_state = State::closing;
    // Both sides have closed: the TCP connection has nothing left to carry.
    m_tcp->disconnectFromHost();
    return false;
}

void WebSocketClient::onTcpDisconnected()
{
    if (m_released || m_state == State::closed || m_state == State::idle)
        return;
    if (m_state == State::closing) {
        finish();
        return;
    }
    // The connection ended without a closing handshake, or during the opening one, so it is
    // reported as a failure.
    failConnection(QAbstractSocket::RemoteHostClosedError, m_tcp->errorString());
}

void WebSocketClient::onTcpError(QAbstractSocket::SocketError error)
{
    // The end of a connection arrives as disconnected() right after this.
    if (m_released || error == QAbstractSocket::RemoteHostClosedError || m_state == State::closed)
        return;
    // While closing, an error is not reported: disconnected() or the timer ends the connection.
    if (m_tcpConnected) {
        if (m_state != State::closing)
            failConnection(error, m_tcp->errorString());
        return;
    }
    // No connection came about: the attempt ends, then says why (the order owners have always
    // seen for a refused connection).
    const QString message = m_tcp->errorString();
    finish();
    if (!m_released)
        Q_EMIT failed(error, message);
}

// Ends the connection at once, without a close frame: failed() comes first, then disconnected()
// from finish().
void WebSocketClient::failConnection(QAbstractSocket::SocketError error, const QString& message)
{
    if (m_state == State::closed)
        return;
    m_timer->stop();
    // Set before the signal and abort(): a slot can no longer send, and the disconnected() that
    // abort() may raise leads to finish() instead of a second failure.
    m_state = State::closing;
    Q_EMIT failed(error, message);
    if (m_released)
        return;
    m_tcp->abort();
    finish();
}

// Ends a connection whose server broke the protocol, with a close frame naming the fault. failed()
// is not emitted; the owner gets code and reason with disconnected().
void WebSocketClient::failProtocol(quint16 code, const QByteArray& reason)
{
    m_failedByUs = true;
    m_closeCode = code;
    m_closeReason = QString::fromLatin1(reason);
    if (!m_closeSent)
        writeFrame(closeFrame, closePayload(code, reason));
    m_closeSent = true;
    m_state = State::closing;
    // The server answers and closes; until then its bytes are read and dropped, because closing
    // with unread bytes would reset the connection and could lose our close frame on the way.
    m_timer->start(m_options.timeoutMs);
}

// The common end of a connection. The closed state is set before the signal and tested on entry,
// so callers may reach it twice, as when abort() already led here, and disconnected() is still
// emitted once.
void WebSocketClient::finish()
{
    if (m_state == State::closed)
        return;
    m_timer->stop();
    m_state = State::closed;
    m_buffer.clear();
    m_message.clear();
    m_offset = 0;
    if (!m_released)
        Q_EMIT disconnected(m_closeCode, m_closeReason);
}

// Nothing is queued: before the handshake is done or once closing has begun it returns false. True
// means handed to the socket, not received by the server.
bool WebSocketClient::sendText(const QString& text)
{
    if (m_state != State::open || m_closeSent)
        return false;
    writeFrame(WebSocketClient::text, text.toUtf8());
    return true;
}

bool WebSocketClient::sendBinary(const QByteArray& data)
{
    if (m_state != State::open || m_closeSent)
        return false;
    writeFrame(binary, data);
    return true;
}

void WebSocketClient::close(quint16 code, const QByteArray& reason)
{
    // No WebSocket exists yet to carry a close frame, so the attempt is dropped and the given code
    // and reason are not used.
    if (m_state == State::connecting) {
        m_state = State::closing;
        m_tcp->abort();
        finish();
        return;
    }
    if (m_state != State::open || m_closeSent)
        return;
    writeFrame(closeFrame, closePayload(code, reason));
    m_closeSent = true;
    m_closeCode = code;
    m_closeReason = QString::fromUtf8(reason);
    // The server's frames are still read, up to its own close, which handleClose() takes; the
    // timer ends the wait if none comes.
    m_state = State::closing;
    m_timer->start(m_options.timeoutMs);
}

// Lets the owner drop the object at any time, even from a slot of its signals: deletion waits for
// the event loop.
void WebSocketClient::release()
{
    if (m_released)
        return;
    // Set first, so that socket signals raised by the calls below are ignored and the owner hears
    // nothing more.
    m_released = true;
    m_timer->stop();
    if (m_state == State::open && !m_closeSent) {
        writeFrame(closeFrame, closePayload(kGoingAway, {}));
        m_closeSent = true;
        // Hand the close to the system before the socket goes with this object; unread bytes
        // are dropped first, since closing with them would reset the connection instead.
        m_tcp->readAll();
        m_tcp->flush();
        m_tcp->disconnectFromHost();
    } else {
        m_tcp->abort();
    }
    m_state = State::closed;
    deleteLater();
}

// Sends the payload as a single final frame, never fragmented. The 14 bytes reserved are the
// largest header: 2 fixed, 8 of length and 4 of mask.
void WebSocketClient::writeFrame(quint8 opcode, const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 14);
    frame.append(char(0x80 | opcode));
    const quint64 length = quint64(payload.size());
    // Uses the shortest length form that fits. The top bit marks the frame as masked: 5 bytes give
    // 0x85, while 300 bytes give 0xfe followed by 01 2c.
    if (length < 126) {
        frame.append(char(0x80 | length));
    } else if (length <= 0xffff) {
        frame.append(char(0x80 | 126));
        uchar be[2];
        qToBigEndian<quint16>(quint16(length), be);
        frame.append(reinterpret_cast<const char*>(be), 2);
    } else {
        frame.append(char(0x80 | 127));
        uchar be[8];
        qToBigEndian<quint64>(length, be);
        frame.append(reinterpret_cast<const char*>(be), 8);
    }
    // A fresh unpredictable mask per frame, so a page's script could not choose the bytes an
    // intermediary sees.
    const quint32 maskWord = QRandomGenerator::system()->generate();
    uchar mask[4];
    qToBigEndian<quint32>(maskWord, mask);
    frame.append(reinterpret_cast<const char*>(mask), 4);
    const qsizetype start = frame.size();
    frame.append(payload);
    // Taken after the last append, which could have moved the data. The mask is applied to the
    // copy in the frame, leaving the caller's payload unchanged.
    char* out = frame.data() + start;
    for (qsizetype i = 0; i < payload.size(); ++i)
        out[i] = char(out[i] ^ mask[i & 3]);
    m_tcp->write(frame);
}

QByteArray WebSocketClient::closePayload(quint16 code, const QByteArray& reason)
{
    uchar be[2];
    qToBigEndian<quint16>(code, be);
    // A control frame carries at most 125 bytes.
    return QByteArray(reinterpret_cast<const char*>(be), 2) + reason.left(kMaxControlPayload - 2);
}

// The answer expected for a key: SHA-1 over the Base64 text of the key, not its 16 raw bytes,
// followed by the fixed GUID.
QByteArray WebSocketClient::acceptFor(const QByteArray& key)
{
    return QCryptographicHash::hash(key + kAcceptGuid.toByteArray(), QCryptographicHash::Sha1).toBase64();
}

// Strict check: refuses stray continuation bytes, cut-off sequences, overlong forms, surrogates
// and values above 0x10ffff.
bool WebSocketClient::isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead byte: continuation count, its own bits, the smallest code point of that length.
        static constexpr struct {
            uchar mask, value;
            int extra;
            quint32 min;
        } kLeads[] = {{0xe0, 0xc0, 1, 0x80}, {0xf0, 0xe0, 2, 0x800}, {0xf8, 0xf0, 3, 0x10000}};
        const auto* lead =
            std::find_if(std::begin(kLeads), std::end(kLeads), [c](const auto& l) { return (c & l.mask) == l.value; });
        if (lead == std::end(kLeads))
            return false;
        const int extra = lead->extra;
        const quint32 min = lead->min;
        // Keeps the lead byte's payload bits; each continuation byte then adds six. E2 82 AC gives
        // 0x2, 0x82 and finally 0x20AC.
        quint32 cp = c & quint32(~lead->mask & 0xff);
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        // The minimum catches overlong forms: C0 80 decodes to 0, below the 0x80 that a two-byte
        // sequence must reach.
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace kolvo
