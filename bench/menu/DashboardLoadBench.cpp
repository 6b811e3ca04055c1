// Dashboards under load. Part one: N agent stand-ins, served by a child process so their work is
// not counted here, each push one dashboard frame a second to one live dashboard; we measure the
// main thread's CPU time per frame (all of it: socket reads, parsing, models, panel repaints) and
// the time inside the dashboard's frame handler, and sample RSS, open descriptors and child
// processes every 10 s. Part two: 100 show/hide cycles of the popover through the program's own
// delegate (its servers unreachable, so each showing starts ssh processes that fail), with the
// same process figures before and after.
//
//   bench_dashboard_load [--servers 1,10,50] [--seconds 60] [--cycles 100] [--small] [--hidden]
//     --hidden: the dashboards are not shown, so nothing is painted (the figures without drawing)
//   bench_dashboard_load --serve N     (the child: prints N ports, serves until stdin closes)
#include "connection/KolvoSocket.h"
#include "dashboard/DashboardViewController.h"
#include "menu/AppDelegate.h"
#include "menu/KolvoMenuViewController.h"
#include "menu/RemoteManager.h"
#include "model/Remote.h"
#include "platform/DataFolders.h"
#include "platform/Log.h"
#include "support/AgentStandIn.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace kolvo;

namespace {

const QString kKey = QStringLiteral("bench-key");

QByteArray frame(int i)
{
    return QStringLiteral(
               R"({"cpu":{"User":%1,"System":4,"Idle":70},)"
               R"("memory":{"MemSwapUsed":1,"MemSwapAvailable":2,"MemTotal":8000,"MemUsed":%2,"MemFree":1000,"MemCached":900,"MemAvailable":4000},)"
               R"("disks":[{"Path":"/","Fstype":"ext4","Used":%3,"Total":100000000000},{"Path":"/home","Fstype":"xfs","Used":5000000,"Total":9000000}],)"
               R"("interfaces":[{"Name":"lo","Address":"127.0.0.1","BytesSent":5,"BytesRecv":5},)"
               R"({"Name":"eth0","Address":"10.0.0.9","BytesSent":%4,"BytesRecv":%5}]})")
        .arg(10 + i % 40)
        .arg(3000 + i)
        .arg(40000000000LL + i * 1000)
        .arg(100000 + 20000 * i)
        .arg(900000 + 70000 * i)
        .toUtf8();
}

// CPU time of the calling thread (user and system), in milliseconds.
double threadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct ProcessFigures {
    qint64 rssKb = 0;
    int descriptors = 0;
    int children = 0;
};

ProcessFigures figures()
{
    ProcessFigures f;
    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                f.rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    f.descriptors = int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
    // The kernel lists each thread's children: no walk over every process of the system.
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children("/proc/self/task/" + task + "/children");
        if (children.open(QIODevice::ReadOnly))
            f.children += int(QString::fromLatin1(children.readAll()).split(' ', Qt::SkipEmptyParts).size());
    }
    return f;
}

QString describe(const ProcessFigures& f)
{
    return QStringLiteral("rss %1 KB, %2 descriptors, %3 children").arg(f.rssKb).arg(f.descriptors).arg(f.children);
}

// Runs the event loop for ms, sleeping while there is nothing to do (QTest::qWait polls, which
// would add its own wake-ups to the figures).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The child: N stand-ins, each pushing one frame a second on every dashboard connection.
int serve(int n)
{
    std::vector<std::unique_ptr<test::AgentStandIn>> agents;
    QList<test::WsFrame> frames;
    for (int i = 0; i < 3600; ++i)
        frames << test::WsFrame::text(frame(i), i == 0 ? 0 : 1000);
    for (int i = 0; i < n; ++i) {
        auto agent = std::make_unique<test::AgentStandIn>(kKey);
        if (!agent->listen())
            return 1;
        agent->setFrames(DashboardViewController::kDashboardEndpoint, frames);
        std::printf("%d\n", agent->socketPort());
        agents.push_back(std::move(agent));
    }
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
        char buffer[64];
        if (read(0, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

void loadRun(int servers, int seconds, bool shown)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--serve", QString::number(servers)});
    child.waitForStarted();
    QList<int> ports;
    while (ports.size() < servers && child.waitForReadyRead(10000)) {
        while (child.canReadLine())
            ports << child.readLine().trimmed().toInt();
    }
    if (ports.size() < servers) {
        std::printf("servers %d: the stand-ins did not start\n", servers);
        return;
    }

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    window.resize(400, 100 * std::min(servers, 8));
    std::vector<DashboardViewController*> dashboards;
    qint64 frames = 0;
    qint64 handlerNs = 0;
    for (int i = 0; i < servers; ++i) {
        auto* dashboard = new DashboardViewController;
        dashboard->remote = std::make_shared<Remote>(QStringLiteral("server %1").arg(i), "127.0.0.1", "u", 22, "/k",
                                                     std::nullopt, std::nullopt, ConnectionProtocol::privateKey,
                                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        dashboard->setFixedHeight(100);
        column->addWidget(dashboard);
        dashboard->loadViewIfNeeded();
        dashboards.push_back(dashboard);
    }
    if (shown)
        window.show();
    // What the main thread spends with no frames arriving: timers, the platform.
    runFor(500);
    const double idleStart = threadCpuMs();
    runFor(3000);
    const double idlePerSecond = (threadCpuMs() - idleStart) / 3.0;

    for (int i = 0; i < servers; ++i) {
        DashboardViewController* dashboard = dashboards[size_t(i)];
        dashboard->socket = std::make_unique<KolvoSocket>(ports[i], kKey, DashboardViewController::kDashboardEndpoint,
                                                          [dashboard, &frames, &handlerNs](const SocketEvent& e) {
                                                              QElapsedTimer timer;
                                                              timer.start();
                                                              dashboard->handleDashboardEvent(e);
                                                              if (e.kind() == SocketEvent::Kind::text) {
                                                                  handlerNs += timer.nsecsElapsed();
                                                                  ++frames;
                                                              }
                                                          });
    }

    // Let every connection open and deliver its first frame before the clock starts.
    QTest::qWaitFor([&] { return frames >= servers; }, 20000);
    // The first frames' paints load fonts and fill glyph caches once: they land before the
    // clock starts too, so a short run does not charge them to its few frames.
    runFor(1500);
    const ProcessFigures start = figures();
    const qint64 framesAtStart = frames;
    const qint64 handlerAtStart = handlerNs;
    const double cpuAtStart = threadCpuMs();
    std::printf("servers %d: start: %s\n", servers, qPrintable(describe(start)));
    double samplingMs = 0; // the figures' own cost, left out of the frames'
    for (int s = 10; s <= seconds; s += 10) {
        runFor(10000);
        const double before = threadCpuMs();
        const ProcessFigures now = figures();
        samplingMs += threadCpuMs() - before;
        std::printf("servers %d: %3d s: %s, %lld frames\n", servers, s, qPrintable(describe(now)),
                    frames - framesAtStart);
        std::fflush(stdout);
    }
    if (seconds % 10)
        runFor((seconds % 10) * 1000);
    const qint64 counted = std::max<qint64>(1, frames - framesAtStart);
    const double cpu = threadCpuMs() - cpuAtStart - samplingMs;
    const ProcessFigures end = figures();
    // Each server sends one frame a second, so a frame's cost is the cost per server per second.
    std::printf("servers %d: %lld frames in %d s; main thread %.3f ms CPU per frame (all of its work, less its idle "
                "%.3f ms a second), %.3f ms per frame in the dashboard's handler\n",
                servers, frames - framesAtStart, seconds, (cpu - idlePerSecond * seconds) / counted, idlePerSecond,
                (handlerNs - handlerAtStart) / 1e6 / counted);
    std::printf("servers %d: growth over the run: rss %+lld KB, descriptors %+d, children %+d\n", servers,
                end.rssKb - start.rssKb, end.descriptors - start.descriptors, end.children - start.children);
    std::fflush(stdout);

    window.close();
    child.closeWriteChannel();
    child.waitForFinished(5000);
}

void cyclesRun(int servers, int cycles)
{
    QDir(DataFolders::servers()).removeRecursively();
    QDir().mkpath(DataFolders::servers());
    for (int i = 0; i < servers; ++i) {
        QFile f(DataFolders::servers() + QStringLiteral("/server-%1").arg(i));
        f.open(QIODevice::WriteOnly);
        // A closed port: every showing starts an ssh that fails at once.
        f.write(QJsonDocument(QJsonObject{{"remoteName", QStringLiteral("server %1").arg(i)},
                                          {"remoteAddress", "127.0.0.1"},
                                          {"userName", "nobody"},
                                          {"sshPort", 1},
                                          {"privateKey", QDir::homePath() + "/no-key"},
                                          {"connectionProtocol", "privateKey"}})
                    .toJson(QJsonDocument::Compact));
    }
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.popover().performClose();
    delegate.kolvoMenuViewController()->closeAllConnections();
    delegate.popover().setPresentation(Popover::Presentation::popup);
    QTest::qWait(1500);

    const auto cycle = [&] {
        delegate.togglePopover(); // show: reload, tunnels requested
        QTest::qWait(150);
        delegate.togglePopover(); // hide: every tunnel closed
        QTest::qWait(100);
    };
    for (int i = 0; i < 10; ++i) // warm-up: caches, fonts, first allocations
        cycle();
    QTest::qWait(1000);
    const ProcessFigures before = figures();
    const qsizetype widgetsBefore = QApplication::allWidgets().size();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < cycles; ++i)
        cycle();
    QTest::qWait(2000); // the last ssh processes end
    const ProcessFigures after = figures();
    std::printf("show/hide: %d cycles with %d servers in %.1f s; before: %s; after: %s\n", cycles, servers,
                timer.elapsed() / 1e3, qPrintable(describe(before)), qPrintable(describe(after)));
    std::printf("show/hide: growth: rss %+lld KB, descriptors %+d, children %+d, widgets %+lld\n",
                after.rssKb - before.rssKb, after.descriptors - before.descriptors, after.children - before.children,
                qlonglong(QApplication::allWidgets().size() - widgetsBefore));
    delegate.applicationWillTerminate();
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    // A throwaway home: settings, servers and the tunnel-killing script's scope stay in it.
    QTemporaryDir home(QDir::tempPath() + "/kolvo-bench-XXXXXX");
    if (!args.contains("--serve")) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(name, home.path().toUtf8() + (QByteArray(name) == "HOME" ? "" : "/" + QByteArray(name)));
        qputenv("KOLVO_TUNNEL_SCOPE", home.path().toUtf8());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName("vestrel");
    QApplication::setApplicationName("Kolvo");

    const qsizetype serveAt = args.indexOf("--serve");
    if (serveAt >= 0)
        return serve(args.value(serveAt + 1).toInt());

    // The program's own lines (tunnel failures, order paths) would drown the figures.
    setLogSink([](const QString&) {});
    const bool small = args.contains("--small");
    QList<int> servers = small ? QList<int>{1} : QList<int>{1, 10, 50};
    int seconds = small ? 3 : 60;
    int cycles = small ? 5 : 100;
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--servers") {
            servers.clear();
            for (const QString& n : args[i + 1].split(','))
                servers << n.toInt();
        } else if (args[i] == "--seconds") {
            seconds = args[i + 1].toInt();
        } else if (args[i] == "--cycles") {
            cycles = args[i + 1].toInt();
        }
    }
    for (int n : servers) {
        if (n > 0)
            loadRun(n, seconds, !args.contains("--hidden"));
    }
    if (cycles > 0)
        cyclesRun(small ? 2 : 10, cycles);
    return 0;
}
