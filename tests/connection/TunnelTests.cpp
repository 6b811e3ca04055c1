// Tunnels: the port step, the ssh command line, the tunnel's life as ssh reports it, and the
// tunnel end to end through the loopback sshd to the stand-in listening on the agent ports.
#include "connection/KolvoLocalProcess.h"
#include "model/Remote.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "support/AgentPortEcho.h"
#include "support/SshServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kolvo;
using kolvo::test::AgentPortEcho;
using kolvo::test::SshServer;

namespace {

// The body needs no shebang line, since it is put in front here. The file is truncated, so a test
// can call this again for each row to swap the script. The ASSERT leaves only this helper when the
// file can't be opened; the calling test goes on.
void writeScript(const QString& path, const QByteArray& body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/sh\n" + body);
    f.close();
    // A file made by QFile has no execute bit, and without one the fake ssh could not be started
    // as a program.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The order of the arguments differs from that of Remote's constructor, which takes the user
// before the port. The connection always uses the privateKey protocol.
std::shared_ptr<Remote> makeRemote(const QString& address, qint64 port, const QString& user, const QString& key)
{
    return std::make_shared<Remote>("Tunnel Test", address, user, port, key, std::nullopt, std::nullopt,
                                    ConnectionProtocol::privateKey, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt);
}

// Every outcome a tunnel reports, in order.
struct Outcomes {
    std::vector<ReturnType> seen;
    // The returned callback keeps a pointer to this object, so the Outcomes must stay where it is,
    // uncopied and unmoved, for as long as a tunnel may still report to it.
    std::function<void(ReturnType)> sink()
    {
        return [this](ReturnType r) { seen.push_back(r); };
    }
    // Waits for at least count outcomes, so a surplus one doesn't fail here; tests that care
    // compare seen or its size afterwards. Waiting runs the Qt event loop, without which the
    // tunnel's process events would not be delivered. The result is false when the time runs out.
    bool waitFor(size_t count, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return seen.size() >= count; }, ms);
    }
};

// Counts the entries of /proc/self/fd, so it works on Linux only. The filter includes System
// because descriptors for pipes and sockets show up as links with no ordinary file behind them.
// Reading the directory takes a descriptor itself, which is in both counts when two results are
// compared.
int openDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

bool noSshLeft(int ms = 5000)
{
    return QTest::qWaitFor([] { return SshServer::childProcesses("ssh").isEmpty(); }, ms);
}

// The fake ssh turns into other programs (cat, sleep): no child of any name may stay.
bool noChildLeft(int ms = 5000)
{
    return QTest::qWaitFor([] { return SshServer::childProcesses({}).isEmpty(); }, ms);
}

// A stand-in for ssh: records its arguments and its pid, then behaves as the test says.
class FakeSsh : public ::testing::Test {
protected:
    // Sets folder, on which the other helpers depend, so it has to run before installPortScript
    // and before a test builds paths from folder. Calling it again replaces the script but leaves
    // args, pid and any counter files of earlier runs in place.
    void install(const QByteArray& behaviour)
    {
        folder = kolvo::test::TestHome::path() + "/fake";
        // The arguments go out one per line and the pid is written before the behaviour runs, so
        // both files are complete by the time the script prints its first output. $$ is the
        // shell's own pid, and a later exec keeps it, which lets tests compare it with
        // tunnelPid().
        writeScript(folder + "/ssh", "printf '%s\\n' \"$@\" > '" + folder.toUtf8() + "/args'\necho $$ > '" +
                                         folder.toUtf8() + "/pid'\n" + behaviour);
        AppSettings::setString("sshPath", folder + "/ssh");
    }
    // An empty list means the args file does not exist, which tests take as proof that no ssh was
    // started. Where an earlier row did start one, the file must be removed first. Skipping empty
    // parts drops the piece after the last newline, but would also hide an empty argument.
    QStringList recordedArgs() const
    {
        QFile f(folder + "/args");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    }
    // Gives 0 when the fake never ran, the same value that tunnelPid() has without a process.
    qint64 recordedPid() const
    {
        QFile f(folder + "/pid");
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
    // A port script of the test's own in place of the real one; body sees its run's number, from
    // 1, as $n.
    void installPortScript(const QByteArray& body)
    {
        const QString resources = kolvo::test::TestHome::path() + "/resources";
        qputenv("KOLVO_RESOURCES", resources.toUtf8());
        // Each run appends a line to draws and takes the line count as its number. Two runs at the
        // same moment may both append before either counts, so both can see n as 2; scripts for
        // tunnels opened together must allow for that.
        writeScript(resources + "/com.vestrel.CoreKolvo/port.sh",
                    "draws='" + folder.toUtf8() + "/draws'\necho x >> \"$draws\"\nn=$(wc -l < \"$draws\")\n" + body);
        // Starts the numbering again at 1, so draws() counts only the runs since the latest
        // installPortScript.
        QFile::remove(folder + "/draws");
    }
    // Counts newlines, so each appended line adds one; a file that was never written counts as 0.
    int countedLines(const QString& name) const
    {
        QFile f(folder + "/" + name);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
    int draws() const { return countedLines("draws"); }
    // Also runs after a failed ASSERT has ended a test early, so the replaced resources folder
    // does not carry over into tests that need the real port script.
    void TearDown() override { qunsetenv("KOLVO_RESOURCES"); }
    QString folder;
};

// The order is the one in which freshPortNumber hands its ports over and the script prints them.
// An unset port becomes -1, which can't be mistaken for a real port or for the 0 stored after a
// failed port step.
std::array<qint32, 4> portsOf(const Remote& remote)
{
    const KolvoLocalProcess& t = *remote.localProcess;
    return {t.socketPort.value_or(-1), t.restPort.value_or(-1), t.unPrivSocketPort.value_or(-1),
            t.unPrivRestPort.value_or(-1)};
}

constexpr std::array<qint32, 4> kFixedPorts{50001, 50002, 50003, 50004};
// Prints the same numbers in the same order as kFixedPorts; the two must change together, because
// tests compare one with the result of the other.
const QByteArray kPrintFixedPorts = "printf '50001\\n50002\\n50003\\n50004\\n'\n";

TEST_F(FakeSsh, CommandLineFollowsTheTableAndSecondOpenShares)
{
    // Answers once, then waits on its standard input, as the tunnel's ssh does.
    install("echo ready\nexec cat > /dev/null\n");
    auto remote = makeRemote("server.example", 2222, "admin", "/keys/id_rsa_web");
    Outcomes outcomes;
    remote->openTunnel(outcomes.sink());
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.seen, std::vector<ReturnType>{ReturnType::Success});
    KolvoLocalProcess& tunnel = *remote->localProcess;
    // The ports are dereferenced right below, so a missing one has to end the test here.
    ASSERT_TRUE(tunnel.socketPort && tunnel.restPort && tunnel.unPrivSocketPort && tunnel.unPrivRestPort);
    const QString ws = QString::number(*tunnel.socketPort), rest = QString::number(*tunnel.restPort),
                  uws = QString::number(*tunnel.unPrivSocketPort), urest = QString::number(*tunnel.unPrivRestPort);
    // Compares the whole command line, order included. The destination stands after the first
    // forward, and the unprivileged rest forward (26611) comes before the unprivileged socket
    // forward (26610), unlike the order of the port fields.
    EXPECT_EQ(recordedArgs(),
              (QStringList{"-tt", "-p2222", "-L", "127.0.0.1:" + ws + ":127.0.0.1:26510", "admin@server.example", "-L",
                           "127.0.0.1:" + rest + ":127.0.0.1:26511", "-L", "127.0.0.1:" + urest + ":127.0.0.1:26611",
                           "-L", "127.0.0.1:" + uws + ":127.0.0.1:26610", "-i", "/keys/id_rsa_web", "-o",
                           "StrictHostKeyChecking=accept-new", "-o", "ExitOnForwardFailure=yes"}));
    EXPECT_EQ(QSet<QString>({ws, rest, uws, urest}).size(), 4);
    EXPECT_EQ(tunnel.tunnelPid(), recordedPid());
    EXPECT_EQ(tunnel.state(), KolvoLocalProcess::State::open);

    // The menu asks again on every showing: same tunnel, same ports, one process.
    const auto ports =
        std::make_tuple(tunnel.socketPort, tunnel.restPort, tunnel.unPrivSocketPort, tunnel.unPrivRestPort);
    remote->openTunnel(outcomes.sink());
    ASSERT_TRUE(outcomes.waitFor(2));
    EXPECT_EQ(outcomes.seen.back(), ReturnType::Success);
    EXPECT_EQ(ports,
              std::make_tuple(tunnel.socketPort, tunnel.restPort, tunnel.unPrivSocketPort, tunnel.unPrivRestPort));
    // An exact list with one pid: a second process started by the second open would show up here,
    // whatever its name.
    EXPECT_EQ(SshServer::childProcesses({}), QList<qint64>{recordedPid()});

    // The pid is kept before closing because closeTunnel sets tunnelPid() to 0 at once, while the
    // process itself may take a moment longer to go.
    const qint64 pid = tunnel.tunnelPid();
    remote->closeTunnel();
    EXPECT_EQ(tunnel.tunnelPid(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !SshServer::isAlive(pid); }, 5000));
    // Gives the event loop a chance to deliver a late report. Closing a tunnel that is already
    // open must not add an outcome, so the count stays at the two opens.
    QTest::qWait(50);
    EXPECT_EQ(outcomes.seen.size(), 2u);
}

TEST_F(FakeSsh, OutcomesAsSshReportsThem)
{
    struct Row {
        const char* name;
        QByteArray behaviour;
        std::vector<ReturnType> outcomes;
        KolvoLocalProcess::State after;
        QString logged;
    };
    const std::vector<Row> rows = {
        {"a warning on standard error, then output",
         "echo \"Warning: Permanently added 'x' to the list of known hosts.\" >&2\n"
         "sleep 0.2\necho hi\nexec cat >/dev/null\n",
         {ReturnType::Success},
         KolvoLocalProcess::State::open,
         "Permanently added"},
        {"an error, then an exit before any output",
         "echo 'Permission denied (publickey).' >&2\nexit 255\n",
         {ReturnType::Failure},
         KolvoLocalProcess::State::idle,
         "Permission denied"},
        {"output, more output, errors, then an exit",
         "echo one\nsleep 0.1\necho two\necho oops >&2\nsleep 0.1\nexit 0\n",
         {ReturnType::Success},
         KolvoLocalProcess::State::idle,
         "oops"},
        {"an exit without a word", "exit 0\n", {ReturnType::Failure}, KolvoLocalProcess::State::idle, "ended"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList lines;
        const LogSink previous = setLogSink([&](const QString& l) { lines << l; });
        install(row.behaviour);
        auto remote = makeRemote("server.example", 22, "admin", "/keys/k");
        Outcomes outcomes;
        remote->openTunnel(outcomes.sink());
        ASSERT_TRUE(outcomes.waitFor(1));
        // Whatever ssh does later, each open is answered once.
        QTest::qWait(600);
        EXPECT_EQ(outcomes.seen, row.outcomes);
        // The state is checked after the pause because it may change once the outcome is in. The
        // third row is answered at "one", then its script runs for about 0.2 seconds more and
        // exits, so Success ends in idle.
        EXPECT_EQ(remote->localProcess->state(), row.after);
        if (row.after == KolvoLocalProcess::State::idle) {
            EXPECT_EQ(remote->localProcess->tunnelPid(), 0);
        }
        EXPECT_TRUE(lines.join('\n').contains(row.logged)) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.join('\n').contains("Launching socket tunnel for server.example"));
        remote->closeTunnel();
        setLogSink(previous);
        ASSERT_TRUE(noChildLeft());
    }
}

TEST_F(FakeSsh, TunnelThatEndedCanBeOpenedAgain)
{
    install("echo hi\nsleep 0.2\nexit 0\n");
    auto remote = makeRemote("server.example", 22, "admin", "/keys/k");
    Outcomes outcomes;
    remote->openTunnel(outcomes.sink());
    ASSERT_TRUE(outcomes.waitFor(1));
    // The test has to see idle before it asks again. A request made while the tunnel is still open
    // would be answered with Success by the old ssh, and nothing would be shown about starting a
    // new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return remote->localProcess->state() == KolvoLocalProcess::State::idle; }, 5000));
    remote->openTunnel(outcomes.sink());
    ASSERT_TRUE(outcomes.waitFor(2));
    EXPECT_EQ(outcomes.seen, (std::vector<ReturnType>{ReturnType::Success, ReturnType::Success}));
    remote->closeTunnel();
    EXPECT_TRUE(noChildLeft());
}

TEST_F(FakeSsh, CloseWhileStartingStopsTheStartingSsh)
{
    // Silent for a while, like ssh during its login.
    install("sleep 30\n");
    auto remote = makeRemote("server.example", 22, "admin", "/keys/k");
    Outcomes outcomes;
    // Closed during the port step: no ssh is ever started.
    remote->openTunnel(outcomes.sink());
    // No event loop runs between the two calls, so the result of the port step can't have been
    // handled yet when the tunnel is closed. The open request is still answered, with Failure.
    remote->closeTunnel();
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.seen, std::vector<ReturnType>{ReturnType::Failure});
    // Leaves time for the abandoned port step to finish. Its late result must not start an ssh for
    // a tunnel that has been closed.
    QTest::qWait(300);
    EXPECT_TRUE(SshServer::childProcesses({}).isEmpty());
    EXPECT_TRUE(recordedArgs().isEmpty());

    // Closed while ssh runs without output: the recorded pid is stopped.
    remote->openTunnel(outcomes.sink());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return remote->localProcess->state() == KolvoLocalProcess::State::starting; }, 10000));
    const qint64 pid = remote->localProcess->tunnelPid();
    // The pid is known as soon as the state is starting, before ssh has printed anything, which is
    // what lets closeTunnel stop it this early.
    EXPECT_GT(pid, 0);
    remote->closeTunnel();
    ASSERT_TRUE(outcomes.waitFor(2));
    EXPECT_EQ(outcomes.seen.back(), ReturnType::Failure);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !SshServer::isAlive(pid); }, 5000));
    EXPECT_TRUE(noChildLeft());
}

TEST_F(FakeSsh, OpensWhileTheTunnelIsStartingShareOneSshAndItsOutcome)
{
    // Each start of the fake leaves a line; it stays silent a moment, as ssh does during login.
    struct Row {
        const char* name;
        QByteArray behaviour;
        bool secondWhileSshRuns; // else during the port step
        ReturnType outcome;
    };
    const std::vector<Row> rows = {
        {"during the port step, then output", "sleep 0.3\necho ready\nexec cat >/dev/null\n", false,
         ReturnType::Success},
        {"while ssh runs silent, then output", "sleep 0.5\necho ready\nexec cat >/dev/null\n", true,
         ReturnType::Success},
        {"during the port step, then an exit", "sleep 0.3\nexit 255\n", false, ReturnType::Failure},
        {"while ssh runs silent, then an exit", "sleep 0.5\nexit 255\n", true, ReturnType::Failure},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Appends to starts, whereas the pid file is overwritten by each run; only an appended
        // file can show that ssh was started twice.
        install("echo $$ >> \"$(dirname \"$0\")/starts\"\n" + row.behaviour);
        QFile::remove(folder + "/starts");
        auto remote = makeRemote("server.example", 22, "admin", "/keys/k");
        // Two separate lists, since a single one could not tell one answer to each request from
        // two answers to the same request.
        std::vector<ReturnType> first, second;
        remote->openTunnel([&](ReturnType r) { first.push_back(r); });
        if (row.secondWhileSshRuns) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return remote->localProcess->state() == KolvoLocalProcess::State::starting; }, 10000));
        } else {
            // Checked without waiting: openTunnel returns while the port step is still running, so
            // the second request below surely falls into that step.
            ASSERT_EQ(remote->localProcess->state(), KolvoLocalProcess::State::findingPorts);
        }
        remote->openTunnel([&](ReturnType r) { second.push_back(r); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !first.empty() && !second.empty(); }, 20000));
        // Late answers would come by now.
        QTest::qWait(300);
        EXPECT_EQ(first, std::vector<ReturnType>{row.outcome});
        EXPECT_EQ(second, std::vector<ReturnType>{row.outcome});
        QFile starts(folder + "/starts");
        ASSERT_TRUE(starts.open(QIODevice::ReadOnly));
        // One start leaves one pid, which splits into one part; a second ssh would add a line and
        // make it two.
        EXPECT_EQ(starts.readAll().trimmed().split('\n').size(), 1) << "one ssh for both requests";
        if (row.outcome == ReturnType::Success) {
            EXPECT_EQ(SshServer::childProcesses({}), QList<qint64>{remote->localProcess->tunnelPid()});
        }
        remote->closeTunnel();
        ASSERT_TRUE(noChildLeft());
    }
}

// ssh reads a word that begins with a dash as an option, so a user name such as "-oX" in front of
// the @ would change the command instead of naming a destination. An address with a leading dash
// or a space, an empty user and an empty address are refused as well, each with one Failure.
TEST_F(FakeSsh, DestinationThatSshWouldReadAsAnOptionStartsNoSsh)
{
    install("echo hi\nexec cat >/dev/null\n");
    const std::vector<std::pair<QString, QString>> rows = {
        {"-oProxyCommand=touch /tmp/x", "server.example"},
        {"admin", "-oProxyCommand=touch /tmp/x"},
        {"admin", "server.example -oX"},
        {"", "server.example"},
        {"admin", ""},
    };
    for (const auto& [user, address] : rows) {
        SCOPED_TRACE((user + " @ " + address).toStdString());
        auto remote = makeRemote(address, 22, user, "/keys/k");
        Outcomes outcomes;
        remote->openTunnel(outcomes.sink());
        ASSERT_TRUE(outcomes.waitFor(1));
        EXPECT_EQ(outcomes.seen, std::vector<ReturnType>{ReturnType::Failure});
        EXPECT_TRUE(recordedArgs().isEmpty());
    }
}

// A usable result is four lines that are all numbers, together with exit status 0. The rows break
// this in turn with three lines, no output, a word among the numbers, and four good numbers
// followed by exit 1.
TEST_F(FakeSsh, UnusablePortOutputStartsNoSsh)
{
    install("echo hi\nexec cat >/dev/null\n");
    const QString resources = kolvo::test::TestHome::path() + "/resources";
    qputenv("KOLVO_RESOURCES", resources.toUtf8());
    const std::vector<std::pair<QByteArray, std::optional<std::array<qint32, 4>>>> rows = {
        {"printf '50001\\n50002\\n50003\\n50004\\n'", std::array<qint32, 4>{50001, 50002, 50003, 50004}},
        {"printf '50001\\n50002\\n50003\\n'", std::nullopt},
        {"true", std::nullopt},
        {"printf '50001\\nabc\\n50003\\n50004\\n'", std::nullopt},
        {"printf '50001\\n50002\\n50003\\n50004\\n'; exit 1", std::nullopt},
    };
    for (const auto& [body, ports] : rows) {
        SCOPED_TRACE(body.toStdString());
        writeScript(resources + "/com.vestrel.CoreKolvo/port.sh", body + "\n");
        // The first row does start the fake, and its args file would otherwise make the later rows
        // look as if they had started one too.
        QFile::remove(folder + "/args");
        auto remote = makeRemote("server.example", 22, "admin", "/keys/k");
        Outcomes outcomes;
        remote->openTunnel(outcomes.sink());
        ASSERT_TRUE(outcomes.waitFor(1));
        const KolvoLocalProcess& t = *remote->localProcess;
        if (ports) {
            EXPECT_EQ(outcomes.seen.back(), ReturnType::Success);
            // Index 8 is the third forward: -tt, -p22, -L, the socket forward, the destination,
            // -L, the rest forward, -L, then this one. It carries the script's fourth number,
            // 50004, to 26611, so a mix-up of the two unprivileged ports would show.
            EXPECT_EQ(recordedArgs().value(8), "127.0.0.1:50004:127.0.0.1:26611");
            const std::array<qint32, 4> stored{*t.socketPort, *t.restPort, *t.unPrivSocketPort, *t.unPrivRestPort};
            EXPECT_EQ(stored, *ports);
        } else {
            EXPECT_EQ(outcomes.seen.back(), ReturnType::Failure);
            EXPECT_TRUE(recordedArgs().isEmpty());
            // After a failed port step the fields hold 0 rather than being unset.
            EXPECT_EQ(t.socketPort, 0);
            EXPECT_EQ(t.unPrivRestPort, 0);
        }
        remote->closeTunnel();
        ASSERT_TRUE(noChildLeft());
    }
    // With the script gone, freshPortNumber must still call back, with four zeros, or a caller
    // would wait forever for its ports.
    QFile::remove(resources + "/com.vestrel.CoreKolvo/port.sh");
    std::optional<std::array<qint32, 4>> missing;
    KolvoLocalProcess probe;
    probe.freshPortNumber([&](qint32 a, qint32 b, qint32 c, qint32 d) { missing = std::array<qint32, 4>{a, b, c, d}; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return missing.has_value(); }, 5000));
    EXPECT_EQ(*missing, (std::array<qint32, 4>{0, 0, 0, 0}));
    qunsetenv("KOLVO_RESOURCES");
}

TEST_F(FakeSsh, TunnelsOpenedTogetherThatDrawTheSamePortsGetDisjointOnes)
{
    // The script sees no socket of a tunnel whose ssh has not started: its first two runs, made
    // together, hand out the same ports.
    install("echo $$ >> \"$(dirname \"$0\")/starts\"\necho ready\nexec cat >/dev/null\n");
    // Runs 1 and 2 both print 50001 to 50004, also when both see n as 2. Run 3 gets b = 50000 + 4
    // * 1 = 50004 and prints 50005 to 50008, so a single fresh draw is enough to settle the clash.
    installPortScript("[ \"$n\" -le 2 ] && b=50000 || b=$((50000 + 4 * (n - 2)))\n"
                      "printf '%s\\n' $((b + 1)) $((b + 2)) $((b + 3)) $((b + 4))\n");
    auto first = makeRemote("one.example", 22, "admin", "/keys/k");
    auto second = makeRemote("two.example", 22, "admin", "/keys/k");
    Outcomes a, b;
    first->openTunnel(a.sink());
    second->openTunnel(b.sink());
    ASSERT_TRUE(a.waitFor(1) && b.waitFor(1));
    EXPECT_EQ(a.seen, std::vector<ReturnType>{ReturnType::Success});
    EXPECT_EQ(b.seen, std::vector<ReturnType>{ReturnType::Success});
    // Two first draws and one more for the tunnel that came second. A count of 4 would mean that
    // both gave up their ports.
    EXPECT_EQ(draws(), 3) << "one tunnel drew again";
    EXPECT_EQ(countedLines("starts"), 2);
    QSet<qint32> all;
    for (const auto& remote : {first, second})
        for (const qint32 port : portsOf(*remote))
            all.insert(port);
    EXPECT_EQ(all.size(), 8) << "no port shared";
    // Which tunnel keeps the first ports depends on whose script finishes first, so either may
    // hold them.
    EXPECT_TRUE(portsOf(*first) == kFixedPorts || portsOf(*second) == kFixedPorts);
    first->closeTunnel();
    second->closeTunnel();
    EXPECT_TRUE(noChildLeft());
}

// A draw is turned down when another tunnel of this program holds one of its ports or when it
// names a port twice. The scripts here never print anything else, so the tunnel has to give up
// after a fixed number of draws instead of running the script forever.
TEST_F(FakeSsh, DrawsThatKeepClashingFailTheTunnelOnceWithoutSsh)
{
    struct Row {
        const char* name;
        QByteArray script;
        bool otherTunnelHoldsThem;
    };
    const std::vector<Row> rows = {
        {"ports another tunnel holds", kPrintFixedPorts, true},
        {"a port twice", "printf '50001\\n50002\\n50001\\n50004\\n'\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        install("echo $$ >> \"$(dirname \"$0\")/starts\"\necho ready\nexec cat >/dev/null\n");
        QFile::remove(folder + "/starts");
        // The holder needs a script whose draw is usable, so the row's own script goes in only
        // after the holder is up.
        installPortScript(kPrintFixedPorts);
        auto holder = makeRemote("holder.example", 22, "admin", "/keys/k");
        if (row.otherTunnelHoldsThem) {
            Outcomes held;
            holder->openTunnel(held.sink());
            ASSERT_TRUE(held.waitFor(1));
            ASSERT_EQ(held.seen.back(), ReturnType::Success);
        }
        // Installing the script again sets draws back to 0, so the holder's draw is not part of
        // the 8 counted below.
        installPortScript(row.script);
        // This is 1 when the holder is up and 0 in the other row, so the later check compares with
        // it and not with a fixed number.
        const int startsBefore = countedLines("starts");
        QStringList lines;
        const LogSink previous = setLogSink([&](const QString& l) { lines << l; });
        auto remote = makeRemote("server.example", 22, "admin", "/keys/k");
        Outcomes outcomes;
        remote->openTunnel(outcomes.sink());
        ASSERT_TRUE(outcomes.waitFor(1));
        QTest::qWait(300);
        setLogSink(previous);
        EXPECT_EQ(outcomes.seen, std::vector<ReturnType>{ReturnType::Failure});
        EXPECT_EQ(draws(), 8);
        EXPECT_EQ(countedLines("starts"), startsBefore) << "no ssh for the clashing tunnel";
        EXPECT_EQ(remote->localProcess->state(), KolvoLocalProcess::State::idle);
        EXPECT_TRUE(lines.join('\n').contains("8 times in a row")) << lines.join('\n').toStdString();
        holder->closeTunnel();
        ASSERT_TRUE(noChildLeft());
    }
}

TEST_F(FakeSsh, TunnelThatLetsGoOfItsPortsLeavesThemToTheNext)
{
    // Up until a "stop" file appears, like an ssh whose server went away.
    install("echo ready\nwhile [ ! -e \"$(dirname \"$0\")/stop\" ]; do sleep 0.05; done\nexit 0\n");
    installPortScript(kPrintFixedPorts);
    struct Row {
        const char* name;
        // Takes the pointer by reference so that the last row can reset it; the test holds no
        // other copy, and the Remote is destroyed there.
        std::function<void(std::shared_ptr<Remote>&)> letGo;
    };
    const QString stop = folder + "/stop";
    const std::vector<Row> rows = {
        {"closed", [](std::shared_ptr<Remote>& r) { r->closeTunnel(); }},
        {"its ssh ended",
         [&](std::shared_ptr<Remote>& r) {
             QFile flag(stop);
             ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
             flag.close();
             ASSERT_TRUE(
                 QTest::qWaitFor([&] { return r->localProcess->state() == KolvoLocalProcess::State::idle; }, 5000));
             // The next tunnel runs the same fake script, which would exit at once if the stop
             // file were still there.
             QFile::remove(stop);
         }},
        {"destroyed", [](std::shared_ptr<Remote>& r) { r.reset(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto holder = makeRemote("holder.example", 22, "admin", "/keys/k");
        Outcomes held;
        holder->openTunnel(held.sink());
        ASSERT_TRUE(held.waitFor(1));
        ASSERT_EQ(held.seen.back(), ReturnType::Success);
        row.letGo(holder);
        const int drawsBefore = draws();
        auto next = makeRemote("next.example", 22, "admin", "/keys/k");
        Outcomes outcomes;
        next->openTunnel(outcomes.sink());
        ASSERT_TRUE(outcomes.waitFor(1));
        EXPECT_EQ(outcomes.seen, std::vector<ReturnType>{ReturnType::Success});
        // The script always prints the same four ports, so the next tunnel can get them only if
        // the holder has given them up. Exactly one further draw shows that it met no clash on the
        // way.
        EXPECT_EQ(portsOf(*next), kFixedPorts);
        EXPECT_EQ(draws(), drawsBefore + 1);
        next->closeTunnel();
        if (holder)
            holder->closeTunnel();
        ASSERT_TRUE(noChildLeft());
    }
}

// When ssh reports that it can't listen on a local port, the tunnel draws new ports and starts ssh
// once more, without reporting the first refusal. A second refusal is final, and a failure for
// another reason, such as a denied key, is not tried again.
TEST_F(FakeSsh, SshThatCannotListenOnADrawnPortGetsOneFreshDraw)
{
    const QByteArray refuse = "echo 'bind [127.0.0.1]:50001: Address already in use' >&2\n"
                              "echo 'channel_setup_fwd_listener_tcpip: cannot listen to port: 50001' >&2\n"
                              "echo 'Could not request local forwarding.' >&2\nexit 255\n";
    struct Row {
        const char* name;
        QByteArray behaviour;
        ReturnType outcome;
        int starts;
    };
    // In the first row the fake has already added its own line to starts when it counts them. The
    // first run sees 1 and refuses, the second sees 2 and comes up.
    const std::vector<Row> rows = {
        {"refused once, then up",
         "[ \"$(wc -l < \"$(dirname \"$0\")/starts\")\" -ge 2 ] && { echo ready; exec cat >/dev/null; }\n" + refuse,
         ReturnType::Success, 2},
        {"refused every time", refuse, ReturnType::Failure, 2},
        {"another failure", "echo 'Permission denied (publickey).' >&2\nexit 255\n", ReturnType::Failure, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        install("echo $$ >> \"$(dirname \"$0\")/starts\"\n" + row.behaviour);
        QFile::remove(folder + "/starts");
        // Each draw has its own four ports: run 1 prints 50001 to 50004, run 2 prints 50005 to
        // 50008. The ports stored after a success therefore tell which draw the tunnel ended up
        // with.
        installPortScript("printf '%s\\n' $((50000 + 4 * n - 3)) $((50000 + 4 * n - 2)) $((50000 + 4 * n - 1)) "
                          "$((50000 + 4 * n))\n");
        auto remote = makeRemote("server.example", 22, "admin", "/keys/k");
        Outcomes outcomes;
        remote->openTunnel(outcomes.sink());
        ASSERT_TRUE(outcomes.waitFor(1));
        // Long enough for a further start or a second answer to show up, which the counts below
        // would then catch.
        QTest::qWait(500);
        EXPECT_EQ(outcomes.seen, std::vector<ReturnType>{row.outcome});
        EXPECT_EQ(countedLines("starts"), row.starts);
        EXPECT_EQ(draws(), row.starts);
        if (row.outcome == ReturnType::Success) {
            EXPECT_EQ(portsOf(*remote), (std::array<qint32, 4>{50005, 50006, 50007, 50008}));
        }
        remote->closeTunnel();
        ASSERT_TRUE(noChildLeft());
    }
}

// Runs the real port script, as no replacement is installed here. Listening on each port on the
// loopback address shows that it is free, and each listener is closed again at the end of its pass
// through the loop.
TEST(PortScript, PrintsFourDistinctFreePorts)
{
    KolvoLocalProcess probe;
    std::optional<std::array<qint32, 4>> ports;
    probe.freshPortNumber([&](qint32 a, qint32 b, qint32 c, qint32 d) { ports = std::array<qint32, 4>{a, b, c, d}; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ports.has_value(); }, 5000));
    QSet<qint32> distinct;
    for (qint32 p : *ports) {
        EXPECT_GE(p, 1024);
        EXPECT_LE(p, 65535);
        distinct.insert(p);
        QTcpServer bind;
        EXPECT_TRUE(bind.listen(QHostAddress::LocalHost, quint16(p))) << p;
    }
    EXPECT_EQ(distinct.size(), 4);
}

TEST(PortScript, SuccessiveRunsDrawDifferentPorts)
{
    // Tunnels opened together run the script together: runs must not repeat each other.
    const auto script = Bundle::forIdentifier("com.vestrel.CoreKolvo")->pathForResource("port", "sh");
    ASSERT_TRUE(script);
    QSet<QByteArray> firstPorts;
    for (int run = 0; run < 20; ++run) {
        QProcess p;
        p.start("/bin/sh", {*script});
        ASSERT_TRUE(p.waitForFinished(5000));
        firstPorts.insert(p.readAllStandardOutput().split('\n').value(0));
    }
    // Ports drawn at random may coincide now and then, so up to three repeats in 20 runs are
    // accepted. A script that gives the same answer to runs made close together falls far below
    // 17.
    EXPECT_GE(firstPorts.size(), 17);
}

// The real thing: ssh through the loopback sshd to the stand-in on the agent ports.
class TunnelEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        server = SshServer::start(&why);
        if (!server)
            GTEST_SKIP() << "no sshd: " << why.toStdString();
        echo = AgentPortEcho::start(&why);
        ASSERT_TRUE(echo) << why.toStdString();
        server->installSshWrapper();
        remote = makeRemote(server->host(), server->port(), server->userName(), server->keyPath());
    }

    void expectRoundTrips()
    {
        const KolvoLocalProcess& t = *remote->localProcess;
        const std::vector<std::pair<std::optional<qint32>, QByteArray>> forwards = {
            {t.socketPort, "26510\n"},
            {t.restPort, "26511\n"},
            {t.unPrivSocketPort, "26610\n"},
            {t.unPrivRestPort, "26611\n"},
        };
        for (const auto& [local, greeting] : forwards) {
            ASSERT_TRUE(local);
            EXPECT_EQ(AgentPortEcho::roundTrip(quint16(*local), "ping"), greeting + "ping") << *local;
        }
    }

    std::unique_ptr<SshServer> server;
    std::unique_ptr<AgentPortEcho> echo;
    std::shared_ptr<Remote> remote;
};

TEST_F(TunnelEndToEnd, ForwardsReachTheAgentPortsAndStayUp)
{
    // First contact: the host key is unknown and gets recorded; ssh's notice is no failure.
    ASSERT_FALSE(QFile::exists(SshServer::knownHostsPath()));
    Outcomes outcomes;
    remote->openTunnel(outcomes.sink());
    ASSERT_TRUE(outcomes.waitFor(1)) << server->logText().toStdString();
    ASSERT_EQ(outcomes.seen, std::vector<ReturnType>{ReturnType::Success}) << server->logText().toStdString();
    EXPECT_TRUE(QFile(SshServer::knownHostsPath()).size() > 0);
    expectRoundTrips();
    // The second round of traffic after three seconds shows that ssh stays up with nothing passing
    // through it, and that the forwards take new connections after the first ones.
    QTest::qWait(3000);
    expectRoundTrips();

    const auto ports = std::make_tuple(remote->localProcess->socketPort, remote->localProcess->restPort);
    remote->openTunnel(outcomes.sink());
    ASSERT_TRUE(outcomes.waitFor(2));
    EXPECT_EQ(outcomes.seen.back(), ReturnType::Success);
    EXPECT_EQ(ports, std::make_tuple(remote->localProcess->socketPort, remote->localProcess->restPort));
    EXPECT_EQ(SshServer::childProcesses("ssh").size(), 1);

    remote->closeTunnel();
    EXPECT_TRUE(noSshLeft());
    EXPECT_EQ(outcomes.seen.size(), 2u);
}

TEST_F(TunnelEndToEnd, ALocalPortHeldByAnotherProgramFailsTheTunnel)
{
    QTcpServer squatter;
    // Port 0 lets the system choose a free port. The listener stays open until the test ends, so
    // ssh can't get that port at any time.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    KolvoLocalProcess& tunnel = *remote->localProcess;
    std::optional<std::array<qint32, 4>> free;
    tunnel.freshPortNumber([&](qint32 a, qint32 b, qint32 c, qint32 d) { free = std::array<qint32, 4>{a, b, c, d}; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return free.has_value(); }, 5000));
    // The ports are set by hand and openTunnelToRemote is called directly, which leaves out the
    // port step of openTunnel. Only the socket port is taken. Because of ExitOnForwardFailure ssh
    // ends when that one forward fails instead of staying up with the other three, and the caller
    // gets Failure, not a fresh draw.
    tunnel.socketPort = qint32(squatter.serverPort());
    tunnel.restPort = (*free)[1];
    tunnel.unPrivSocketPort = (*free)[2];
    tunnel.unPrivRestPort = (*free)[3];

    Outcomes outcomes;
    tunnel.openTunnelToRemote(*remote, outcomes.sink());
    ASSERT_TRUE(outcomes.waitFor(1)) << server->logText().toStdString();
    EXPECT_EQ(outcomes.seen, std::vector<ReturnType>{ReturnType::Failure});
    EXPECT_TRUE(noSshLeft());
}

TEST_F(TunnelEndToEnd, CloseWhileStartingLeavesNoSsh)
{
    Outcomes outcomes;
    remote->openTunnel(outcomes.sink());
    // Waits for the real ssh to be running but not yet answered, so the close falls into its login
    // and has a process to stop.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return remote->localProcess->state() == KolvoLocalProcess::State::starting; }, 10000));
    remote->closeTunnel();
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.seen, std::vector<ReturnType>{ReturnType::Failure});
    EXPECT_TRUE(noSshLeft());
}

TEST_F(TunnelEndToEnd, RepeatedOpenAndCloseLeakNothing)
{
    // One round first, so lazily made descriptors (the event loop's, Qt's) are there already.
    for (int cycle = 0; cycle < 21; ++cycle) {
        // Static, so the value taken in cycle 1 is still there in cycle 20; a plain variable
        // inside the loop would start at 0 each time.
        static int before = 0;
        if (cycle == 1)
            before = openDescriptors();
        Outcomes outcomes;
        remote->openTunnel(outcomes.sink());
        ASSERT_TRUE(outcomes.waitFor(1)) << "cycle " << cycle;
        ASSERT_EQ(outcomes.seen.back(), ReturnType::Success) << "cycle " << cycle;
        remote->closeTunnel();
        ASSERT_TRUE(noSshLeft()) << "cycle " << cycle;
        if (cycle == 20) {
            // Leaves time for cleanup that waits for the event loop. Twenty rounds lie between the
            // two counts, so a single descriptor lost per round would show as 20 more.
            QTest::qWait(200);
            EXPECT_LE(openDescriptors(), before);
        }
    }
}

TEST_F(TunnelEndToEnd, KillAllTunnelsStopsThemAndTheExitIsSeen)
{
    Outcomes outcomes;
    remote->openTunnel(outcomes.sink());
    ASSERT_TRUE(outcomes.waitFor(1));
    ASSERT_EQ(outcomes.seen.back(), ReturnType::Success);
    // Only this test's tunnels: their command lines name this test's known_hosts file.
    qputenv("KOLVO_TUNNEL_SCOPE", kolvo::test::TestHome::path().toUtf8());
    KolvoLocalProcess::closeAllTunnels();
    // The tunnels are stopped from outside this object, so its state changes only once the event
    // loop delivers the exit of ssh. That exit must clear the pid but not add an outcome, because
    // the open was already answered.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return remote->localProcess->state() == KolvoLocalProcess::State::idle; }, 10000));
    EXPECT_EQ(remote->localProcess->tunnelPid(), 0);
    EXPECT_TRUE(noSshLeft());
    remote->closeTunnel(); // nothing left to signal
    EXPECT_EQ(outcomes.seen.size(), 1u);
    qunsetenv("KOLVO_TUNNEL_SCOPE");
}

} // namespace
