// Named colours, the light and dark appearance, and the view-controller lifecycle, on real
// widgets (offscreen).
#include "platform/Appearance.h"
#include "platform/Log.h"
#include "platform/NamedColor.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QPalette>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "support/Spin.h"

#include <gtest/gtest.h>

using namespace kolvo;
using kolvo::test::spinUntil;

namespace {

// Drives colour lookup, the dark-mode decision and view callbacks through real Qt objects. A
// colour comes from a JSON catalogue, with the light or dark half chosen by Appearance, which
// weighs the KOLVO_APPEARANCE override first, then a desktop portal's answer, then the application
// palette. A change is announced through NotificationCenter, so the tests count posts as well as
// reading the state. The catalogue, the environment, the palette and Appearance are shared by the
// process, so tests restore what they alter and refresh before relying on it.
class AppearanceAndColours : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qunsetenv("KOLVO_APPEARANCE");
    }
    // Detaches the catalogue from the temporary folder, which disappears with the fixture.
    // Clearing the variable does not update Appearance by itself, so the tests that read it begin
    // with refresh().
    void TearDown() override
    {
        NamedColor::useCatalogue({});
        qunsetenv("KOLVO_APPEARANCE");
    }

    // Writes the text to one reused file name and loads it. The file is closed first so that the
    // catalogue reads the full content.
    void use(const QByteArray& json)
    {
        const QString path = m_dir.filePath("NamedColors.json");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
        f.close();
        NamedColor::useCatalogue(path);
    }

    QTemporaryDir m_dir;
};

// Counts only the posts that arrive before action returns, so an action whose effect comes through
// the event loop has to process events itself. The observer writes to the local counter, so the
// token is declared after it and goes first.
int countPosts(const std::function<void()>& action)
{
    int posts = 0;
    auto token =
        NotificationCenter::defaultCenter().observe("appAppearanceChanged", [&](const Notification&) { ++posts; });
    action();
    return posts;
}

} // namespace

TEST_F(AppearanceAndColours, LightAndDarkValuesAndMissingNames)
{
    use(R"({"PrimaryText": {"light": "#10203040", "dark": "#F0E0D0FF"},
            "HalfDefined": {"light": "#000000FF"},
            "Broken": {"light": "red", "dark": "#FFFFFF"}})");
    // Alpha comes last in the catalogue, so #10203040 is red 0x10, green 0x20, blue 0x30 and alpha
    // 0x40. Qt's own eight-digit form puts alpha first and would give a different colour.
    EXPECT_EQ(NamedColor::named("PrimaryText", false), QColor(0x10, 0x20, 0x30, 0x40));
    EXPECT_EQ(NamedColor::named("PrimaryText", true), QColor(0xf0, 0xe0, 0xd0, 0xff));
    EXPECT_EQ(NamedColor::named("HalfDefined", false), QColor(0, 0, 0));
    EXPECT_EQ(NamedColor::named("HalfDefined", true), std::nullopt);
    // Neither half of Broken is usable: red is a colour name, not hex digits, and #FFFFFF lacks
    // the two alpha digits.
    EXPECT_EQ(NamedColor::named("Broken", false), std::nullopt);
    EXPECT_EQ(NamedColor::named("Broken", true), std::nullopt);
    EXPECT_EQ(NamedColor::named("MenuBackground", false), std::nullopt);
    // Names are exact.
    EXPECT_EQ(NamedColor::named("primarytext", false), std::nullopt);
}

TEST_F(AppearanceAndColours, UnreadableCatalogueIsEmptyAndSaysSo)
{
    QStringList lines;
    const LogSink previous = setLogSink([&](const QString& l) { lines << l; });
    use("{ not json");
    EXPECT_EQ(NamedColor::named("PrimaryText", false), std::nullopt);
    NamedColor::useCatalogue(m_dir.filePath("absent.json"));
    EXPECT_EQ(NamedColor::named("PrimaryText", false), std::nullopt);
    // Restored ahead of the fatal check below, so an early return cannot leave a sink that refers
    // to a dead local list.
    setLogSink(previous);
    // One line per failed load; the lookups that follow add none. The size must be right before
    // the list is indexed.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("not a JSON object"));
    EXPECT_TRUE(lines[1].contains("cannot read"));
}

TEST_F(AppearanceAndColours, EnvironmentOverridesAndAChangePostsOnce)
{
    use(R"({"PrimaryText": {"light": "#000000FF", "dark": "#FFFFFFFF"}})");
    Appearance& appearance = Appearance::shared();
    // The offscreen platform's palette is light.
    appearance.refresh();
    ASSERT_FALSE(appearance.isDarkMode());
    // Without a second argument the lookup follows the current appearance, so the same name turns
    // white after the switch below.
    EXPECT_EQ(NamedColor::named("PrimaryText"), QColor(Qt::black));

    qputenv("KOLVO_APPEARANCE", "dark");
    EXPECT_EQ(countPosts([&] { appearance.refresh(); }), 1);
    EXPECT_TRUE(appearance.isDarkMode());
    EXPECT_EQ(NamedColor::named("PrimaryText"), QColor(Qt::white));
    // Nothing changed: nothing posted.
    EXPECT_EQ(countPosts([&] { appearance.refresh(); }), 0);

    // Upper case shows that the override is matched without regard to case.
    qputenv("KOLVO_APPEARANCE", "LIGHT");
    EXPECT_EQ(countPosts([&] { appearance.refresh(); }), 1);
    EXPECT_FALSE(appearance.isDarkMode());

    // A value that is neither leaves the desktop's own appearance.
    qputenv("KOLVO_APPEARANCE", "sepia");
    // No post is expected because the state was already light and the fallback to the palette is
    // light too.
    EXPECT_EQ(countPosts([&] { appearance.refresh(); }), 0);
    EXPECT_FALSE(appearance.isDarkMode());
}

TEST_F(AppearanceAndColours, ADarkApplicationPaletteSwitchesWithoutAnOverride)
{
    Appearance& appearance = Appearance::shared();
    appearance.refresh();
    ASSERT_FALSE(appearance.isDarkMode());
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    // A window colour of 30 behind text of 230 makes the palette plainly dark.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    // The palette change arrives as an event; no refresh() call.
    EXPECT_EQ(countPosts([&] {
                  QApplication::setPalette(dark);
                  QCoreApplication::processEvents();
              }),
              1);
    EXPECT_TRUE(appearance.isDarkMode());

    // The override wins over the palette.
    qputenv("KOLVO_APPEARANCE", "light");
    appearance.refresh();
    EXPECT_FALSE(appearance.isDarkMode());
    qunsetenv("KOLVO_APPEARANCE");
    appearance.refresh();
    EXPECT_TRUE(appearance.isDarkMode());
    // The palette belongs to the whole application, so the saved one goes back for later tests,
    // and the events are processed so that Appearance notices.
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_FALSE(appearance.isDarkMode());
}

namespace {

// Records the lifecycle callbacks in order, so a test can compare the whole sequence, including
// repeats that should not occur.
class RecordingController : public ViewController {
public:
    QStringList calls;

protected:
    void viewDidLoad() override { calls << "load"; }
    void viewDidAppear() override { calls << "appear"; }
    void viewDidDisappear() override { calls << "disappear"; }
};

} // namespace

TEST(ViewController, LoadsOnceBeforeTheFirstShowAndReportsEveryShowAndHide)
{
    RecordingController c;
    EXPECT_FALSE(c.isViewLoaded());
    c.show();
    c.hide();
    c.show();
    c.hide();
    EXPECT_EQ(c.calls, QStringList({"load", "appear", "disappear", "appear", "disappear"}));

    // Loading by hand must not count as appearing, and a second request must not load again.
    RecordingController early;
    early.loadViewIfNeeded();
    early.loadViewIfNeeded();
    EXPECT_TRUE(early.isViewLoaded());
    EXPECT_EQ(early.calls, QStringList({"load"}));
}

TEST(ViewController, FollowsItsWindowsShowAndHide)
{
    QWidget window;
    auto* c = new RecordingController;
    // The window now owns the controller and deletes it, which is why it is created with new and
    // not freed here.
    c->setParent(&window);
    window.show();
    window.hide();
    EXPECT_EQ(c->calls, QStringList({"load", "appear", "disappear"}));
    // Hidden on its own while the window stays up.
    window.show();
    // Hiding the child directly must be reported as well, not just a hide that comes from its
    // window.
    c->hide();
    EXPECT_EQ(c->calls, QStringList({"load", "appear", "disappear", "appear", "disappear"}));
}

namespace {

// A desktop portal's Settings interface on a private bus of the test's own, so no other test
// process sees it.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;
    int reads = 0;

public Q_SLOTS:
    // Exported on the bus under its own name. Requests for other settings get an empty string in
    // the same nested shape, and they count as reads too.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        ++reads;
        if (nameSpace != "org.freedesktop.appearance" || key != "color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        // Read answers a variant inside a variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};


} // namespace

// Walks the portal path from the first answer through later signals. It relies on Appearance first
// being used here, because the initial state, the single read and the single post are all checked.
TEST(AppearancePortal, ReadsTheColourSchemeAndFollowsItsSignal)
{
    qunsetenv("KOLVO_APPEARANCE");
    QProcess daemon;
    // Without forking, the daemon stays the process that QProcess can kill, and it prints its
    // address on standard output for the test to read.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!daemon.waitForStarted(5000))
        GTEST_SKIP() << "dbus-daemon is not available";
    // Stops the daemon on early returns as well, since a fatal assertion leaves the function at
    // once.
    const auto stopDaemon = qScopeGuard([&] {
        daemon.kill();
        daemon.waitForFinished(5000);
    });
    ASSERT_TRUE(spinUntil([&] { return daemon.canReadLine(); }));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    // Before the first use of the session bus in this process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    QDBusConnection portalBus = QDBusConnection::connectToBus(address, "fake-portal");
    ASSERT_TRUE(portalBus.isConnected());
    FakePortal portal;
    // The object is in place before the service name is claimed, so a client that sees the name
    // can already call it.
    ASSERT_TRUE(portalBus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalBus.registerService("org.freedesktop.portal.Desktop"));

    int posts = 0;
    auto token =
        NotificationCenter::defaultCenter().observe("appAppearanceChanged", [&](const Notification&) { ++posts; });
    // The palette says light; the portal's answer (prefer dark) arrives later and wins.
    Appearance& appearance = Appearance::shared();
    // The answer needs the event loop, which has not run yet, so the palette still decides here;
    // spinUntil then lets the reply in.
    EXPECT_FALSE(appearance.isDarkMode());
    ASSERT_TRUE(spinUntil([&] { return appearance.isDarkMode(); }));
    EXPECT_EQ(portal.reads, 1);
    EXPECT_EQ(posts, 1);

    // The override still wins over the portal.
    qputenv("KOLVO_APPEARANCE", "light");
    appearance.refresh();
    EXPECT_FALSE(appearance.isDarkMode());
    // The override must be gone before the signals are sent, or it would hide their effect.
    qunsetenv("KOLVO_APPEARANCE");
    appearance.refresh();
    EXPECT_TRUE(appearance.isDarkMode());
    posts = 0;

    // "prefer light", then "no preference" (the palette decides: light as well).
    const auto signal = [&](uint value) {
        QDBusMessage m = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                    "org.freedesktop.portal.Settings", "SettingChanged");
        m << QString("org.freedesktop.appearance") << QString("color-scheme")
          << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(portalBus.send(m));
    };
    signal(2);
    ASSERT_TRUE(spinUntil([&] { return !appearance.isDarkMode(); }));
    EXPECT_EQ(posts, 1);
    // Going dark in between is needed to test the last signal: from light, no preference would
    // change nothing and post nothing. The three signals thus give light, dark, light and three
    // posts.
    signal(1);
    ASSERT_TRUE(spinUntil([&] { return appearance.isDarkMode(); }));
    signal(0);
    ASSERT_TRUE(spinUntil([&] { return !appearance.isDarkMode(); }));
    EXPECT_EQ(posts, 3);

    portalBus.unregisterService("org.freedesktop.portal.Desktop");
    QDBusConnection::disconnectFromBus("fake-portal");
}

#include "AppearanceTests.moc"
