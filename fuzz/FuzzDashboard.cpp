// Feeds text frames, in any order and of any size, to a dashboard's two message handlers and has
// the panels they feed lay out and paint the result. Each line of the input is one frame: a line
// starting with "S" goes, without the "S", to the status socket's handler, any other line to the
// dashboard socket's. After every frame the models hold only readings: no negative count, size,
// total or rate.
#include "dashboard/DashboardViewController.h"
#include "model/Remote.h"
#include "platform/Log.h"

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QLabel>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace kolvo;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Made once and never destroyed: the process ends without tearing Qt down, as the fuzzer and the
// replay main both leave it. Log lines (frames that are no JSON) are dropped.
void application()
{
    static int argc = 1;
    static char name[] = "fuzz_dashboard";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    if (app)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(argc, argv);
    setLogSink([](const QString&) {});
}

void checkModels(const DashboardViewController& d)
{
    for (const DiskViewDataModel& disk : d.disksInfo)
        check(disk.usedBytes >= 0 && disk.totalBytes >= 0, "disk sizes are not negative");
    if (d.adapterInfo) {
        check(d.adapterInfo->totalTx >= 0 && d.adapterInfo->totalRx >= 0, "interface totals are not negative");
        check(d.adapterInfo->txRate >= 0 && d.adapterInfo->rxRate >= 0, "rates of one interface's counters");
    }
}

} // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the entry point libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    application();
    DashboardViewController dashboard;
    dashboard.remote = std::make_shared<Remote>("web", "10.0.0.1", "admin", 22, "/k/id", std::nullopt, std::nullopt,
                                                ConnectionProtocol::privateKey, std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt);
    dashboard.now = [] { return QDateTime(QDate(2026, 12, 21), QTime(12, 0), Qt::UTC); };
    dashboard.resize(400, 100);
    dashboard.loadViewIfNeeded();

    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : input.split('\n')) {
        if (line.startsWith('S')) {
            dashboard.handleStatusEvent(SocketEvent{SocketEvent::Text{QString::fromUtf8(line.mid(1))}});
        } else {
            dashboard.handleDashboardEvent(SocketEvent{SocketEvent::Text{QString::fromUtf8(line)}});
            checkModels(dashboard);
        }
        // The panels take some updates through the event loop, as between two frames.
        QCoreApplication::sendPostedEvents();
    }
    // The panels show what they were given: every label and ring lays out and paints.
    QImage picture(dashboard.size(), QImage::Format_ARGB32_Premultiplied);
    dashboard.render(&picture);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
