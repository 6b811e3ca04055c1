#include "dashboard/DashboardViewController.h"

#include "dashboard/AgentNumbers.h"
#include "dashboard/CPUViewController.h"
#include "dashboard/DisksViewController.h"
#include "dashboard/ElidedLabel.h"
#include "dashboard/MaskView.h"
#include "dashboard/MemoryViewController.h"
#include "dashboard/NetworkingViewController.h"
#include "extensions/LayoutMode.h"
#include "extensions/StringExtensions.h"
#include "extensions/ViewExtensions.h"
#include "menu/AgentLinks.h"
#include "model/Remote.h"
#include "platform/Appearance.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NamedColor.h"
#include "platform/NotificationCenter.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace kolvo {

namespace {

// A number of the agent's messages: any JSON number; 0 when missing or of another type.
double number(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : 0;
}

// A counter or a size: a whole JSON number that fits 64 bits and is not negative.
std::optional<qint64> count(const QJsonObject& o, const char* key)
{
    return agentNumbers::count(o.value(QLatin1String(key)));
}

QString string(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// An array whose every element is an object, else nothing: a member of another type counts as
// missing.
std::optional<QJsonArray> arrayOfObjects(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray())
        return std::nullopt;
    const QJsonArray array = v.toArray();
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

// A JSON value as the title shows it: a string as it is, a number in its shortest decimal form.
QString textForm(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// A text frame as a JSON object, nothing for any other text. The frames arrive every second per
// server, so they are parsed straight into QJsonObject; toJSON() only reports the text that is
// no JSON at all.
std::optional<QJsonObject> jsonObject(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        (void)toJSON(text);
        return std::nullopt;
    }
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Where the title line ends: the column's top margin and the line's height.
constexpr int kTitleTop = 2;
constexpr int kTitleHeight = 16;
constexpr int kTitleLineBottom = kTitleTop + kTitleHeight;

QLabel* plainLabel(QWidget* parent, const QString& objectName, bool elided = false)
{
    auto* label = elided ? new ElidedLabel(parent) : new QLabel(parent);
    label->setObjectName(objectName);
    // Text from the agent is shown as it is, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

DashboardViewController::DashboardViewController(QWidget* parent) : ViewController(parent)
{
    setObjectName(QStringLiteral("DashboardViewController"));
    buildViews();
}

// A socket may be destroyed from inside its own handler (KolvoSocket cuts its connection off at
// once), so a dashboard may go while one of its sockets delivers an event.
DashboardViewController::~DashboardViewController() = default;

void DashboardViewController::buildViews()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, kTitleTop, 8, 2);
    column->setSpacing(2);

    serverNameLabel = plainLabel(this, QStringLiteral("serverNameLabel"), true);
    serverNameLabel->setFont(namedFont(QStringLiteral("AvenirNext"), QFont::DemiBold, 11));
    serverNameLabel->setFixedHeight(kTitleHeight);
    column->addWidget(serverNameLabel);

    upperDividerLineView = new QWidget(this);
    upperDividerLineView->setObjectName(QStringLiteral("upperDividerLineView"));
    upperDividerLineView->setFixedHeight(1);
    column->addWidget(upperDividerLineView);

    auto* panels = new QHBoxLayout;
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(4);
    auto* cpu = new CPUViewController(this);
    auto* memory = new MemoryViewController(this);
    auto* network = new NetworkingViewController(this);
    auto* disks = new DisksViewController(this);
    cpu->setFixedWidth(66);
    memory->setFixedWidth(66);
    network->setFixedWidth(100);
    panels->addWidget(cpu);
    panels->addWidget(memory);
    panels->addWidget(network);
    panels->addWidget(disks, 1);
    column->addLayout(panels, 1);

    lowerDividerLineView = new QWidget(this);
    lowerDividerLineView->setObjectName(QStringLiteral("lowerDividerLineView"));
    lowerDividerLineView->setFixedHeight(1);
    column->addWidget(lowerDividerLineView);

    maskView = new MaskView;
    maskView->setObjectName(QStringLiteral("maskView"));
    // Under the title line: nine failing servers are nine masks, each under its own name.
    addSubview(this, maskView, {LayoutMode::inset(kTitleLineBottom, 0, 0, 0)});
    maskViewMessage = plainLabel(maskView, QStringLiteral("maskViewMessage"));
    maskViewMessage->setAlignment(Qt::AlignCenter);
    maskViewMessage->setWordWrap(true);
    addSubview(maskView, maskViewMessage, {LayoutMode::fill()});
    maskView->hide();
    maskViewMessage->hide();
}

void DashboardViewController::viewDidLoad()
{
    // The name shows at once, before the first status message and whatever becomes of it.
    serverNameLabel->setText(serverName());
    m_appearanceObserver = NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(Appearance::kChangedNotification), [this](const Notification&) { updateAppearance(); });
    // The panels are children of this controller, the first of each class.
    disksViewController = findChild<DisksViewController*>(QString(), Qt::FindDirectChildrenOnly);
    cpuViewController = findChild<CPUViewController*>(QString(), Qt::FindDirectChildrenOnly);
    memoryViewController = findChild<MemoryViewController*>(QString(), Qt::FindDirectChildrenOnly);
    networkingViewController = findChild<NetworkingViewController*>(QString(), Qt::FindDirectChildrenOnly);
    for (ViewController* panel : std::initializer_list<ViewController*>{
             disksViewController, cpuViewController, memoryViewController, networkingViewController}) {
        if (panel)
            panel->loadViewIfNeeded();
    }
    updateAppearance();
}

void DashboardViewController::viewDidAppear()
{
    updateAppearance();
}

void DashboardViewController::updateAppearance()
{
    const QColor colour = NamedColor::named(QStringLiteral("ToolbarDivider")).value_or(QColor(Qt::black));
    setBackgroundColour(upperDividerLineView, colour);
    setBackgroundColour(lowerDividerLineView, colour);
    setTextColour(serverNameLabel, NamedColor::named(QStringLiteral("PrimaryText")));
    setTextColour(maskViewMessage, NamedColor::named(QStringLiteral("PrimaryText")));
}

QString DashboardViewController::serverName() const
{
    return remote ? remote->remoteName : QString();
}

void DashboardViewController::showFailure(const QString& why)
{
    log(why + QStringLiteral(" (") + serverName() + QLatin1Char(')'));
    maskViewMessage->setText(kUnableToConnect);
    maskView->show();
    maskViewMessage->show();
    bringSubviewToFront(maskView);
}

void DashboardViewController::hideMask()
{
    maskView->hide();
    maskViewMessage->hide();
}

void DashboardViewController::dropSockets()
{
    if (socket)
        socket->disconnect();
    socket.reset();
    statusSocket.reset();
}

std::unique_ptr<KolvoSocket>
DashboardViewController::openSocket(const QString& endpoint,
                                    void (DashboardViewController::*handler)(const SocketEvent&), QString* why)
{
    if (!remote) {
        *why = QStringLiteral("no server");
        return nullptr;
    }
    const std::optional<int> port = links::socketPort(*remote);
    if (!port) {
        *why = QStringLiteral("the tunnel has no local port");
        return nullptr;
    }
    // Absent also when the Secret Service is locked or not running (KeychainStore logs which).
    const std::optional<QString> accessKey = remote->accessKeyValue();
    if (!accessKey) {
        *why = QStringLiteral("no access key in the keychain");
        return nullptr;
    }
    QPointer<DashboardViewController> self(this);
    return std::make_unique<KolvoSocket>(*port, *accessKey, endpoint, [self, handler](const SocketEvent& event) {
        if (self)
            (self.data()->*handler)(event);
    });
}

void DashboardViewController::startStatusSocket()
{
    dispatch::after(kSocketDelayMs, this, [this] {
        serverNameLabel->setText(serverName());
        QString why;
        std::unique_ptr<KolvoSocket> opened =
            openSocket(kStatusEndpoint, &DashboardViewController::handleStatusEvent, &why);
        if (!opened) {
            showFailure(QStringLiteral("FAILED TO CONNECT TO SOCKET: ") + why);
            return;
        }
        statusSocket = std::move(opened);
    });
}

void DashboardViewController::startDashboardSocket()
{
    dispatch::after(kSocketDelayMs, this, [this] {
        // Without a port or a key the status start (run right after this) masks and says why.
        QString why;
        std::unique_ptr<KolvoSocket> opened =
            openSocket(kDashboardEndpoint, &DashboardViewController::handleDashboardEvent, &why);
        if (!opened)
            return;
        socket = std::move(opened);
    });
}

QString DashboardViewController::relativeTime(const QDateTime& date, const QDateTime& now)
{
    const qint64 seconds = date.secsTo(now);
    const qint64 magnitude = seconds < 0 ? -seconds : seconds;
    static const struct {
        qint64 seconds;
        const char* unit;
    } units[] = {{365 * 86400, "year"}, {30 * 86400, "month"}, {7 * 86400, "week"}, {86400, "day"},
                 {3600, "hour"},        {60, "minute"},        {1, "second"}};
    for (const auto& u : units) {
        if (magnitude < u.seconds)
            continue;
        const qint64 count = magnitude / u.seconds;
        const QString amount = QString::number(count) + QLatin1Char(' ') + QLatin1String(u.unit) +
                               (count == 1 ? QString() : QStringLiteral("s"));
        return seconds > 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
    return QStringLiteral("now");
}

void DashboardViewController::handleStatusEvent(const SocketEvent& event)
{
    using Kind = SocketEvent::Kind;
    switch (event.kind()) {
    case Kind::text: {
        const std::optional<QJsonObject> message = jsonObject(event.as<SocketEvent::Text>()->text);
        if (!message)
            return;
        const QJsonValue platform = message->value(QLatin1String("Platform"));
        if (!platform.isString())
            return;
        const QString version =
            platform.toString() + QLatin1Char(' ') + textForm(message->value(QLatin1String("PlatformVersion")));
        const QDateTime started = agentNumbers::instant(message->value(QLatin1String("Uptime")))
                                      .value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        serverNameLabel->setText(serverName() + QStringLiteral(" \u2022 ") + version + QStringLiteral(" \u2022 Up ") +
                                 relativeTime(started, now()));
        return;
    }
    case Kind::error: {
        const std::optional<Error>& error = event.as<SocketEvent::Failure>()->error;
        if (socket)
            socket->disconnect();
        socket.reset();
        // Qt's client reports no loss of viability: a failed or refused connection is one.
        showFailure(QStringLiteral("Status error connecting: ") +
                    (error ? error->message : QStringLiteral("no reason given")));
        return;
    }
    case Kind::disconnected: {
        const auto* closed = event.as<SocketEvent::Disconnected>();
        showFailure(QStringLiteral("Status socket closed (code %1): %2").arg(closed->code).arg(closed->reason));
        return;
    }
    case Kind::viabilityChanged:
        serverNameLabel->setText(serverName());
        return;
    default:
        return;
    }
}

void DashboardViewController::handleDashboardEvent(const SocketEvent& event)
{
    using Kind = SocketEvent::Kind;
    switch (event.kind()) {
    case Kind::connected:
        hideMask();
        return;
    case Kind::viabilityChanged:
        maskView->show();
        bringSubviewToFront(maskView);
        return;
    case Kind::disconnected: {
        // Refused (a wrong access key), closed by the agent (1008) or cut with the tunnel.
        const auto* closed = event.as<SocketEvent::Disconnected>();
        showFailure(QStringLiteral("Message: %1 (code %2)").arg(closed->reason).arg(closed->code));
        return;
    }
    case Kind::error: {
        const std::optional<Error>& error = event.as<SocketEvent::Failure>()->error;
        showFailure(QStringLiteral("Dashboard error connecting: ") +
                    (error ? error->message : QStringLiteral("no reason given")));
        return;
    }
    case Kind::text:
        if (const std::optional<QJsonObject> message = jsonObject(event.as<SocketEvent::Text>()->text))
            readDashboardMessage(*message);
        return;
    default:
        return;
    }
}

void DashboardViewController::readDashboardMessage(const QJsonObject& message)
{
    if (const QJsonValue cpu = message.value(QLatin1String("cpu")); cpu.isObject()) {
        const QJsonObject o = cpu.toObject();
        cpuInfo = CPUDataModel{number(o, "User"), number(o, "System"), number(o, "Idle")};
    }
    if (const std::optional<QJsonArray> disks = arrayOfObjects(message, "disks")) {
        disksInfo.clear();
        for (const QJsonValue& element : *disks) {
            const QJsonObject o = element.toObject();
            disksInfo.push_back(
                {string(o, "Path"), string(o, "Fstype"), count(o, "Used").value_or(0), count(o, "Total").value_or(0)});
        }
    }
    if (const QJsonValue memory = message.value(QLatin1String("memory")); memory.isObject()) {
        const QJsonObject o = memory.toObject();
        memoryInfo = MemoryInfo{number(o, "MemSwapUsed"), number(o, "MemSwapAvailable"), number(o, "MemTotal"),
                                number(o, "MemUsed"),     number(o, "MemFree"),          number(o, "MemCached"),
                                number(o, "MemAvailable")};
    }
    if (!readInterfaces(message))
        return;
    updateDashboardControllers();
}

// The busiest interface (most bytes received; the first listed of equals) with its rates since
// the last reading. False for an empty list: the panels then keep their picture.
bool DashboardViewController::readInterfaces(const QJsonObject& message)
{
    const std::optional<QJsonArray> interfaces = arrayOfObjects(message, "interfaces");
    if (!interfaces)
        return true;
    if (interfaces->isEmpty())
        return false;

    QJsonObject busiest = interfaces->first().toObject();
    std::optional<qint64> most = count(busiest, "BytesRecv");
    for (const QJsonValue& element : *interfaces) {
        const QJsonObject o = element.toObject();
        const std::optional<qint64> received = count(o, "BytesRecv");
        if (received && (!most || *received > *most)) {
            busiest = o;
            most = received;
        }
    }
    // Both counters and both totals are at least 0, so the differences below cannot overflow.
    const qint64 sent = count(busiest, "BytesSent").value_or(0);
    const qint64 received = count(busiest, "BytesRecv").value_or(0);
    const QString name = string(busiest, "Name");
    const QString address = string(busiest, "Address");

    // Rates are differences of one interface's counters: another interface, or counters that
    // went back (the agent or the interface restarted), start again from 0.
    const bool sameCounters =
        adapterInfo && adapterInfo->name == name && sent >= adapterInfo->totalTx && received >= adapterInfo->totalRx;
    if (!sameCounters) {
        adapterInfo = AdapterViewModel{name, address, sent, 0, received, 0};
        return true;
    }
    const qint64 seconds = std::max<qint64>(1, qint64(updateInterval));
    adapterInfo->txRate = (sent - adapterInfo->totalTx) / seconds;
    adapterInfo->rxRate = (received - adapterInfo->totalRx) / seconds;
    adapterInfo->totalTx = sent;
    adapterInfo->totalRx = received;
    adapterInfo->ipAddress = address;
    return true;
}

void DashboardViewController::updateDashboardControllers()
{
    if (disksViewController) {
        disksViewController->diskViews = disksInfo;
        disksViewController->updateDisks();
    }
    if (cpuViewController) {
        cpuViewController->cpuDataModel = cpuInfo;
        cpuViewController->updateRing();
    }
    if (memoryViewController) {
        memoryViewController->memoryInfo = memoryInfo;
        memoryViewController->updateRing();
    }
    if (networkingViewController)
        networkingViewController->updateAdapter(adapterInfo);
}

} // namespace kolvo
