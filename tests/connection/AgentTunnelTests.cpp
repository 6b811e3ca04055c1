// The agent clients end to end: the stand-in on the fixed agent ports behind the loopback sshd,
// a real tunnel from Remote::openTunnel, then the WebSocket client on the tunnel's socket ports
// and the REST client on its REST ports.
#include "connection/KolvoGoAPI.h"
#include "connection/KolvoLocalProcess.h"
#include "connection/KolvoSocket.h"
#include "model/Remote.h"
#include "support/AgentStandIn.h"
#include "support/SshServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvo;
using namespace kolvo::test;

namespace {

const QString kKey = QStringLiteral("7A6B5C4D-3E2F-4A1B-9C8D-7E6F5A4B3C2D");

class AgentThroughTunnel : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        server = SshServer::start(&why);
        if (!server)
            GTEST_SKIP() << "no sshd: " << why.toStdString();
        ASSERT_TRUE(agent.listenOnAgentPorts(&why)) << why.toStdString();
        server->installSshWrapper();
        QDir().mkpath(QFileInfo(SshServer::knownHostsPath()).absolutePath());
        remote = std::make_shared<Remote>("Agent Tunnel", server->host(), server->userName(), server->port(),
                                          server->keyPath(), std::nullopt, std::nullopt, ConnectionProtocol::privateKey,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        // Stays empty until the callback runs, so a timeout after 30 seconds and a reported
        // failure trip different assertions.
        std::optional<ReturnType> opened;
        remote->openTunnel([&](ReturnType r) { opened = r; });
        ASSERT_TRUE(spinUntil([&] { return opened.has_value(); }, 30000)) << server->logText().toStdString();
        ASSERT_EQ(*opened, ReturnType::Success) << server->logText().toStdString();
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp skipped or failed, and then the record may not exist yet.
        if (remote)
            remote->closeTunnel();
    }

    // Members are destroyed in reverse order: the record first, then the agent, and the sshd last.
    std::unique_ptr<SshServer> server;
    AgentStandIn agent{kKey};
    std::shared_ptr<Remote> remote;
};

struct Events {
    QList<SocketEvent> seen;
    KolvoSocket::EventHandler handler()
    {
        // The handler keeps a pointer to this object, so an Events must stay in place and outlive
        // the socket it is given to; the tests declare it first.
        return [this](const SocketEvent& e) { seen.append(e); };
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto& e : seen)
            if (const auto* t = e.as<SocketEvent::Text>())
                out.append(t->text);
        return out;
    }
    bool has(SocketEvent::Kind k) const
    {
        return std::any_of(seen.begin(), seen.end(), [k](const SocketEvent& e) { return e.kind() == k; });
    }
};

} // namespace

TEST_F(AgentThroughTunnel, FramesReachTheSocketAndTheRestClientReadsTheVersion)
{
    const KolvoLocalProcess& tunnel = *remote->localProcess;
    // All four local ports are optionals that are dereferenced below, so they are checked first.
    ASSERT_TRUE(tunnel.socketPort && tunnel.restPort && tunnel.unPrivSocketPort && tunnel.unPrivRestPort);

    agent.setFrames("/dashboard?menu=true", {WsFrame::text(R"({"cpu":{"usage":3}})")});
    agent.setFrames("/systemStatus", {WsFrame::text(R"({"platform":"debian"})")});
    Events dashboard, status;
    KolvoSocket dashboardSocket(*tunnel.socketPort, kKey, "/dashboard?menu=true", dashboard.handler());
    KolvoSocket statusSocket(*tunnel.socketPort, kKey, "/systemStatus", status.handler());
    ASSERT_TRUE(spinUntil([&] { return !dashboard.texts().isEmpty() && !status.texts().isEmpty(); }));
    EXPECT_EQ(dashboard.texts(), QStringList{R"({"cpu":{"usage":3}})"});
    EXPECT_EQ(status.texts(), QStringList{R"({"platform":"debian"})"});
    agent.send("/dashboard?menu=true", WsFrame::text("second"));
    ASSERT_TRUE(spinUntil([&] { return dashboard.texts().size() == 2; }));
    ASSERT_EQ(agent.handshakes().size(), 2);
    for (const auto& h : agent.handshakes()) {
        EXPECT_EQ(h.port, AgentStandIn::kSocketPort);
        EXPECT_EQ(h.headerCount("X-Kolvo-Token"), 1);
    }

    // The unprivileged socket port leads to the agent's other socket service.
    Events unprivileged;
    KolvoSocket other(*tunnel.unPrivSocketPort, kKey, "/systemStatus", unprivileged.handler());
    ASSERT_TRUE(spinUntil([&] { return !unprivileged.texts().isEmpty(); }));
    EXPECT_EQ(agent.handshakes().last().port, AgentStandIn::kUnprivilegedSocketPort);

    // Both REST services give the same answer, so the version alone would not show a mixed-up
    // forwarding; the port recorded with the last request does.
    agent.rest().setAnswer("GET", "/getVersion", HttpAnswer::reply(200, R"({"version":"3"})"));
    for (const auto& [port, agentPort] : {std::pair{*tunnel.restPort, AgentStandIn::kRestPort},
                                          std::pair{*tunnel.unPrivRestPort, AgentStandIn::kUnprivilegedRestPort}}) {
        std::optional<qint64> version;
        // The client is a temporary that is gone at the end of this statement, so the answer has
        // to arrive without it.
        KolvoGoAPI(port, kKey).getVersion([&](qint64 v) { version = v; });
        ASSERT_TRUE(spinUntil([&] { return version.has_value(); }));
        EXPECT_EQ(*version, 3);
        EXPECT_EQ(agent.rest().requests().last().port, agentPort);
    }
}

TEST_F(AgentThroughTunnel, ClosingTheTunnelEndsTheSocketWithAnEvent)
{
    Events events;
    // This test sets no frames for the path, so the socket should report connecting and
    // disconnecting but no text.
    KolvoSocket socket(*remote->localProcess->socketPort, kKey, "/systemStatus", events.handler());
    ASSERT_TRUE(spinUntil([&] { return events.has(SocketEvent::Kind::connected); }));
    remote->closeTunnel();
    ASSERT_TRUE(spinUntil([&] { return events.has(SocketEvent::Kind::disconnected); }));
    EXPECT_FALSE(events.has(SocketEvent::Kind::text));
}
