// The agent connection's costs: one dashboard frame from JSON text to the panels' values, the
// same frame delivered by a KolvoSocket from the agent stand-in on loopback, and the time from
// Remote::openTunnel to the first dashboard frame through the loopback sshd for 1 and 10
// servers. "--small" runs each once, briefly (CI); a full run reports medians of 5.
#include "connection/KolvoLocalProcess.h"
#include "connection/KolvoSocket.h"
#include "extensions/StringExtensions.h"
#include "model/Remote.h"
#include "support/AgentStandIn.h"
#include "support/SshServer.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace kolvo;
using namespace kolvo::test;

namespace {

const QString kKey = QStringLiteral("B3E4C5D6-A7F8-4901-B2C3-D4E5F6A7B8C9");
// Set in main while the arguments are read, before the repetitions and minimum times that depend
// on it are chosen.
bool g_small = false;

// The values the dashboard's panels are made from (the menu program's models hold the same).
struct DashboardValues {
    // Every number starts at zero, so a frame that cannot be parsed, or that lacks a key, leaves
    // zeros and empty strings rather than garbage.
    double user = 0, system = 0, idle = 0;
    // Held in the order of memoryKeys in parseFrame: index 0 is MemSwapUsed and index 6 is
    // MemAvailable. The array size, the key list and the loop bound of 7 must change together.
    double memory[7] = {};
    struct Disk {
        QString path, fstype;
        qint64 used = 0, total = 0;
    };
    std::vector<Disk> disks;
    QString busiestName, busiestAddress;
    qint64 sent = 0, received = 0;
};

// Builds the same text on each call, so runs can be compared. The sizes are shifted as qint64
// because they outgrow 32 bits: disk 3 has 1 << 33 bytes (8 GiB) used of 1 << 37 (128 GiB).
// Traffic grows with the index, which makes eth2 the busiest interface.
QString dashboardFrame()
{
    QJsonArray disks, interfaces;
    for (int i = 0; i < 4; ++i)
        disks.append(QJsonObject{{"Path", QString("/mnt/disk%1").arg(i)},
                                 {"Fstype", "ext4"},
                                 {"Used", qint64(1) << (30 + i)},
                                 {"Total", qint64(1) << (34 + i)}});
    for (int i = 0; i < 3; ++i)
        interfaces.append(QJsonObject{{"Name", QString("eth%1").arg(i)},
                                      {"Address", QString("10.0.0.%1").arg(i + 2)},
                                      {"BytesSent", qint64(123456789) * (i + 1)},
                                      {"BytesRecv", qint64(987654321) * (i + 1)}});
    const QJsonObject frame{
        {"cpu", QJsonObject{{"User", 12.5}, {"System", 3.25}, {"Idle", 84.25}}},
        {"memory", QJsonObject{{"MemSwapUsed", 1.0e8},
                               {"MemSwapAvailable", 2.0e9},
                               {"MemTotal", 1.6e10},
                               {"MemUsed", 6.2e9},
                               {"MemFree", 3.1e9},
                               {"MemCached", 4.4e9},
                               {"MemAvailable", 8.9e9}}},
        {"disks", disks},
        {"interfaces", interfaces},
    };
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

// Does the whole job that is being measured, from JSON text to typed values, and is called both by
// the pure parsing benchmark and by the socket callback. Text that toJSON rejects gives the
// default values, with no error raised.
DashboardValues parseFrame(const QString& text)
{
    DashboardValues v;
    const std::optional<QVariantMap> json = toJSON(text);
    if (!json)
        return v;
    const QVariantMap cpu = json->value("cpu").toMap();
    v.user = cpu.value("User").toDouble();
    v.system = cpu.value("System").toDouble();
    v.idle = cpu.value("Idle").toDouble();
    const QVariantMap memory = json->value("memory").toMap();
    static const char* const memoryKeys[] = {"MemSwapUsed", "MemSwapAvailable", "MemTotal",    "MemUsed",
                                             "MemFree",     "MemCached",        "MemAvailable"};
    for (int i = 0; i < 7; ++i)
        v.memory[i] = memory.value(memoryKeys[i]).toDouble();
    for (const QVariant& d : json->value("disks").toList()) {
        const QVariantMap disk = d.toMap();
        v.disks.push_back({disk.value("Path").toString(), disk.value("Fstype").toString(),
                           disk.value("Used").toLongLong(), disk.value("Total").toLongLong()});
    }
    // Starting below zero lets an interface with no traffic at all still be picked; with no
    // interfaces the name and address stay empty.
    qint64 best = -1;
    for (const QVariant& i : json->value("interfaces").toList()) {
        const QVariantMap nic = i.toMap();
        const qint64 sent = nic.value("BytesSent").toLongLong(), received = nic.value("BytesRecv").toLongLong();
        // The strict comparison keeps the first of two equally busy interfaces. With the built
        // frame the sums are 1111111110, 2222222220 and 3333333330, so the fields are overwritten
        // at each step and end as eth2 at 10.0.0.4.
        if (sent + received > best) {
            best = sent + received;
            v.busiestName = nic.value("Name").toString();
            v.busiestAddress = nic.value("Address").toString();
            v.sent = sent;
            v.received = received;
        }
    }
    return v;
}

// A frame or a tunnel that never arrives ends the run rather than hanging it.
void waitFor(const std::function<bool()>& done)
{
    // An abort runs no destructors and prints no result for the benchmark that was waiting.
    if (!spinUntil(done, 60000))
        std::abort();
}

void BM_DashboardFrameToModel(benchmark::State& state)
{
    // Built before the loop, so only the parsing is timed.
    const QString frame = dashboardFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseFrame(frame));
    state.SetItemsProcessed(state.iterations());
    // Bytes are counted as UTF-8, the form a frame has on the wire, although parseFrame reads a
    // QString, which holds two bytes for each of these ASCII characters.
    state.SetBytesProcessed(state.iterations() * frame.toUtf8().size());
}

void BM_DashboardFrameThroughSocket(benchmark::State& state)
{
    AgentStandIn agent(kKey);
    if (!agent.listen()) {
        state.SkipWithError("cannot listen on loopback");
        return;
    }
    const QByteArray frame = dashboardFrame().toUtf8();
    qint64 frames = 0;
    DashboardValues last;
    // The callback writes to frames and last by reference. Both are declared before the socket, so
    // they are destroyed after it; keep that order.
    KolvoSocket socket(agent.socketPort(), kKey, "/dashboard?menu=true", [&](const SocketEvent& e) {
        if (const auto* t = e.as<SocketEvent::Text>()) {
            last = parseFrame(t->text);
            ++frames;
        }
    });
    // Connecting is finished here, outside the timed loop.
    waitFor([&] { return agent.openConnections() == 1; });
    for (auto _ : state) {
        // The count is read before sending, so a frame that arrives at any moment after the send
        // ends the wait.
        const qint64 before = frames;
        agent.send("/dashboard?menu=true", WsFrame::text(frame));
        waitFor([&] { return frames > before; });
    }
    benchmark::DoNotOptimize(last);
    state.SetItemsProcessed(state.iterations());
}

// One sshd and the stand-in on the agent ports for the whole run.
struct TunnelWorld {
    std::unique_ptr<SshServer> server;
    std::unique_ptr<AgentStandIn> agent;
    // Filled by the step of the setup that failed, and shown in the skipped benchmark's message.
    QString why;

    // The setup runs on the first call and its outcome is kept, failure included: after a failed
    // start, later calls return the same world with ready() false and the same reason.
    static TunnelWorld& get()
    {
        static TunnelWorld world = [] {
            TunnelWorld w;
            w.server = SshServer::start(&w.why);
            if (!w.server)
                return w;
            w.agent = std::make_unique<AgentStandIn>(kKey);
            if (!w.agent->listenOnAgentPorts(&w.why)) {
                // Dropping the agent is what makes ready() false here, since the server has
                // already started.
                w.agent.reset();
                return w;
            }
            // The tunnel benchmark sends nothing itself, so the first frame its sockets wait for
            // has to be set up here.
            w.agent->setFrames("/dashboard?menu=true", {WsFrame::text(dashboardFrame().toUtf8())});
            w.server->installSshWrapper();
            QDir().mkpath(QFileInfo(SshServer::knownHostsPath()).absolutePath());
            return w;
        }();
        return world;
    }
    bool ready() const { return server && agent; }
};

// Opens all the tunnels together and stops the clock when the last server has answered, so the
// figure for 10 servers is the time for the whole group, not a sum or an average.
void BM_OpenTunnelToFirstFrame(benchmark::State& state)
{
    TunnelWorld& world = TunnelWorld::get();
    if (!world.ready()) {
        state.SkipWithError(("no tunnel: " + world.why).toStdString().c_str());
        return;
    }
    const int servers = int(state.range(0));
    for (auto _ : state) {
        std::vector<std::shared_ptr<Remote>> remotes;
        // Sized in advance so that each tunnel's callback can fill its own slot, in whatever order
        // the tunnels come up, without moving the others.
        std::vector<std::unique_ptr<KolvoSocket>> sockets(servers);
        int framed = 0, failed = 0;
        for (int i = 0; i < servers; ++i) {
            remotes.push_back(std::make_shared<Remote>(
                QString("Bench %1").arg(i), world.server->host(), world.server->userName(), world.server->port(),
                world.server->keyPath(), std::nullopt, std::nullopt, ConnectionProtocol::privateKey, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt));
        }
        for (int i = 0; i < servers; ++i) {
            Remote* remote = remotes[i].get();
            // The index and the pointer are captured by value because the callback may run after
            // the loop has moved on. The raw pointer relies on remotes owning the object until the
            // iteration ends.
            remote->openTunnel([&, i, remote](ReturnType r) {
                if (r != ReturnType::Success) {
                    ++failed;
                    return;
                }
                // The tunnel's local port is read only after Success has been reported.
                sockets[i] =
                    std::make_unique<KolvoSocket>(*remote->localProcess->socketPort, kKey, "/dashboard?menu=true",
                                                  [&, got = false](const SocketEvent& e) mutable {
                                                      // got belongs to this socket's callback and lets
                                                      // just its first text frame count, so a server that
                                                      // sends several is not taken for several servers.
                                                      if (e.kind() == SocketEvent::Kind::text && !got) {
                                                          got = true;
                                                          ++framed;
                                                      } else if (e.kind() == SocketEvent::Kind::error) {
                                                          ++failed;
                                                      }
                                                  });
            });
        }
        // Failures count towards the total as well, so a refused tunnel ends the wait instead of
        // using up the time limit.
        waitFor([&] { return framed + failed >= servers; });
        state.PauseTiming();
        // Teardown is kept out of the timing. The sockets go first because their connections run
        // through the tunnels closed next.
        sockets.clear();
        for (auto& r : remotes)
            r->closeTunnel();
        // Handles events left pending by the teardown now, so they do not fall into timed work.
        QCoreApplication::processEvents();
        state.ResumeTiming();
        // Reported after the timing resumes: the library stops the program on a resume that
        // follows an error.
        if (failed > 0) {
            state.SkipWithError("a tunnel or socket failed");
            break;
        }
    }
    state.counters["servers"] = servers;
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    // Collects the arguments without --small, which is this program's own flag and not one of the
    // library's.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0)
            g_small = true;
        else
            args.push_back(argv[i]);
    }
    // QCoreApplication keeps a reference to this count and uses the argument array, so both must
    // outlive app.
    int count = int(args.size());
    QCoreApplication app(count, args.data());
    QCoreApplication::setOrganizationName("vestrel");
    QCoreApplication::setApplicationName("Kolvo");

    // A single repetition gives no aggregates to report, which is why the small run turns
    // ReportAggregatesOnly off below.
    const int repetitions = g_small ? 1 : 5;
    const double minTime = g_small ? 0.01 : 0.5;
    benchmark::RegisterBenchmark("DashboardFrameToModel", BM_DashboardFrameToModel)
        ->MinTime(minTime)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(!g_small);
    // Wall time is used because much of an iteration is spent waiting for loopback, which CPU time
    // would miss.
    benchmark::RegisterBenchmark("DashboardFrameThroughSocket", BM_DashboardFrameThroughSocket)
        ->MinTime(minTime)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(!g_small)
        ->UseRealTime();
    // The arguments are the server counts read through state.range(0). With one iteration per
    // repetition, a full run opens the 10 tunnels five times and takes its aggregates over those.
    benchmark::RegisterBenchmark("OpenTunnelToFirstFrame", BM_OpenTunnelToFirstFrame)
        ->Arg(1)
        ->Arg(10)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(!g_small)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
