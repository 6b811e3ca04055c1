// The popover as it is seen: three servers (one failing) in light and dark appearance under a
// light toolkit palette, each label's text against what is painted behind it, and screenshots
// for review.
#include "UnreachableServer.h"
#include "dashboard/DashboardViewController.h"
#include "dashboard/MaskView.h"
#include "menu/AppDelegate.h"
#include "menu/DashboardTableCellView.h"
#include "menu/KolvoMenuViewController.h"
#include "menu/RemoteManager.h"
#include "model/Remote.h"
#include "platform/Appearance.h"
#include "platform/Application.h"
#include "platform/DataFolders.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace kolvo;

namespace {

double luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast ratio of two opaque colours (WCAG 2): 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the rectangle have: what the label's text stands on.
QColor backgroundIn(const QImage& image, const QRect& rect)
{
    std::map<QRgb, int> counts;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb most = 0;
    int mostCount = -1;
    for (const auto& [rgb, count] : counts)
        if (count > mostCount) {
            most = rgb;
            mostCount = count;
        }
    return QColor::fromRgb(most);
}

QByteArray statusFrame(const QString& version)
{
    return QStringLiteral(R"({"Platform":"debian","PlatformVersion":"%1","Uptime":%2})")
        .arg(version)
        .arg(QDateTime::currentSecsSinceEpoch() - 5 * 86400)
        .toUtf8();
}

QByteArray dashboardFrame(int n)
{
    return QStringLiteral(
               R"({"cpu":{"User":%1,"System":12,"Idle":50},)"
               R"("memory":{"MemTotal":8000,"MemUsed":5200,"MemCached":900},)"
               R"("disks":[{"Path":"/","Fstype":"ext4","Used":12000000000,"Total":40000000000},)"
               R"({"Path":"/srv/backups","Fstype":"xfs","Used":700000000000,"Total":1000000000000}],)"
               R"("interfaces":[{"Name":"enp3s0","Address":"192.168.10.24","BytesSent":%2,"BytesRecv":%3}]})")
        .arg(20 + n)
        .arg(1000000 + 250000 * n)
        .arg(4000000 + 1200000 * n)
        .toUtf8();
}

class PopoverLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KOLVO_TUNNEL_SCOPE", test::TestHome::path().toUtf8());
        QDir(DataFolders::servers()).removeRecursively();
        UserDefaults::store()->clear();
        RemoteManager::shared().documents();
        Application::setActivationPolicy(Application::ActivationPolicy::accessory);
        // A light toolkit palette whatever the desktop says, as GNOME leaves it.
        m_palette = QApplication::palette();
        QApplication::setPalette(QPalette(QColor(0xEE, 0xEE, 0xEE), QColor(0xF6, 0xF6, 0xF6)));
    }
    void TearDown() override
    {
        qunsetenv("KOLVO_APPEARANCE");
        QApplication::setPalette(m_palette);
        Appearance::shared().refresh();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QPalette m_palette;
};

DashboardViewController* dashboardOf(KolvoMenuViewController* menu, int row)
{
    DashboardTableCellView* cell = menu->dashboardCell(row);
    return cell ? cell->dashboardVC() : nullptr;
}

} // namespace

TEST_F(PopoverLook, EveryLabelIsLegibleInLightAndDarkAndTheScreenshotsShowEachServerByName)
{
    for (const char* name : {"web", "db", "backup-vault"})
        test::writeUnreachableServer(name, name); // masked until the test plays frames
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching(); // no tray here: the window shows at once
    KolvoMenuViewController* menu = delegate.kolvoMenuViewController();
    QWidget* window = delegate.popover().window();
    ASSERT_TRUE(delegate.popover().isShown());
    for (const char* appearance : {"light", "dark"}) {
        qputenv("KOLVO_APPEARANCE", appearance);
        Appearance::shared().refresh();
        // A change of appearance reloads the rows and asks for the tunnels again.
        // The failing tunnels mask every row; two servers then come up and play their frames.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int row = 0; row < 3; ++row)
                    if (!dashboardOf(menu, row) || dashboardOf(menu, row)->maskViewMessage->isHidden())
                        return false;
                return true;
            },
            10000));
        for (int row : {0, 1}) {
            DashboardViewController* d = dashboardOf(menu, row);
            d->hideMask();
            d->handleStatusEvent(SocketEvent{SocketEvent::Text{QString::fromUtf8(statusFrame(row ? "12.4" : "11.9"))}});
            for (int n = 0; n < 2; ++n)
                d->handleDashboardEvent(SocketEvent{SocketEvent::Text{QString::fromUtf8(dashboardFrame(n + row))}});
        }
        QApplication::processEvents();
        QTest::qWait(100);
        EXPECT_EQ(delegate.popover().isDarkAppearance(), QByteArray(appearance) == "dark");
        const QImage shot = window->grab().toImage();
        const QString folder = QStringLiteral(KOLVO_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + "/popover-three-servers-" + appearance + ".png"));

        const QList<MaskView*> masks = window->findChildren<MaskView*>();
        int probed = 0;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty() || label->visibleRegion().isEmpty())
                continue;
            const QRect rect(label->mapTo(window, QPoint(0, 0)), label->size());
            // A label under a shown mask is meant to fade; the mask's own message is not.
            const bool masked = std::any_of(masks.begin(), masks.end(), [&](MaskView* mask) {
                return mask->isVisible() && !mask->isAncestorOf(label) &&
                       QRect(mask->mapTo(window, QPoint(0, 0)), mask->size()).intersects(rect);
            });
            if (masked)
                continue;
            const QColor text = label->palette().color(label->foregroundRole());
            const QColor behind = backgroundIn(shot, rect);
            EXPECT_GE(contrast(text, behind), 4.5)
                << appearance << ": " << label->objectName().toStdString() << " \"" << label->text().toStdString()
                << "\" " << text.name().toStdString() << " on " << behind.name().toStdString();
            ++probed;
        }
        EXPECT_GE(probed, 20) << appearance;

        // The failing server is named above its mask, the others on their title lines.
        const QStringList names = {"backup-vault", "db", "web"}; // the folder's order
        for (int row = 0; row < 3; ++row)
            EXPECT_TRUE(dashboardOf(menu, row)->serverNameLabel->text().startsWith(names[row])) << row;
        EXPECT_TRUE(dashboardOf(menu, 2)->maskViewMessage->isVisible());
        EXPECT_TRUE(dashboardOf(menu, 0)->maskView->isHidden());
    }
    menu->quitApplication();
}
