// The agent clients go to the address the tunnel listens on, 127.0.0.1, also on a system where
// "localhost" resolves to ::1 first and another local user listens there on the same port.
#include "connection/KolvoGoAPI.h"
#include "connection/KolvoSocket.h"
#include "support/AgentStandIn.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvo;
using namespace kolvo::test;

namespace {

const QString kKey = QStringLiteral("0B7E51C2-9A44-4F0D-8E1B-3C5D7F9A1B2C");
// Its presence in the environment selects the second pass, so the child does not start a child of
// its own.
const char* const kSwappedHosts = "KOLVO_TEST_LOCALHOST_IPV6_FIRST";

// A listener on [::1] that takes connections and answers nothing, recording what it is sent.
struct Squatter {
    explicit Squatter(quint16 port)
    {
        listening = server.listen(QHostAddress::LocalHostIPv6, port);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++connections;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { received += s->readAll(); });
            }
        });
    }
    QTcpServer server;
    bool listening = false;
    int connections = 0;
    QByteArray received;
};

// Runs this test again in a private mount namespace whose /etc/hosts lists ::1 first for
// "localhost". False (and why) when the system offers no such namespace.
bool rerunWithIpv6FirstLocalhost(QString* why, QString* output, int* exitCode)
{
    QTemporaryDir dir;
    QFile hosts(dir.filePath("hosts"));
    if (!dir.isValid() || !hosts.open(QIODevice::WriteOnly) ||
        hosts.write("::1 localhost\n127.0.0.1 localhost\n") < 0) {
        *why = QStringLiteral("cannot write a hosts file");
        return false;
    }
    // Closing flushes the two lines, so the bind mount shows the child a complete file.
    hosts.close();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("%1.%2").arg(test->test_suite_name(), test->name());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kSwappedHosts, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The word after the script becomes $0, so the hosts file, the binary and the filter arrive as
    // $1, $2 and $3 and need no quoting of their own. The marker line is printed only after the
    // mount succeeded; a failed mount exits with 77 before it.
    child.start("unshare", {"-rm", "sh", "-c",
                            "mount --bind \"$1\" /etc/hosts || exit 77; echo namespace-ready; exec \"$2\" "
                            "--gtest_filter=\"$3\"",
                            "sh", hosts.fileName(), QCoreApplication::applicationFilePath(), filter});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
    }
    *output = QString::fromUtf8(child.readAll());
    // Without the marker line the test never began, which is a reason to skip. Once it is there
    // the child's exit code counts, and a crash or a kill after the timeout becomes -1.
    if (child.error() == QProcess::FailedToStart || !output->contains("namespace-ready")) {
        *why = QStringLiteral("no private mount namespace: ") + output->trimmed();
        return false;
    }
    *exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return true;
}

} // namespace

TEST(AgentAddress, ClientsReachOnlyTheTunnelsAddressWhereLocalhostIsIpv6First)
{
    if (!qEnvironmentVariableIsSet(kSwappedHosts)) {
        QString why, output;
        int exitCode = 0;
        if (!rerunWithIpv6FirstLocalhost(&why, &output, &exitCode))
            GTEST_SKIP() << why.toStdString();
        EXPECT_EQ(exitCode, 0) << output.toStdString();
        return;
    }

    // Inside the namespace: the name resolves as on such a system.
    const QList<QHostAddress> addresses = QHostInfo::fromName("localhost").addresses();
    ASSERT_FALSE(addresses.isEmpty());
    ASSERT_EQ(addresses.first(), QHostAddress(QHostAddress::LocalHostIPv6));

    AgentStandIn agent(kKey);
    ASSERT_TRUE(agent.listen());
    agent.rest().setDefaultAnswer(HttpAnswer::reply(200, R"({"version":"4"})"));
    Squatter socketSquatter(agent.socketPort());
    Squatter restSquatter(agent.restPort());
    if (!socketSquatter.listening || !restSquatter.listening)
        GTEST_SKIP() << "cannot listen on [::1]";

    bool connected = false;
    KolvoSocket socket(agent.socketPort(), kKey, "/systemStatus", [&](const SocketEvent& e) {
        if (e.kind() == SocketEvent::Kind::connected)
            connected = true;
    });
    qint64 version = -1;
    KolvoGoAPI(agent.restPort(), kKey).getVersion([&](qint64 v) { version = v; });

    EXPECT_TRUE(spinUntil([&] { return connected && version >= 0; }));
    // The extra wait lets a late connection to a squatter show up before the counters are read.
    QTest::qWait(50);
    EXPECT_EQ(version, 4);
    EXPECT_EQ(agent.handshakes().size(), 1);
    EXPECT_EQ(agent.rest().requests().size(), 1);
    // The Host header still carries the name localhost, although the connection went to 127.0.0.1.
    EXPECT_EQ(agent.rest().requests().value(0).header("Host"), "localhost:" + QByteArray::number(agent.restPort()));
    EXPECT_EQ(socketSquatter.connections, 0);
    EXPECT_EQ(restSquatter.connections, 0);
    EXPECT_FALSE(socketSquatter.received.contains(kKey.toUtf8()));
    EXPECT_FALSE(restSquatter.received.contains(kKey.toUtf8()));
}
