/*
 * Works out whether the desktop is light or dark and tells the program when that changes. The
 * constructor takes a first value without waiting, then subscribes to the portal and sends it a
 * query. The portal's reply, its later signals and palette changes of the application all end in
 * refresh(), which evaluates the sources again and announces only a real change. m_portalScheme
 * keeps what the portal said, m_scheme the result in force.
 */
#include "platform/Appearance.h"

#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPalette>
#include <QWidget>

namespace kolvo {

namespace {

const char* const kPortalService = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
const char* const kPortalSettings = "org.freedesktop.portal.Settings";
const char* const kAppearanceNamespace = "org.freedesktop.appearance";
const char* const kColorSchemeKey = "color-scheme";
// A portal that does not answer this quickly is taken as absent.
constexpr int kPortalTimeoutMs = 2000;

// The portal's color-scheme: 0 no preference, 1 prefer dark, 2 prefer light. Settings.Read
// wraps the value in one more variant than the signal does, so unwrap as far as it goes.
std::optional<Appearance::Scheme> schemeFromPortal(QVariant value)
{
    // A Read reply of variant(variant(1)) takes two rounds and gives Dark; a signal's variant(2)
    // takes one and gives Light. Any other number gives nothing, which leaves the choice to the
    // palette.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint v = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (v == 1)
        return Appearance::Scheme::Dark;
    if (v == 2)
        return Appearance::Scheme::Light;
    return std::nullopt;
}

} // namespace

Appearance& Appearance::shared()
{
    static Appearance* instance = new Appearance;
    return *instance;
}

Appearance::Appearance()
{
    // The application must exist before the first shared() call: only then does this object get
    // its parent and see palette events.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        setParent(app);
        app->installEventFilter(this);
    }
    // Set directly, not through refresh(): an announcement here could lead a listener back into
    // shared() while its static is still being initialised.
    m_scheme = evaluate();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // QtDBus delivers signals only to slots named in a string; a QDBusVariant argument
        // does not match there, so the slot takes the whole message.
        bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                    QString::fromLatin1(kPortalSettings), QStringLiteral("SettingChanged"), this,
                    SLOT(portalSettingChanged(QDBusMessage)));
        // Asked after subscribing, so a change made between the two steps still arrives as a
        // signal.
        askPortal();
    }
}

void Appearance::askPortal()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
    call << QString::fromLatin1(kAppearanceNamespace) << QString::fromLatin1(kColorSchemeKey);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kPortalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &Appearance::portalAnswered);
}

void Appearance::portalAnswered(QDBusPendingCallWatcher* watcher)
{
    // The watcher is still emitting finished() here, so it must not be deleted on the spot.
    watcher->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    // A timeout or an absent portal lands here, and the scheme already in force stays.
    if (reply.isError())
        return;
    m_portalScheme = schemeFromPortal(QVariant::fromValue(reply.value()));
    refresh();
}

void Appearance::portalSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    // The signal is sent for other settings as well. The size is tested first because the indexing
    // after it relies on three arguments.
    if (args.size() != 3 || args[0].toString() != QLatin1String(kAppearanceNamespace) ||
        args[1].toString() != QLatin1String(kColorSchemeKey))
        return;
    // A change to "no preference" clears the earlier answer, so the palette decides again.
    m_portalScheme = schemeFromPortal(args[2]);
    refresh();
}

Appearance::Scheme Appearance::evaluate() const
{
    // Case and outer spaces don't matter; text other than the two names is ignored.
    const QString forced = qEnvironmentVariable("KOLVO_APPEARANCE").trimmed().toLower();
    if (forced == "dark")
        return Scheme::Dark;
    if (forced == "light")
        return Scheme::Light;
    if (m_portalScheme)
        return *m_portalScheme;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255: a window of #202020 has 32 and counts as dark, #f0f0f0 has 240
    // and counts as light.
    return window.lightness() < 128 ? Scheme::Dark : Scheme::Light;
}

void Appearance::refresh()
{
    const Scheme now = evaluate();
    if (now == m_scheme)
        return;
    // Stored before anyone is told, so listeners that call scheme() get the new value and a nested
    // refresh() stops at the comparison.
    m_scheme = now;
    // Widgets exist only under a QApplication; a plainer application object skips the repaint.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* w : QApplication::allWidgets())
            w->update();
    }
    Q_EMIT changed(now);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kChangedNotification));
}

bool Appearance::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application sees the events of other objects too, hence the test on watched.
    // The event is passed on, not consumed.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    return QObject::eventFilter(watched, event);
}

} // namespace kolvo
