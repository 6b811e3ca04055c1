// The dashboard's panels and the popover's base views, drawn on real widgets (offscreen) and
// checked by their pixels.
#include "dashboard/AdapterView.h"
#include "dashboard/CPUViewController.h"
#include "dashboard/ColorSwatchView.h"
#include "dashboard/DiskBar.h"
#include "dashboard/DisksView.h"
#include "dashboard/DisksViewController.h"
#include "dashboard/ElidedLabel.h"
#include "dashboard/KolvoColor.h"
#include "dashboard/KolvoMenuBaseBackgroundView.h"
#include "dashboard/KolvoMenuBaseView.h"
#include "dashboard/LoadView.h"
#include "dashboard/MaskView.h"
#include "dashboard/MemoryViewController.h"
#include "dashboard/NetworkingViewController.h"
#include "dashboard/RadialView.h"
#include "dashboard/ToolbarView.h"
#include "extensions/Formatting.h"
#include "extensions/LayoutMode.h"
#include "extensions/ViewExtensions.h"
#include "platform/Appearance.h"
#include "platform/NamedColor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kolvo;

// Readable failure messages.
static std::ostream& operator<<(std::ostream& os, const QString& s)
{
    return os << s.toStdString();
}

namespace {

const QColor kOrange = CPUViewController::kFirstColor;
const QColor kBlue = CPUViewController::kSecondColor;
const QColor kGrey = CPUViewController::kThirdColor;
const QColor kHostColour(255, 0, 255);

::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 6)
{
    // The largest difference of a single channel decides, not the sum: with the default tolerance,
    // colours 6 apart in red, green and blue still match, while 7 in one channel alone does not.
    // Alpha is not compared.
    const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name() << " is not " << expected.name();
}

// A parent of a colour no panel uses, so "nothing drawn" is visible.
class Host : public QWidget {
public:
    explicit Host(QSize size)
    {
        resize(size);
        setBackgroundColour(this, kHostColour);
    }
    // grab() renders the widget and its children into a pixmap even when no window is shown, so
    // most of the tests can check pixels without calling show().
    QImage image() { return grab().toImage(); }
};

// The variable is set before the refresh, so that the shared appearance has the new mode to pick
// up. Views built earlier in a test are expected to follow from this call alone.
void useAppearance(const char* mode)
{
    qputenv("KOLVO_APPEARANCE", mode);
    Appearance::shared().refresh();
}

class Panels : public ::testing::Test {
protected:
    void SetUp() override { useAppearance("light"); }
    void TearDown() override
    {
        // Takes back a catalogue that a test put in place, so the next test looks its colours up
        // in the program's own again. The appearance needs no reset here, because SetUp() sets it
        // before each test.
        NamedColor::useCatalogue({});
        qunsetenv("KOLVO_APPEARANCE");
    }
};

// The ring of a 140 x 140 chart: centre (70, 70), radius 60, stroke 55..65. Angles clockwise
// from 12 o'clock, in degrees.
constexpr int kRingSize = 140;
// Sine goes to x and negative cosine to y, since y grows downwards and the angle starts at the
// top: 0 degrees gives (70, 10), 90 gives (130, 70) and 180 gives (70, 130). The points lie in the
// middle of the stroke, 5 pixels from either edge.
QPoint onRing(double degrees)
{
    const double a = degrees * M_PI / 180;
    return QPoint(int(std::lround(70 + 60 * std::sin(a))), int(std::lround(70 - 60 * std::cos(a))));
}

// The ring is a child of the host and is deleted with it; host has to be declared first because
// the view's initialiser uses it. Each call of at() renders afresh, so it sees changes made since
// the last one.
struct Chart {
    Host host{{kRingSize, kRingSize}};
    RadialView* view = new RadialView(&host);
    Chart() { view->setGeometry(0, 0, kRingSize, kRingSize); }
    QColor at(double degrees) { return host.image().pixelColor(onRing(degrees)); }
};

// Joins the shares in drawing order with four decimals, so one string comparison checks their
// number, order and value, and rounding noise in the last digits of a double does not matter.
QString readingOf(const RadialView* view)
{
    QStringList parts;
    for (const RadialViewComponents& c : view->viewComponents)
        parts << QString::number(c.value, 'f', 4);
    return parts.join(' ');
}

} // namespace

TEST_F(Panels, TheProgramsColoursAreItsResource)
{
    EXPECT_EQ(NamedColor::named("PrimaryText", false), QColor(0x1c, 0x1c, 0x1e));
    EXPECT_EQ(NamedColor::named("PrimaryText", true), QColor(0xf2, 0xf2, 0xf7));
    for (const char* name : {"MenuBackground", "DefaultBackground", "ToolbarDivider", "PrimaryText", "BlackOrWhite"}) {
        EXPECT_TRUE(NamedColor::named(name, false)) << name;
        EXPECT_TRUE(NamedColor::named(name, true)) << name;
    }
}

TEST_F(Panels, RingArcsRunClockwiseFromTwelveInOrder)
{
    Chart chart;
    // A fresh chart draws no ring and leaves the number empty.
    for (double a : {0.0, 90.0, 180.0, 270.0})
        EXPECT_TRUE(near(chart.at(a), kHostColour)) << a;
    EXPECT_EQ(chart.view->percentLabel()->text(), "");

    chart.view->viewComponents = {{30, kOrange}, {20, kBlue}, {50, kGrey}};
    chart.view->percentAmount = 42.7;
    // Only schedules a repaint. The grabs below do the painting, so the samples and the number are
    // read after the new values were drawn.
    chart.view->update();
    // 30 % ends at 108 degrees (the 3:36 position), 20 % more at 180 (6 o'clock), 50 % back
    // at 12.
    const struct {
        double degrees;
        QColor colour;
    } samples[] = {{5, kOrange}, {54, kOrange}, {100, kOrange}, {116, kBlue}, {144, kBlue},
                   {174, kBlue}, {186, kGrey},  {270, kGrey},   {354, kGrey}};
    for (const auto& s : samples)
        EXPECT_TRUE(near(chart.at(s.degrees), s.colour)) << s.degrees;
    // Inside and outside the stroke: nothing.
    EXPECT_TRUE(near(chart.host.image().pixelColor(70, 70 - 48), kHostColour));
    // This point is 68 from the centre, beyond the outer edge at 65; the one before is 48 from it,
    // within the inner edge at 55.
    EXPECT_TRUE(near(chart.host.image().pixelColor(70, 2), kHostColour));
    EXPECT_EQ(chart.view->percentLabel()->text(), "42%");
}

TEST_F(Panels, RingArcsEndExactlyWhereTheirShareEnds)
{
    Chart chart;
    chart.view->viewComponents = {{25, kOrange}};
    chart.view->update();
    // 25 % ends at 90 degrees, and these samples stay 3 degrees inside both ends. Their
    // counterparts at 93 and 357 lie 3 degrees outside, close enough to be coloured if the arc had
    // square caps.
    for (double a : {3.0, 45.0, 87.0})
        EXPECT_TRUE(near(chart.at(a), kOrange)) << a;
    // A square cap would reach 4.8 degrees past each end at this radius.
    for (double a : {93.0, 120.0, 267.0, 357.0})
        EXPECT_TRUE(near(chart.at(a), kHostColour)) << a;
}

TEST_F(Panels, PercentTextIsTheWholePart)
{
    // The fraction is cut towards zero, not rounded: 49.99 gives 49 and -3.7 gives -3. A result of
    // zero has no minus sign, and a value that is not finite counts as zero. 1e20 is beyond a
    // 64-bit integer, so the text cannot be made through one.
    const struct {
        double amount;
        const char* text;
    } rows[] = {
        {42.7, "42%"},
        {49.99, "49%"},
        {0, "0%"},
        {100, "100%"},
        {-0.5, "0%"},
        {-3.7, "-3%"},
        {std::numeric_limits<double>::quiet_NaN(), "0%"},
        {std::numeric_limits<double>::infinity(), "0%"},
        {-std::numeric_limits<double>::infinity(), "0%"},
        {1e20, "100000000000000000000%"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RadialView::percentText(row.amount), row.text) << row.amount;
}

TEST_F(Panels, CpuReadings)
{
    // The third share is what remains of 100 after the first two, not the reading's own third
    // value: the second row reports 99.95, yet 100 - 0.1 - 0.1 gives 99.8. The number in the
    // middle is the sum of the first two, 12.5 + 3.2 = 15.7, shown as 15.
    const struct {
        std::optional<CPUDataModel> reading;
        const char* components;
        const char* middle;
    } rows[] = {
        {CPUDataModel{12.5, 3.2, 84.3}, "12.5000 3.2000 84.3000", "15%"},
        // The floor: each share at least 0.1, so even an idle server shows its ring.
        {CPUDataModel{0, 0.05, 99.95}, "0.1000 0.1000 99.8000", "0%"},
        {std::nullopt, "0.1000 0.1000 99.8000", "0%"},
        {CPUDataModel{-20, -1, 0}, "0.1000 0.1000 99.8000", "0%"},
    };
    for (const auto& row : rows) {
        CPUViewController cpu;
        cpu.resize(kRingSize, kRingSize);
        cpu.cpuDataModel = row.reading;
        cpu.updateRing();
        // Paints the panel once without showing it; the shares and the number are read after that.
        cpu.grab();
        EXPECT_EQ(readingOf(cpu.radialView()), row.components);
        EXPECT_EQ(cpu.radialView()->percentLabel()->text(), row.middle);
    }
}

TEST_F(Panels, CpuAtFullLoadIsAWholeRingWithoutANegativeRemainder)
{
    // The number is not limited as the ring is: 150 + 30 shows 180%, while the arc stops at one
    // turn. The 30 % drawn over it end at 108 degrees, which is why 100 is still blue and 150
    // orange.
    const struct {
        CPUDataModel reading;
        const char* middle;
        std::vector<std::pair<double, QColor>> samples;
    } rows[] = {
        // 100 + 0.1: the remainder is -0.1 and is not drawn.
        {{100, 0, 0}, "100%", {{10, kOrange}, {90, kOrange}, {180, kOrange}, {270, kOrange}, {350, kOrange}}},
        // A reading above 100 is a whole ring, never a second turn; system time is drawn
        // over it from 12 o'clock.
        {{150, 30, 0}, "180%", {{50, kBlue}, {100, kBlue}, {150, kOrange}, {270, kOrange}, {350, kOrange}}},
    };
    for (const auto& row : rows) {
        Host host({kRingSize, kRingSize});
        auto* cpu = new CPUViewController(&host);
        cpu->setGeometry(0, 0, kRingSize, kRingSize);
        cpu->cpuDataModel = row.reading;
        cpu->updateRing();
        const QImage image = host.image();
        for (const auto& [degrees, colour] : row.samples)
            EXPECT_TRUE(near(image.pixelColor(onRing(degrees)), colour)) << row.middle << " at " << degrees;
        // Goes round the whole ring in steps of 4 degrees, so that a stray grey arc between the
        // samples above is found too. The wider tolerance also rejects colours merely close to
        // grey.
        for (int a = 2; a < 360; a += 4)
            EXPECT_FALSE(near(image.pixelColor(onRing(a)), kGrey, 20)) << "grey at " << a;
        EXPECT_EQ(cpu->radialView()->percentLabel()->text(), row.middle);
    }
}

TEST_F(Panels, MemoryShares)
{
    // The third value is the total, the fourth the used part and the sixth the cache: 2000 of 8000
    // is 25 %, 3000 is 37.5 %, and the rest 37.5 %. For the number, 1999.9 gives 24.99875, which
    // rounds to 25.00 and shows 25; 1999.5 gives 24.99375, which rounds to 24.99 and shows 24. The
    // arcs keep the unrounded shares.
    const struct {
        MemoryInfo reading;
        const char* components;
        const char* middle;
    } rows[] = {
        {{0, 0, 8000, 2000, 0, 3000, 0}, "25.0000 37.5000 37.5000", "25%"},
        // Rounded to two places before the whole part is taken.
        {{0, 0, 8000, 1999.97, 0, 0, 0}, "24.9996 0.0000 75.0004", "25%"},
        {{0, 0, 8000, 1999.9, 0, 0, 0}, "24.9988 0.0000 75.0012", "25%"},
        {{0, 0, 8000, 1999.5, 0, 0, 0}, "24.9938 0.0000 75.0062", "24%"},
    };
    for (const auto& row : rows) {
        MemoryViewController memory;
        memory.resize(kRingSize, kRingSize);
        memory.memoryInfo = row.reading;
        memory.updateRing();
        memory.grab();
        EXPECT_EQ(readingOf(memory.radialView()), row.components);
        EXPECT_EQ(memory.radialView()->percentLabel()->text(), row.middle);
    }

    Host host({kRingSize, kRingSize});
    auto* memory = new MemoryViewController(&host);
    memory->setGeometry(0, 0, kRingSize, kRingSize);
    memory->memoryInfo = MemoryInfo{0, 0, 8000, 2000, 0, 3000, 0};
    memory->updateRing();
    const QImage image = host.image();
    // Used to 90 degrees, cache to 225, the rest grey.
    EXPECT_TRUE(near(image.pixelColor(onRing(45)), kOrange));
    EXPECT_TRUE(near(image.pixelColor(onRing(135)), kBlue));
    EXPECT_TRUE(near(image.pixelColor(onRing(300)), kGrey));
}

TEST_F(Panels, MemoryWithoutATotalShowsZeroAndNoArc)
{
    Host host({kRingSize, kRingSize});
    auto* memory = new MemoryViewController(&host);
    memory->setGeometry(0, 0, kRingSize, kRingSize);
    // No reading yet: an update changes nothing.
    memory->updateRing();
    // The model is still unset here, which differs from a reading full of zeros: no shares are put
    // into the ring at all.
    EXPECT_TRUE(memory->radialView()->viewComponents.empty());

    for (const MemoryInfo& reading :
         {MemoryInfo{0, 0, 0, 0, 0, 0, 0}, MemoryInfo{0, 0, 0, 500, 0, 200, 0}, MemoryInfo{0, 0, -8, 500, 0, 200, 0}}) {
        memory->memoryInfo = reading;
        memory->updateRing();
        const QImage image = host.image();
        // Dividing by a total of zero would give infinity for 500 and NaN for 0. A negative total
        // is treated like none, so -8 must not lead to negative shares.
        for (const RadialViewComponents& c : memory->radialView()->viewComponents)
            EXPECT_TRUE(std::isfinite(c.value));
        for (int a = 0; a < 360; a += 15)
            EXPECT_TRUE(near(image.pixelColor(onRing(a)), kHostColour)) << a;
        EXPECT_EQ(memory->radialView()->percentLabel()->text(), "0%");
    }
}

TEST_F(Panels, DiskRowsShowUsageAndTheirRoundedShare)
{
    const qint64 gib = qint64(1) << 30;
    const struct {
        qint64 used, total;
        int bar;
    } rows[] = {
        {5 * gib, 20 * gib, 25},
        {1, 8, 12},    // 12.5: halves go to the even neighbour
        {27, 200, 14}, // 13.5
        {3, 8, 38},    // 37.5
        {0, 0, 0},     // no total: 0, never NaN
        {5, 0, 0},     // nor infinity
        {-5, 0, 0},
        {30, 20, 100}, // kept within the bar's range
        {-5, 100, 0},
        {std::numeric_limits<qint64>::max(), 1, 100},
    };
    for (const auto& row : rows) {
        DisksView disk;
        disk.configure({"/", "ext4", row.used, row.total});
        EXPECT_EQ(disk.diskBar()->value(), row.bar) << row.used << "/" << row.total;
        // The unit is written once, after the total, so the used amount is formatted without it: 5
        // GiB of 20 GiB reads "5/20 GB".
        EXPECT_EQ(disk.diskUsageLabel()->text(), byteCountWithoutUnit(row.used) + "/" + byteCount(row.total));
    }
    DisksView disk;
    disk.configure({"/var/lib", "xfs", 5 * gib, 20 * gib});
    EXPECT_EQ(disk.diskNameLabel()->text(), "/var/lib");
    EXPECT_EQ(disk.diskUsageLabel()->text(), "5/20 GB");
    ASSERT_TRUE(disk.dataModel);
    EXPECT_EQ(disk.dataModel->filesystem, "xfs");
}

TEST_F(Panels, DiskBarFillsItsShare)
{
    Host host({200, 10});
    auto* bar = new DiskBar(&host);
    bar->setGeometry(0, 2, 200, 6);
    // 25 % of 200 pixels end at x = 50, so 45 must be filled and 55 must not. The samples are
    // taken at y = 5, within the bar's rows 2 to 7.
    bar->setValue(25);
    QImage image = host.image();
    EXPECT_TRUE(near(image.pixelColor(20, 5), DiskBar::kBarColor));
    EXPECT_TRUE(near(image.pixelColor(45, 5), DiskBar::kBarColor));
    // The tolerance is wide because the check is negated: the unfilled part has to differ clearly
    // from the bar's colour, not just by a shade.
    EXPECT_FALSE(near(image.pixelColor(55, 5), DiskBar::kBarColor, 40));
    EXPECT_FALSE(near(image.pixelColor(150, 5), DiskBar::kBarColor, 40));
    bar->setValue(0);
    image = host.image();
    EXPECT_FALSE(near(image.pixelColor(3, 5), DiskBar::kBarColor, 40));
}

TEST_F(Panels, DiskRowsStackUpFromTheBottomAndAreReused)
{
    DisksViewController disks;
    disks.resize(300, 200);
    // Qt holds back the resize event of a hidden widget until it is shown. The panel must be
    // visible for the later resize to move the rows at once.
    disks.show();
    // Before the first list nothing changes, also not on an appearance change.
    disks.updateDisks();
    EXPECT_TRUE(disks.rows().isEmpty());

    disks.diskViews =
        std::vector<DiskViewDataModel>{{"/", "ext4", 1, 2}, {"/home", "ext4", 1, 4}, {"/srv", "xfs", 3, 4}};
    disks.updateDisks();
    ASSERT_EQ(disks.rows().size(), 3);
    // Row 0 sits at the bottom and later ones above it: in a panel 200 high, with rows of 40,
    // their tops are at 160, 120 and 80.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(disks.rows()[i]->geometry(), QRect(0, 200 - 40 * (i + 1), 300, 40)) << i;
    EXPECT_EQ(disks.rows()[2]->diskNameLabel()->text(), "/srv");

    // The next second's list of the same length refills the same rows.
    const QList<DisksView*> before = disks.rows();
    // Turns null when the row is deleted. It is checked right after the shorter list without
    // running the event loop, so the surplus rows have to be gone when updateDisks() returns.
    QPointer<DisksView> third = before[2];
    disks.diskViews =
        std::vector<DiskViewDataModel>{{"/", "ext4", 2, 2}, {"/home", "ext4", 2, 4}, {"/data", "xfs", 1, 4}};
    disks.updateDisks();
    EXPECT_EQ(disks.rows(), before);
    EXPECT_EQ(disks.rows()[2]->diskNameLabel()->text(), "/data");
    EXPECT_EQ(disks.rows()[0]->diskBar()->value(), 100);

    // A shorter list keeps the bottom row and drops the others.
    disks.diskViews = std::vector<DiskViewDataModel>{{"/", "ext4", 1, 2}};
    disks.updateDisks();
    ASSERT_EQ(disks.rows().size(), 1);
    EXPECT_EQ(disks.rows()[0], before[0]);
    EXPECT_TRUE(third.isNull());
    EXPECT_EQ(disks.rows()[0]->geometry(), QRect(0, 160, 300, 40));
    // Counts the child widgets as well as the list, so a row taken off the list but left alive in
    // the panel would be noticed.
    EXPECT_EQ(disks.findChildren<DisksView*>().size(), 1);

    // Rows follow the panel's size.
    disks.resize(250, 100);
    EXPECT_EQ(disks.rows()[0]->geometry(), QRect(0, 60, 250, 40));

    // An absent list leaves the rows; an empty one removes them.
    disks.diskViews.reset();
    disks.updateDisks();
    EXPECT_EQ(disks.rows().size(), 1);
    disks.diskViews = std::vector<DiskViewDataModel>{};
    disks.updateDisks();
    EXPECT_TRUE(disks.rows().isEmpty());
    EXPECT_TRUE(disks.findChildren<DisksView*>().isEmpty());

    // A server that reports thousands of disks costs a bounded number of rows.
    disks.diskViews = std::vector<DiskViewDataModel>(5000, DiskViewDataModel{"/x", "tmpfs", 1, 2});
    disks.updateDisks();
    EXPECT_EQ(disks.rows().size(), DisksViewController::kMaxRows);
    EXPECT_EQ(disks.findChildren<DisksView*>().size(), DisksViewController::kMaxRows);
}

TEST_F(Panels, NetworkPanelShowsTheRecordOnALaterTurn)
{
    NetworkingViewController network;
    // The labels are read through the adapter view, so the view is loaded before it is asked for.
    // The name shown before any record serves to prove that the update does not act at once.
    network.loadViewIfNeeded();
    AdapterView* view = network.adapterView();
    ASSERT_TRUE(view);
    const QString nameBefore = view->adapterNameLabel()->text();

    // The fourth value is what was sent and the sixth what was received. The third and fifth are
    // set to 1000 and 500, so a label that took the wrong field would show another text.
    network.updateAdapter(AdapterViewModel{"eth0", "10.0.0.5", 1000, 2048, 500, 0});
    // Not in this turn of the main loop.
    EXPECT_EQ(view->adapterNameLabel()->text(), nameBefore);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->adapterNameLabel()->text(), "eth0");
    EXPECT_EQ(view->adapterIPAddressLabel()->text(), "10.0.0.5");
    EXPECT_EQ(view->sentTXLabel()->text(), byteCount(2048));
    EXPECT_EQ(view->sentTXLabel()->text(), "2 KB");
    EXPECT_EQ(view->receivedTXLabel()->text(), byteCount(0));

    // No record: the labels stay.
    network.updateAdapter(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->adapterNameLabel()->text(), "eth0");

    // Two in one turn: applied in order, the second stays.
    network.updateAdapter(AdapterViewModel{"wlan0", "10.0.0.6", 0, 1, 0, 1});
    // The negative amount has to come out just as byteCount() formats it, and 3 * 1024 * 1024
    // bytes read as 3 MB. Both records are queued before the loop runs, so neither has replaced
    // the other in the queue.
    network.updateAdapter(AdapterViewModel{"eth1", "10.0.0.7", 0, -1536, 0, 3 * 1024 * 1024});
    QCoreApplication::processEvents();
    EXPECT_EQ(view->adapterNameLabel()->text(), "eth1");
    EXPECT_EQ(view->sentTXLabel()->text(), byteCount(-1536));
    EXPECT_EQ(view->receivedTXLabel()->text(), "3 MB");
}

TEST_F(Panels, NetworkUpdateAfterThePanelIsGoneIsDropped)
{
    auto* network = new NetworkingViewController;
    network->loadViewIfNeeded();
    network->updateAdapter(AdapterViewModel{"eth0", "10.0.0.5", 0, 0, 0, 0});
    delete network;
    QCoreApplication::processEvents();
    // There is no value to compare. The update was still waiting when the panel was deleted, and
    // getting here means that running the event loop did not touch the deleted object.
    SUCCEED();
}

TEST_F(Panels, ServerTextIsShownLiterally)
{
    const QString markup = "<b>eth0</b><img src=x>";
    NetworkingViewController network;
    network.loadViewIfNeeded();
    network.updateAdapter(AdapterViewModel{markup, "<i>10.0.0.5</i>", 0, 0, 0, 0});
    QCoreApplication::processEvents();
    DisksView disk;
    disk.configure({"<b>/mnt</b>", "ext4", 1, 2});
    RadialView ring;

    QList<QLabel*> labels = network.findChildren<QLabel*>();
    labels += disk.findChildren<QLabel*>();
    labels += ring.findChildren<QLabel*>();
    // Guards the loop below, which would pass without checking anything if the search for labels
    // came back empty.
    ASSERT_GE(labels.size(), 10);
    for (QLabel* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();

    // Drawn as the literal text: as wide as a plain label of it, wider than the markup's
    // rendering.
    QLabel* name = network.adapterView()->adapterNameLabel();
    EXPECT_EQ(name->text(), markup);
    // Two references for the width, one plain and one rendered as markup. They take over the font
    // of the label under test, since widths are comparable only in the same font.
    QLabel plain(markup), rich(markup);
    plain.setFont(name->font());
    rich.setFont(name->font());
    plain.setTextFormat(Qt::PlainText);
    rich.setTextFormat(Qt::RichText);
    EXPECT_EQ(name->sizeHint().width(), plain.sizeHint().width());
    EXPECT_GT(name->sizeHint().width(), rich.sizeHint().width());
    EXPECT_EQ(disk.diskNameLabel()->text(), "<b>/mnt</b>");
    // The tool tip too: escaped, so the markup is shown as text.
    EXPECT_TRUE(disk.diskNameLabel()->toolTip().contains("&lt;b&gt;/mnt&lt;/b&gt;"));
    EXPECT_FALSE(disk.diskNameLabel()->toolTip().contains("<b>"));
}

TEST_F(Panels, MaskShowsTheContentAtTenPercent)
{
    // Content and mask are siblings of the same size. The mask is created second and so lies on
    // top, and the pixel in the middle shows the two mixed.
    const auto maskedPixel = [] {
        Host host({40, 40});
        auto* content = new QWidget(&host);
        content->setGeometry(0, 0, 40, 40);
        setBackgroundColour(content, QColor(255, 0, 0));
        auto* mask = new MaskView(&host);
        mask->setGeometry(0, 0, 40, 40);
        return host.image().pixelColor(20, 20);
    };
    // What a cover of 90 % gives over pure red: the content adds a tenth of 255 to the red channel
    // and nothing to the others. Over black this is 25.5, rounded to 26, the value expected in the
    // last check.
    const auto blend = [](QColor top) {
        return QColor(int(std::lround(0.9 * top.red() + 0.1 * 255)), int(std::lround(0.9 * top.green())),
                      int(std::lround(0.9 * top.blue())));
    };
    EXPECT_TRUE(near(maskedPixel(), blend(*NamedColor::named("DefaultBackground", false)), 2));
    useAppearance("dark");
    EXPECT_TRUE(near(maskedPixel(), blend(*NamedColor::named("DefaultBackground", true)), 2));
    // Without the colour: black at 90 %.
    NamedColor::useCatalogue(":/no-such-catalogue.json");
    EXPECT_TRUE(near(maskedPixel(), QColor(26, 0, 0), 2));
}

TEST_F(Panels, BaseViewLaysOneBackgroundUnderTheFrame)
{
    QWidget frame;
    frame.resize(200, 100);
    // Created before the base view on purpose of the order: the background has to go beneath a
    // child that was there first, not merely beneath the base view.
    auto* toolbarChild = new QWidget(&frame);
    auto* base = new KolvoMenuBaseView(&frame);
    base->setGeometry(10, 10, 180, 80);
    frame.show();

    KolvoMenuBaseBackgroundView* background = base->backgroundView();
    ASSERT_TRUE(background);
    // Qt keeps children in stacking order, with the first one at the bottom, so being first means
    // being drawn under its siblings.
    EXPECT_EQ(frame.children().constFirst(), background);
    EXPECT_EQ(background->geometry(), frame.rect());
    frame.resize(220, 120);
    EXPECT_EQ(background->geometry(), QRect(0, 0, 220, 120));
    (void)toolbarChild;

    // Moving into the window again reuses the background.
    base->setParent(nullptr);
    base->setParent(&frame);
    base->setGeometry(10, 10, 180, 80);
    // Changing the parent hides a widget in Qt, so it has to be shown again before the pixels are
    // checked.
    base->show();
    EXPECT_EQ(frame.findChildren<KolvoMenuBaseBackgroundView*>().size(), 1);

    for (const char* mode : {"light", "dark"}) {
        useAppearance(mode);
        const bool dark = std::string(mode) == "dark";
        // (3, 3) lies outside the base view, which starts at (10, 10), and shows the background
        // alone; (100, 50) lies inside it and shows the view's own colour.
        const QImage image = frame.grab().toImage();
        EXPECT_TRUE(near(image.pixelColor(3, 3), *NamedColor::named("MenuBackground", dark), 1)) << mode;
        EXPECT_TRUE(near(image.pixelColor(100, 50), *NamedColor::named("DefaultBackground", dark), 1)) << mode;
        EXPECT_EQ(background->color(), *NamedColor::named("MenuBackground", dark));
    }
}

TEST_F(Panels, MissingColoursFallBackAsEachViewSays)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("colours.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"DefaultBackground": {"light": "#FFFFFFFF", "dark": "#000000FF"}})");
    // Closing writes out what is still buffered, so the catalogue is complete on disk before it is
    // read. It defines one colour, and the text and menu background colours looked up below are
    // missing from it.
    f.close();
    NamedColor::useCatalogue(f.fileName());

    // The popover's views and the ring's labels: black.
    Host host({100, 40});
    auto* toolbar = new ToolbarView(&host);
    toolbar->setGeometry(0, 0, 100, 40);
    EXPECT_TRUE(near(host.image().pixelColor(50, 20), Qt::black, 0));
    EXPECT_EQ(KolvoColor::menuBackground(), QColor(Qt::black));

    CPUViewController cpu;
    cpu.loadViewIfNeeded();
    cpu.updateRing();
    cpu.grab();
    EXPECT_EQ(cpu.radialView()->percentLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(cpu.radialView()->describeLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));

    // The panels' appearance recolouring: no colour (the inherited one), not black.
    QPalette inherited = QApplication::palette();
    // A colour that appears nowhere else here, so a label that inherits it can be told apart both
    // from one set to black and from one with the application's default.
    inherited.setColor(QPalette::WindowText, QColor(9, 99, 199));
    QWidget parent;
    parent.setPalette(inherited);
    auto* network = new NetworkingViewController(&parent);
    network->loadViewIfNeeded();
    network->updateAppearance();
    EXPECT_EQ(network->adapterView()->sentTXLabel()->palette().color(QPalette::WindowText), QColor(9, 99, 199));
    auto* memory = new MemoryViewController(&parent);
    memory->loadViewIfNeeded();
    // Unlike the network panel, this one gets no direct call: the change of appearance has to
    // reach it and must again leave the inherited colour in place.
    useAppearance("dark");
    EXPECT_EQ(memory->radialView()->describeLabel()->palette().color(QPalette::WindowText), QColor(9, 99, 199));
}

TEST_F(Panels, PanelsFollowLightAndDark)
{
    CPUViewController cpu;
    cpu.loadViewIfNeeded();
    NetworkingViewController network;
    network.loadViewIfNeeded();
    DisksViewController disks;
    disks.diskViews = std::vector<DiskViewDataModel>{{"/", "ext4", 1, 2}};
    disks.updateDisks();
    Host host({100, 40});
    auto* toolbar = new ToolbarView(&host);
    toolbar->setGeometry(0, 0, 100, 40);

    // SetUp() has chosen light, so each step is a real change. The second switch to dark shows
    // that the views go on following after they have reacted before.
    for (const char* mode : {"dark", "light", "dark"}) {
        useAppearance(mode);
        const bool dark = std::string(mode) == "dark";
        const QColor text = *NamedColor::named("PrimaryText", dark);
        // Recoloured by "appAppearanceChanged".
        EXPECT_EQ(cpu.radialView()->describeLabel()->palette().color(QPalette::WindowText), text) << mode;
        EXPECT_EQ(network.adapterView()->adapterNameLabel()->palette().color(QPalette::WindowText), text) << mode;
        EXPECT_EQ(disks.rows()[0]->diskUsageLabel()->palette().color(QPalette::WindowText), text) << mode;
        // Looked up while painting.
        EXPECT_TRUE(near(host.image().pixelColor(50, 20), *NamedColor::named("MenuBackground", dark), 0)) << mode;
        // The number's colour is checked only after another update and paint, whereas the caption
        // above has to be recoloured by the change of appearance itself.
        cpu.updateRing();
        cpu.grab();
        EXPECT_EQ(cpu.radialView()->percentLabel()->palette().color(QPalette::WindowText), text) << mode;
    }
}

TEST_F(Panels, ShownRingRepaintsOnlyForANewPictureAndFollowsTheAppearance)
{
    // Counts paint events on their way to the ring. Returning false lets them through, so the ring
    // still draws. It is declared before the panel and so outlives the widget it filters.
    struct CountingRing : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    CPUViewController cpu;
    cpu.resize(kRingSize, kRingSize);
    cpu.loadViewIfNeeded();
    cpu.radialView()->installEventFilter(&counter);
    cpu.cpuDataModel = CPUDataModel{20, 10, 70};
    cpu.show();
    // A window that is not yet exposed gets no paint events, and the comparison of counts below
    // would then prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cpu));
    cpu.updateRing();
    // Runs the event loop, so that a repaint that was merely scheduled is carried out and counted
    // before the number is noted.
    QTest::qWait(50);

    // The same reading again paints nothing.
    const int paints = counter.paints;
    cpu.updateRing();
    QTest::qWait(50);
    EXPECT_EQ(counter.paints, paints);

    // Another reading repaints; so does the same one after the appearance changed, and the
    // number takes the new text colour.
    cpu.cpuDataModel = CPUDataModel{40, 10, 50};
    cpu.updateRing();
    QTest::qWait(50);
    EXPECT_GT(counter.paints, paints);
    EXPECT_EQ(cpu.radialView()->percentLabel()->text(), "50%");
    useAppearance("dark");
    // Noted after the switch and before the event loop runs again, so the paint that is required
    // has to come from what follows.
    const int beforeDark = counter.paints;
    cpu.updateRing();
    QTest::qWait(50);
    EXPECT_GT(counter.paints, beforeDark);
    EXPECT_EQ(cpu.radialView()->percentLabel()->palette().color(QPalette::WindowText),
              *NamedColor::named("PrimaryText", true));
}

TEST_F(Panels, LoadViewLightsOneSquarePerTenPercent)
{
    Host host({60, 60});
    auto* load = new LoadView(&host);
    load->setGeometry(0, 0, 60, 60);
    // One square stands for a full ten percent: 35 lights 3 and 9.9 none. NaN and negative values
    // light none, 250 stops at the column's ten, and the four columns without a value stay dark.
    load->loadValues = {35, 100, 9.9, std::numeric_limits<double>::quiet_NaN(), 250, -10};
    const QImage image = host.image();
    // Column i's squares: x from 55 - 6i, four wide; row j from the bottom at y 56 - 6j.
    const auto square = [&](int i, int j) { return image.pixelColor(55 - 6 * i + 2, 56 - 6 * j + 2); };
    // Index 0 is the rightmost column, since the columns run from right to left. The samples are
    // taken 2 pixels into each square, away from its edges.
    const int lit[] = {3, 10, 0, 0, 10, 0, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            EXPECT_EQ(square(i, j), j < lit[i] ? LoadView::kLitColor : LoadView::kDarkColor) << i << "," << j;
    // Ten columns fit 60 points: nothing left of the last, nothing between squares.
    EXPECT_EQ(image.pixelColor(0, 30), kHostColour);
    EXPECT_EQ(image.pixelColor(59, 30), kHostColour);
    // Column 0 covers x 55 to 58 and column 1 x 49 to 52, so 53 lies between them. The tenth
    // column starts at 55 - 54 = 1, which leaves x = 0 free.
    EXPECT_EQ(image.pixelColor(53, 30), kHostColour);
}

TEST_F(Panels, ColorSwatchHasCurvedCorners)
{
    Host host({40, 20});
    auto* swatch = new ColorSwatchView(&host);
    swatch->setGeometry(0, 0, 40, 20);
    swatch->setColor(QColor(0, 128, 0));
    const QImage image = host.image();
    EXPECT_EQ(image.pixelColor(20, 10), QColor(0, 128, 0));
    EXPECT_EQ(image.pixelColor(0, 0), kHostColour);
    EXPECT_EQ(image.pixelColor(39, 19), kHostColour);
    // The middle of the top edge is filled right up to the border, so it is the corners alone that
    // are cut away, not a margin around the swatch.
    EXPECT_EQ(image.pixelColor(20, 0), QColor(0, 128, 0));
}

namespace {

// A dashboard laid out as a popover row would hold it: the title strip, the CPU and memory
// rings, the network panel, and the disks below.
struct SampleDashboard {
    // Held by value, while the widgets below are its descendants and are deleted with it. That is
    // why the struct has raw pointers and no destructor.
    QWidget frame;
    KolvoMenuBaseView* base;
    CPUViewController* cpu;
    MemoryViewController* memory;
    NetworkingViewController* network;
    DisksViewController* disks;
    MaskView* mask;
    QLabel* title;
    QLabel* message;

    SampleDashboard()
    {
        frame.resize(400, 232);
        base = new KolvoMenuBaseView(&frame);
        addSubview(&frame, base, {LayoutMode::insetAll(4)});

        auto* toolbar = new ToolbarView(base);
        addSubview(base, toolbar, {LayoutMode::pinTop(0), LayoutMode::fillX(), LayoutMode::height(28)});
        title = new QLabel(QStringLiteral("web • Ubuntu 22.04 • Up 3 days"), toolbar);
        title->setTextFormat(Qt::PlainText);
        title->setFont(namedFont("Avenir Next", QFont::DemiBold, 12));
        setTextColour(title, KolvoColor::primaryText());
        addSubview(toolbar, title, {LayoutMode::inset(0, 0, 10, 10)});

        cpu = new CPUViewController(base);
        cpu->setGeometry(0, 30, 100, 100);
        memory = new MemoryViewController(base);
        memory->setGeometry(100, 30, 100, 100);
        network = new NetworkingViewController(base);
        network->setGeometry(204, 34, 188, 92);
        disks = new DisksViewController(base);
        addSubview(base, disks, {LayoutMode::pinBottom(0), LayoutMode::fillX(), LayoutMode::height(90)});
        // The views are loaded after the panels have their places and before the readings are set,
        // since the updates that follow fill widgets which loading creates.
        for (ViewController* c : {static_cast<ViewController*>(cpu), static_cast<ViewController*>(memory),
                                  static_cast<ViewController*>(network), static_cast<ViewController*>(disks)})
            c->loadViewIfNeeded();

        // The ring shows 23.4 + 8.1 = 31.5 as 31%. For the memory below, 6200 of 16384 is 37.84 %
        // and shows 37%.
        cpu->cpuDataModel = CPUDataModel{23.4, 8.1, 68.5};
        cpu->updateRing();
        memory->memoryInfo = MemoryInfo{0, 2048, 16384, 6200, 4000, 3900, 10000};
        memory->updateRing();
        network->updateAdapter(AdapterViewModel{"eth0", "203.0.113.24", 0, 148 * 1024, 0, 2621440});
        const qint64 gib = qint64(1) << 30;
        disks->diskViews =
            std::vector<DiskViewDataModel>{{"/", "ext4", 38 * gib, 98 * gib}, {"/home", "ext4", 310 * gib, 450 * gib}};
        disks->updateDisks();
        // The network panel takes its record over on a later turn of the loop, so without this the
        // labels could still be unfilled when the dashboard is used.
        QCoreApplication::processEvents();

        // Created after the panels, so it lies above them in the base view. It stays hidden until
        // a test shows it for the masked picture.
        mask = new MaskView(base);
        addSubview(base, mask, {LayoutMode::fill()});
        message = new QLabel(QStringLiteral("Unable to connect! Please check server settings."), mask);
        message->setAlignment(Qt::AlignCenter);
        setTextColour(message, KolvoColor::primaryText());
        addSubview(mask, message, {LayoutMode::fill()});
        mask->hide();
        frame.show();
    }
};

// A panel is saved as it shows in its window, over the popover's background.
void save(QWidget& w, const QString& mode, const QString& name)
{
    const QString dir = QStringLiteral(KOLVO_SCREENSHOT_DIR) + "/" + mode;
    QDir().mkpath(dir);
    QWidget* window = w.window();
    // The area is cut out of the window's picture, because grabbing the panel alone would leave
    // out what its ancestors draw behind it. mapTo() turns the panel's corner into window
    // coordinates; for a widget that is its own window this is (0, 0).
    const QPixmap shot = window->grab(QRect(w.mapTo(window, QPoint(0, 0)), w.size()));
    EXPECT_TRUE(shot.save(dir + "/" + name + ".png")) << dir;
}

} // namespace

// Text too long for its place is cut with "…" and what is shown fits: disk paths and interface
// names in their labels, a ring's number and caption inside the ring's hole.
TEST_F(Panels, TextThatDoesNotFitIsCutWithAnEllipsisAndTheRingsTextStaysInItsHole)
{
    const auto fitsItsLabel = [](QLabel* label, const QString& shown) {
        return label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width();
    };
    const QString ellipsis = QStringLiteral("\u2026");
    const struct {
        QString text;
        int width; // the row's width: the panel's, and narrower when the list's scroll bar shows
        bool cut;
    } paths[] = {
        {"/", 124, false},           {"/srv/backups", 124, true},
        {"/srv/backups", 110, true}, {"/mnt/data/archive/2026/photographs-of-the-whole-family", 124, true},
        {"/home", 300, false},
    };
    for (const auto& row : paths) {
        DisksView disk;
        disk.resize(row.width, DisksView::kRowHeight);
        disk.configure({row.text, "ext4", 700000000000, 1000000000000});
        // Showing the row and running the loop lets the layout give the labels their final widths,
        // on which the cut depends.
        disk.show();
        QApplication::processEvents();
        // The accessor returns a plain QLabel, whose text() is the full path. The cast gives
        // access to shownText(), the part that is really drawn; it is unchecked, so the row must
        // go on using this label type.
        auto* name = static_cast<ElidedLabel*>(disk.diskNameLabel());
        auto* usage = static_cast<ElidedLabel*>(disk.diskUsageLabel());
        const QString shown = name->shownText();
        EXPECT_EQ(shown.endsWith(ellipsis), row.cut) << row.text << " at " << row.width << ": " << shown;
        EXPECT_TRUE(fitsItsLabel(name, shown)) << row.text;
        EXPECT_TRUE(fitsItsLabel(usage, usage->shownText())) << row.text;
        // Never vanishes: the start of the path stays in sight.
        EXPECT_TRUE(shown.startsWith(row.text.left(row.cut ? 2 : row.text.size()))) << row.text << ": " << shown;
    }

    for (const QString& interface : {QString("eth0"), QString("enx00e04c680a1b-with-a-very-long-name"),
                                     QString("wlp0s20f3.really-long-vlan-interface-name")}) {
        AdapterView adapter;
        adapter.resize(100, 80);
        // The model is set and applied directly, without the queue of the network panel, so the
        // labels hold the text as soon as updateLabels() returns.
        adapter.adapterModel = AdapterViewModel{interface, "fe80::1ff:fe23:4567:890a", 0, 2048, 0, 1};
        adapter.updateLabels();
        adapter.show();
        QApplication::processEvents();
        for (QLabel* label : {adapter.adapterNameLabel(), adapter.adapterIPAddressLabel()}) {
            const QString shown = static_cast<ElidedLabel*>(label)->shownText();
            EXPECT_TRUE(fitsItsLabel(label, shown)) << label->text();
            // Holds in both directions: a shortened text must end with the ellipsis, and an
            // unshortened one must not have gained one.
            EXPECT_EQ(shown.endsWith(ellipsis), shown != label->text()) << label->text();
            EXPECT_FALSE(shown.isEmpty()) << label->text();
        }
        EXPECT_EQ(static_cast<ElidedLabel*>(adapter.adapterNameLabel())->shownText() == interface, interface == "eth0");
    }

    // 1e308 stands for a number of 309 digits that cannot fit. NaN is a marker for this test and
    // is not passed to the ring: that ring gets no reading, so its number stays empty and its
    // caption is shown whole.
    const struct {
        double amount;
        const char* caption;
        bool cut;
    } rings[] = {
        {42, "CPU", false},  {100, "CPU", false},  {180, "CPU", false},
        {100, "RAM", false}, {1e308, "CPU", true}, {std::nan(""), "RAM", false},
    };
    for (const auto& row : rings) {
        // The second size is taller than wide, so the text must keep to the circle given by the
        // width and not spread into the extra height. The third is so small that a label may show
        // nothing.
        for (const QSize size : {QSize(66, 66), QSize(66, 90), QSize(40, 40)}) {
            RadialView ring;
            ring.resize(size);
            ring.describeLabel()->setText(row.caption);
            // A ring that never had a reading (a masked row) still shows its caption whole.
            if (!std::isnan(row.amount)) {
                ring.viewComponents = {{30, kOrange}, {20, kBlue}, {50, kGrey}};
                ring.percentAmount = row.amount;
                ring.refresh();
            }
            ring.show();
            QApplication::processEvents();
            const QPointF centre = QRectF(ring.rect()).center();
            // The radius of the free circle: half the width less the inset gives the middle of the
            // stroke, and half the stroke's width more gives its inner edge.
            const double hole = size.width() / 2.0 - RadialView::kInset - RadialView::kLineWidth / 2.0;
            for (QLabel* label : {ring.percentLabel(), ring.describeLabel()}) {
                const QString shown = RadialView::shownText(label);
                if (shown.isEmpty())
                    continue; // a hole too small for any text shows none
                // The text is centred on the ring's vertical axis, so its corners are half its
                // width to the side. With half a width of 12 and an edge 9 from the centre, a
                // corner is 15 away and needs a hole of at least 14.5.
                const double half = label->fontMetrics().horizontalAdvance(shown) / 2.0;
                const QRect box = label->geometry();
                // The corners of the shown text's box lie inside the hole.
                for (const double y : {double(box.top()), double(box.bottom() + 1)})
                    EXPECT_LE(std::hypot(half, y - centre.y()), hole + 0.5)
                        << row.amount << " " << label->objectName() << " " << shown << " in " << size.width() << "x"
                        << size.height();
                EXPECT_GE(label->font().pixelSize(), RadialView::kSmallestType);
            }
            const QString number = RadialView::shownText(ring.percentLabel());
            // Whether a text is cut is fixed only for the 66-pixel rings. In the smallest one just
            // the fit and the type size are checked, as the text there may be shortened or left
            // out.
            if (size.width() >= 66) {
                EXPECT_EQ(number.endsWith(ellipsis), row.cut) << row.amount << ": " << number;
                if (!row.cut) {
                    EXPECT_EQ(number, std::isnan(row.amount) ? QString() : RadialView::percentText(row.amount));
                    EXPECT_EQ(RadialView::shownText(ring.describeLabel()), row.caption);
                }
            }
        }
    }
}

TEST_F(Panels, ScreenshotsOfEveryPanelInLightAndDark)
{
    SampleDashboard d;
    LoadView load;
    load.resize(120, 62);
    // Twenty values for a widget 120 wide: with 6 pixels to a column, as in the test of the
    // squares, they fill its whole width.
    load.loadValues = {12, 35, 80, 100, 55, 47, 20, 5, 66, 91, 30, 8, 0, 44, 73, 18, 27, 61, 39, 50};
    setBackgroundColour(&load, QColor(30, 30, 30));

    for (const char* mode : {"light", "dark"}) {
        useAppearance(mode);
        // The title line and the mask's message belong to the dashboard controller, which
        // recolours them itself.
        setTextColour(d.title, KolvoColor::primaryText());
        setTextColour(d.message, KolvoColor::primaryText());
        // The previous pass left the mask on show, so it has to be hidden again before the plain
        // pictures of the next mode are taken.
        d.mask->hide();
        QCoreApplication::processEvents();
        save(d.frame, mode, "dashboard");
        save(*d.cpu, mode, "cpu");
        save(*d.memory, mode, "memory");
        save(*d.network, mode, "network");
        save(*d.disks, mode, "disks");
        save(load, mode, "load");
        d.mask->show();
        d.mask->raise();
        QCoreApplication::processEvents();
        save(d.frame, mode, "dashboard-masked");
    }
}
