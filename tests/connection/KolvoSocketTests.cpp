// The agent WebSocket client against the agent stand-in on loopback.
#include "connection/KolvoSocket.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "support/AgentStandIn.h"

#include <QAbstractSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kolvo;
using namespace kolvo::test;

namespace {

// Both ends must hold the same key for a handshake to succeed: the fixture gives it to the agent,
// and a test that wants a refusal passes the client something else.
const QString kKey = QStringLiteral("4C0F5A1E-2B7D-4E59-9F3A-6D1C8B2E7A40");

// Keeps a copy of each event in order of arrival. handler() captures `this`, so a Recorder must
// stay in place and outlive the socket it serves; the tests get this by declaring it before the
// socket.
struct Recorder {
    QList<SocketEvent> events;
    KolvoSocket::EventHandler handler()
    {
        return [this](const SocketEvent& e) { events.append(e); };
    }
    QList<SocketEvent::Kind> kinds() const
    {
        QList<SocketEvent::Kind> out;
        for (const auto& e : events)
            out.append(e.kind());
        return out;
    }
    bool has(SocketEvent::Kind kind) const { return kinds().contains(kind); }
    // Searches the whole history, so it returns at once if the kind has already arrived. For the
    // same reason it cannot wait for a second event of a kind already seen.
    bool waitFor(SocketEvent::Kind kind, int timeoutMs = 10000)
    {
        return spinUntil([&] { return has(kind); }, timeoutMs);
    }
    // Returns a pointer into `events`, which a later append may invalidate, so use it before
    // events are processed again. It is null if the kind never came; callers assert waitFor() or
    // the kinds first.
    const SocketEvent* first(SocketEvent::Kind kind) const
    {
        for (const auto& e : events)
            if (e.kind() == kind)
                return &e;
        return nullptr;
    }
};

using K = SocketEvent::Kind;

// GoogleTest builds a new fixture for each test, so handshakes, frames and events do not carry
// over between tests. A socket local to a test body is destroyed before `rec` and `agent`, so its
// handler does not outlive the recorder.
class KolvoSocketTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against an agent
    // that is not listening.
    void SetUp() override { ASSERT_TRUE(agent.listen()); }
    AgentStandIn agent{kKey};
    Recorder rec;
};

} // namespace

TEST_F(KolvoSocketTest, OpensTheEndpointWithExactlyOneTokenHeaderAndNoConnectCall)
{
    for (const QString& endpoint : AgentStandIn::kEndpoints) {
        SCOPED_TRACE(endpoint.toStdString());
        // The agent lives through the whole loop and its handshake list keeps growing, so each
        // endpoint is checked against the count before it: one more, not one in total.
        const int before = int(agent.handshakes().size());
        Recorder r;
        KolvoSocket socket(agent.socketPort(), kKey, endpoint, r.handler());
        EXPECT_EQ(socket.url(), QStringLiteral("ws://127.0.0.1:%1%2").arg(agent.socketPort()).arg(endpoint));
        ASSERT_TRUE(r.waitFor(K::connected));
        ASSERT_EQ(agent.handshakes().size(), before + 1);
        const HttpRequestRecord& h = agent.handshakes().last();
        EXPECT_EQ(h.target, endpoint.toUtf8()); // the query is kept as given
        EXPECT_EQ(h.headerCount("X-Kolvo-Token"), 1);
        EXPECT_EQ(h.header("X-Kolvo-Token"), kKey.toUtf8());
        EXPECT_EQ(h.headerCount("Host"), 1);
        EXPECT_EQ(h.header("Host"), "localhost:" + QByteArray::number(agent.socketPort()));
        // Compression is not negotiated.
        EXPECT_EQ(h.headerCount("Sec-WebSocket-Extensions"), 0);
        EXPECT_EQ(r.kinds().first(), K::connected);
    }
}

TEST_F(KolvoSocketTest, DeliversTextAndBinaryFramesUnchangedAndInOrder)
{
    // The length is explicit because the data starts with a zero byte; read as a C string it would
    // be empty. Four raw bytes plus the six of " kolvo" make 10.
    const QByteArray binary("\x00\x01\xfe\xff kolvo", 10);
    agent.setFrames("/dashboard?menu=true", {WsFrame::text(R"({"cpu":{"usage":12.5}})"), WsFrame::binary(binary),
                                             WsFrame::text("gr\xc3\xbc\xc3\x9f \xe2\x86\x92", 20), WsFrame::text("")});
    KolvoSocket socket(agent.socketPort(), kKey, "/dashboard?menu=true", rec.handler());
    // Five events are due: the connected event and one for each of the four frames, the empty one
    // included.
    ASSERT_TRUE(spinUntil([&] { return rec.events.size() >= 5; }));
    // This has to be a fatal check, since the lines below index the list and dereference the
    // result of as<>(), which fits only if every kind is in its place.
    ASSERT_EQ(rec.kinds(), (QList<K>{K::connected, K::text, K::binary, K::text, K::text}));
    EXPECT_EQ(rec.events[1].as<SocketEvent::Text>()->text, QString(R"({"cpu":{"usage":12.5}})"));
    EXPECT_EQ(rec.events[2].as<SocketEvent::Binary>()->data, binary);
    // The 10 bytes of UTF-8 must arrive as 6 characters; decoding them byte by byte would give 10.
    EXPECT_EQ(rec.events[3].as<SocketEvent::Text>()->text, QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xe2\x86\x92"));
    // Qt treats a null and an empty string as equal, so this accepts either. That the empty frame
    // gave an event at all is shown by the list of kinds.
    EXPECT_EQ(rec.events[4].as<SocketEvent::Text>()->text, QString());
}

TEST_F(KolvoSocketTest, RefusedHandshakesEndInAnErrorAndNeverConnect)
{
    struct Case {
        const char* name;
        QString key;
        QString endpoint;
    } cases[] = {
        {"wrong key", "not-the-key", "/systemStatus"},
        {"empty key", "", "/systemStatus"},
        {"unknown endpoint", kKey, "/nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        KolvoSocket socket(agent.socketPort(), c.key, c.endpoint, r.handler());
        ASSERT_TRUE(r.waitFor(K::error));
        EXPECT_FALSE(r.has(K::connected));
    }
    Recorder r;
    // Listening briefly and closing again yields a port that was free a moment ago and has no
    // listener, so the TCP connection itself is refused. Only this case pins the error code; the
    // refusals by the agent need just some error.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    KolvoSocket socket(port, kKey, "/systemStatus", r.handler());
    ASSERT_TRUE(r.waitFor(K::error));
    EXPECT_EQ(r.first(K::error)->as<SocketEvent::Failure>()->error->code, int(QAbstractSocket::ConnectionRefusedError));
    EXPECT_FALSE(r.has(K::connected));
}

TEST_F(KolvoSocketTest, DisconnectClosesWithNormalClosureAndReportsOneDisconnectedEvent)
{
    KolvoSocket socket(agent.socketPort(), kKey, "/systemStatus", rec.handler());
    ASSERT_TRUE(rec.waitFor(K::connected));
    socket.disconnect();
    ASSERT_TRUE(rec.waitFor(K::disconnected));
    // The handler's event and the agent's record of the close frame are separate observations, so
    // the test waits for each and assumes no order between them.
    ASSERT_TRUE(spinUntil([&] { return !agent.clientCloseCodes().isEmpty(); }));
    QTest::qWait(100); // nothing else may follow
    EXPECT_EQ(rec.kinds(), (QList<K>{K::connected, K::disconnected}));
    EXPECT_EQ(rec.first(K::disconnected)->as<SocketEvent::Disconnected>()->code, 1000);
    EXPECT_EQ(agent.clientCloseCodes(), QList<quint16>{1000});
}

TEST_F(KolvoSocketTest, AgentsCloseReachesTheHandlerWithItsReasonAndCode)
{
    // The close frame is queued behind a text frame, so the test also shows that data sent before
    // a close is still delivered first. 4001 lies in the range WebSocket leaves to applications,
    // and must come through unchanged.
    agent.setFrames("/systemStatus", {WsFrame::text("{}"), WsFrame::close(4001, "agent stopping")});
    KolvoSocket socket(agent.socketPort(), kKey, "/systemStatus", rec.handler());
    ASSERT_TRUE(rec.waitFor(K::disconnected));
    EXPECT_EQ(rec.kinds(), (QList<K>{K::connected, K::text, K::disconnected}));
    const auto* d = rec.first(K::disconnected)->as<SocketEvent::Disconnected>();
    EXPECT_EQ(d->code, 4001);
    EXPECT_EQ(d->reason, QString("agent stopping"));
}

TEST_F(KolvoSocketTest, OwnerMayReleaseTheSocketFromInsideItsHandler)
{
    agent.setFrames("/dashboard?menu=true", {WsFrame::text("1"), WsFrame::text("2"), WsFrame::text("3")});
    // Declared empty first so that the closure can capture the very variable that will own the
    // socket.
    std::unique_ptr<KolvoSocket> socket;
    int texts = 0;
    socket = std::make_unique<KolvoSocket>(agent.socketPort(), kKey, "/dashboard?menu=true",
                                           [&, keep = std::make_shared<int>(7)](const SocketEvent& e) {
                                               if (e.kind() != K::text)
                                                   return;
                                               ++texts;
                                               // This destroys the object that is calling the
                                               // handler. The closure has to survive until the call
                                               // returns, or the read of `keep` after it would
                                               // touch freed memory.
                                               socket.reset();
                                               // The closure's own captures are still alive here.
                                               EXPECT_EQ(*keep, 7);
                                           });
    ASSERT_TRUE(spinUntil([&] { return socket == nullptr; }));
    // The client is deleted later and closes; no further frame reaches a handler.
    ASSERT_TRUE(spinUntil([&] { return !agent.clientCloseCodes().isEmpty(); }));
    // With "2" and "3" queued behind the first frame and "4" sent after the close, a count of 1
    // shows that neither waiting nor new frames get through.
    agent.send("/dashboard?menu=true", WsFrame::text("4"));
    QTest::qWait(100);
    EXPECT_EQ(texts, 1);
}

TEST_F(KolvoSocketTest, EventsAfterReleaseReachNoHandler)
{
    int calls = 0;
    auto socket =
        std::make_unique<KolvoSocket>(agent.socketPort(), kKey, "/systemStatus", [&](const SocketEvent&) { ++calls; });
    // The one call is the connected event. Waiting for the agent's side too means the frame sent
    // next has a connection to go to.
    ASSERT_TRUE(spinUntil([&] { return calls == 1 && agent.openConnections() == 1; }));
    agent.send("/systemStatus", WsFrame::text("late"));
    socket.reset(); // the frame may already be in the client's buffer
    QTest::qWait(200);
    // The handler counts every kind, so a disconnected event caused by the release would fail this
    // just as the late text would.
    EXPECT_EQ(calls, 1);
}

TEST_F(KolvoSocketTest, HandshakeThatNeverAnswersTimesOut)
{
    AppSettings::setString("httpTimeout", "0.3");
    // The agent still records the request but does not answer it. One recorded handshake therefore
    // shows that the error comes from the missing answer and not from a failed connection.
    agent.setHandshakeSilent(true);
    KolvoSocket socket(agent.socketPort(), kKey, "/systemStatus", rec.handler());
    ASSERT_TRUE(rec.waitFor(K::error, 5000));
    EXPECT_EQ(agent.handshakes().size(), 1);
    EXPECT_EQ(rec.kinds().first(), K::error);
    EXPECT_EQ(rec.first(K::error)->as<SocketEvent::Failure>()->error->code, int(QAbstractSocket::SocketTimeoutError));
    QTest::qWait(100);
    EXPECT_FALSE(rec.has(K::connected));
}

TEST_F(KolvoSocketTest, SendStringLogsOnceTheFrameIsTakenAndSendDataLogsNothing)
{
    QStringList lines;
    // The sink writes to the local `lines`, so the earlier sink has to be put back before this
    // function returns.
    const LogSink previous = setLogSink([&](const QString& line) { lines.append(line); });
    KolvoSocket socket(agent.socketPort(), kKey, "/systemStatus", rec.handler());
    socket.sendString("too early"); // not connected yet: nothing is taken, nothing logged
    ASSERT_TRUE(rec.waitFor(K::connected));
    socket.sendString("hello");
    socket.sendData(QByteArray("\x01\x02", 2));
    ASSERT_TRUE(spinUntil([&] { return agent.messages().size() == 2; }));
    setLogSink(previous);
    // Three sends leave one line: the first came too early, and sendData() does not log.
    EXPECT_EQ(lines, QStringList{"Result: hello"});
    // The first message being "hello" also proves that the early text was dropped and not held
    // back until the connection opened.
    EXPECT_EQ(agent.messages()[0].data, QByteArray("hello"));
    EXPECT_FALSE(agent.messages()[0].binary);
    EXPECT_EQ(agent.messages()[1].data, QByteArray("\x01\x02", 2));
    EXPECT_TRUE(agent.messages()[1].binary);
}

TEST_F(KolvoSocketTest, AddressThatFormsNoUrlMakesNoConnectionAndNoEvent)
{
    // Both values lie outside 0 to 65535. Cut to 16 bits they would become the usable ports 65535
    // and 4464, so the range has to be checked before any narrowing.
    for (qint32 port : {-1, 70000}) {
        Recorder r;
        KolvoSocket socket(port, kKey, "/systemStatus", r.handler());
        EXPECT_FALSE(socket.isValid());
        // Calls on an invalid socket must do nothing: no crash, and no error or disconnected
        // event.
        socket.sendString("x");
        socket.disconnect();
        QTest::qWait(50);
        EXPECT_TRUE(r.events.isEmpty());
    }
    // Here the port is good and the space in the path alone makes the address invalid.
    KolvoSocket spaced(agent.socketPort(), kKey, "/system Status", rec.handler());
    EXPECT_FALSE(spaced.isValid());
}

TEST_F(KolvoSocketTest, OversizedMessageEndsTheConnectionInsteadOfGrowingMemory)
{
    const QByteArray fits(64 * 1024, 'a');
    // One byte over the limit, so the test fails if the limit is raised or is no longer applied.
    // The 64 KiB frame before it shows that ordinary large messages pass.
    const QByteArray tooBig(KolvoSocket::kMaxMessageSize + 1, 'b');
    agent.setFrames("/dashboard?menu=true", {WsFrame::binary(fits), WsFrame::binary(tooBig)});
    KolvoSocket socket(agent.socketPort(), kKey, "/dashboard?menu=true", rec.handler());
    ASSERT_TRUE(rec.waitFor(K::disconnected, 30000));
    ASSERT_EQ(rec.kinds().count(K::binary), 1);
    EXPECT_EQ(rec.first(K::binary)->as<SocketEvent::Binary>()->data.size(), fits.size());
    // 1009 is the WebSocket code for a message that is too big. The handler sees a disconnect with
    // that code, and no binary event for the oversized frame.
    EXPECT_EQ(rec.first(K::disconnected)->as<SocketEvent::Disconnected>()->code, 1009);
}

TEST_F(KolvoSocketTest, DisconnectBeforeTheHandshakeEndsTheAttemptWithoutALateTimeOut)
{
    AppSettings::setString("httpTimeout", "0.3");
    agent.setHandshakeSilent(true);
    KolvoSocket socket(agent.socketPort(), kKey, "/systemStatus", rec.handler());
    // Once the agent has the request, the client is in mid-handshake: connected over TCP but with
    // no answer. That is the state disconnect() has to end.
    ASSERT_TRUE(spinUntil([&] { return agent.handshakes().size() == 1; }));
    socket.disconnect();
    ASSERT_TRUE(rec.waitFor(K::disconnected));
    QTest::qWait(600); // past the time-out
    // The attempt ends with a disconnected event although no connected event came before it. A
    // timer still running at 0.3 s would have added an error during the 600 ms wait.
    EXPECT_EQ(rec.kinds(), QList<K>{K::disconnected});
}

// An attempt the agent has already refused ends there: its handshake time-out must not fire
// later as a second failure, also when the refusing server keeps the connection open.
TEST_F(KolvoSocketTest, RefusedAttemptGetsNoLateTimeOut)
{
    AppSettings::setString("httpTimeout", "0.3");
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    QTcpServer keeper; // answers every handshake with 401 and keeps the connection open
    ASSERT_TRUE(keeper.listen(QHostAddress::LocalHost));
    QObject::connect(&keeper, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        while (QTcpSocket* s = keeper.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
            });
    });
    // The three refusals differ in what is left behind: no TCP connection, a connection to the
    // agent, and one that the server holds open, where no close from the other side can stop the
    // timer.
    const struct Case {
        const char* name;
        quint16 port;
        QString key;
    } cases[] = {
        {"refused connection", closedPort, kKey},
        {"refused key", agent.socketPort(), "not-the-key"},
        {"refusal on a connection kept open", keeper.serverPort(), kKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        KolvoSocket socket(c.port, c.key, "/systemStatus", r.handler());
        ASSERT_TRUE(r.waitFor(K::error));
        QTest::qWait(700); // past the time-out
        // Only a time-out is ruled out here. The number of failures is not checked, so a second
        // one with another code would pass.
        for (const SocketEvent& e : r.events)
            if (const auto* f = e.as<SocketEvent::Failure>())
                EXPECT_NE(f->error->code, int(QAbstractSocket::SocketTimeoutError)) << f->error->message.toStdString();
        EXPECT_FALSE(r.has(K::connected));
    }
}
