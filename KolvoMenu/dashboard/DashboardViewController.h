#pragma once

#include "connection/KolvoSocket.h"
#include "dashboard/AdapterViewModel.h"
#include "dashboard/CPUDataModel.h"
#include "dashboard/DiskViewDataModel.h"
#include "dashboard/MemoryInfo.h"
#include "platform/ViewController.h"

#include <QDateTime>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QJsonObject;

namespace kolvo {

class CPUViewController;
class DisksViewController;
class MaskView;
class MemoryViewController;
class NetworkingViewController;
class ObserverToken;
class Remote;

// The live dashboard of one server in the popover: a title line (name, platform and version,
// uptime), the CPU, memory, network and disk panels, and a mask while the server cannot be
// reached. Once its tunnel is up it opens two agent sockets, "/systemStatus" for the title and
// "/dashboard?menu=true" for the panels. Main thread only.
class DashboardViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kStatusEndpoint = QStringLiteral("/systemStatus");
    static inline const QString kDashboardEndpoint = QStringLiteral("/dashboard?menu=true");
    static constexpr int kSocketDelayMs = 300;
    static inline const QString kUnableToConnect = QStringLiteral("Unable to connect! Please check server settings.");

    explicit DashboardViewController(QWidget* parent = nullptr);
    ~DashboardViewController() override;

    MaskView* maskView = nullptr;
    QLabel* maskViewMessage = nullptr;
    QLabel* serverNameLabel = nullptr;
    QWidget* upperDividerLineView = nullptr;
    QWidget* lowerDividerLineView = nullptr;
    // The spacing the traffic rates assume between two dashboard messages, in seconds.
    const double updateInterval = 1.0;

    QPointer<DisksViewController> disksViewController;
    QPointer<CPUViewController> cpuViewController;
    QPointer<MemoryViewController> memoryViewController;
    QPointer<NetworkingViewController> networkingViewController;

    std::unique_ptr<KolvoSocket> socket;       // "/dashboard?menu=true"
    std::unique_ptr<KolvoSocket> statusSocket; // "/systemStatus"
    std::shared_ptr<Remote> remote;

    std::vector<DiskViewDataModel> disksInfo;
    std::optional<CPUDataModel> cpuInfo;
    std::optional<MemoryInfo> memoryInfo;
    std::optional<AdapterViewModel> adapterInfo;

    // Each opens its socket kSocketDelayMs later, reading the tunnel's port and the access key
    // then. A repeated start replaces the earlier socket.
    void startDashboardSocket();
    void startStatusSocket();
    // Disconnects the dashboard socket and releases both (the paths that close every tunnel).
    void dropSockets();

    void updateDashboardControllers();
    void updateAppearance();

    // The mask with kUnableToConnect over all but the title line, so the server's name stays
    // readable; why goes to the log with that name.
    void showFailure(const QString& why);
    void hideMask();

    void handleStatusEvent(const SocketEvent& event);
    void handleDashboardEvent(const SocketEvent& event);

    // The clock the uptime is told against (tests fix it).
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

    // "3 days ago", "in 2 hours", "now": date relative to now with the units spelt out.
    static QString relativeTime(const QDateTime& date, const QDateTime& now);

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    void buildViews();
    void readDashboardMessage(const QJsonObject& message);
    bool readInterfaces(const QJsonObject& message);
    QString serverName() const;
    // The socket, or nothing and why.
    std::unique_ptr<KolvoSocket> openSocket(const QString& endpoint,
                                            void (DashboardViewController::*handler)(const SocketEvent&), QString* why);

    std::unique_ptr<ObserverToken> m_appearanceObserver;
};

} // namespace kolvo
