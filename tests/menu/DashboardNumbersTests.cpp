// The dashboard controller fed numbers no reading can have: out of every range, at the ends of
// 64 bits, negative where only counts make sense. Each is read as missing, never converted or
// subtracted past its type, and the panels show what a missing reading shows.
#include "dashboard/DashboardViewController.h"
#include "dashboard/DisksView.h"
#include "dashboard/DisksViewController.h"
#include "model/Remote.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace kolvo;

namespace {

class DashboardNumbersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dashboard.remote = std::make_shared<Remote>("web", "10.0.0.1", "admin", 22, "/k/id", std::nullopt, std::nullopt,
                                                    ConnectionProtocol::privateKey, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt);
        dashboard.loadViewIfNeeded();
        dashboard.now = [] { return QDateTime(QDate(2026, 12, 21), QTime(12, 0), Qt::UTC); };
    }
    void feed(const QString& frame) { dashboard.handleDashboardEvent(SocketEvent{SocketEvent::Text{frame}}); }
    void status(const QString& frame) { dashboard.handleStatusEvent(SocketEvent{SocketEvent::Text{frame}}); }

    DashboardViewController dashboard;
};

} // namespace

TEST_F(DashboardNumbersTest, AnUptimeNoDateCanHoldReadsAsMissing)
{
    const QString missing = QStringLiteral("web \u2022 x  \u2022 Up 57 years ago");
    const struct {
        const char* uptime;
        QString title;
    } rows[] = {
        {"1e300", missing},
        {"-1e300", missing},
        {"9.3e15", missing}, // just past what a 64-bit count of milliseconds holds
        {"253402300800", missing},
        {"1.7976931348623157e308", missing},
        {"1794398400.5", QStringLiteral("web \u2022 x  \u2022 Up 1 month ago")},
        {"253402300799", QStringLiteral("web \u2022 x  \u2022 Up in 7978 years")},
    };
    for (const auto& row : rows) {
        status(QStringLiteral(R"({"Platform":"x","Uptime":%1})").arg(row.uptime));
        EXPECT_EQ(dashboard.serverNameLabel->text().toStdString(), row.title.toStdString()) << row.uptime;
    }
}

TEST_F(DashboardNumbersTest, CountersAtTheEndsOfSixtyFourBitsNeverOverflowTheRates)
{
    const auto frame = [](const char* sent, const char* received) {
        return QStringLiteral(R"({"interfaces":[{"Name":"eth0","Address":"10.0.0.2","BytesSent":%1,"BytesRecv":%2}]})")
            .arg(sent, received);
    };
    // A negative counter is no reading: it counts as 0, so the next one is measured from 0.
    feed(frame("-9223372036854775808", "-9223372036854775808"));
    ASSERT_TRUE(dashboard.adapterInfo);
    EXPECT_EQ(dashboard.adapterInfo->totalTx, 0);
    EXPECT_EQ(dashboard.adapterInfo->totalRx, 0);
    feed(frame("9223372036854774784", "9223372036854774784"));
    EXPECT_EQ(dashboard.adapterInfo->txRate, 9223372036854774784);
    EXPECT_EQ(dashboard.adapterInfo->rxRate, 9223372036854774784);
    // 2^63 itself does not fit: missing, so the counters went back and the rates start again.
    feed(frame("9223372036854775808", "1e300"));
    EXPECT_EQ(dashboard.adapterInfo->totalTx, 0);
    EXPECT_EQ(dashboard.adapterInfo->txRate, 0);
    EXPECT_EQ(dashboard.adapterInfo->rxRate, 0);
    feed(frame("1500", "300"));
    EXPECT_EQ(dashboard.adapterInfo->txRate, 1500);
    EXPECT_EQ(dashboard.adapterInfo->rxRate, 300);

    // The busiest interface is chosen among readings only.
    feed(QStringLiteral(R"({"interfaces":[{"Name":"eth0","BytesSent":1600,"BytesRecv":400},)"
                        R"({"Name":"evil","BytesSent":1,"BytesRecv":-1e18}]})"));
    EXPECT_EQ(dashboard.adapterInfo->rxRate, 100);
}

TEST_F(DashboardNumbersTest, ANegativeDiskSizeIsNoReading)
{
    feed(R"({"disks":[{"Path":"/","Fstype":"ext4","Used":-9223372036854775808,"Total":1073741824},)"
         R"({"Path":"/srv","Fstype":"xfs","Used":512,"Total":-1}],"interfaces":[]})");
    ASSERT_EQ(dashboard.disksInfo.size(), 2u);
    EXPECT_EQ(dashboard.disksInfo[0].usedBytes, 0);
    EXPECT_EQ(dashboard.disksInfo[0].totalBytes, 1073741824);
    EXPECT_EQ(dashboard.disksInfo[1].usedBytes, 512);
    EXPECT_EQ(dashboard.disksInfo[1].totalBytes, 0);

    dashboard.updateDashboardControllers();
    const QList<DisksView*>& rows = dashboard.disksViewController->rows();
    ASSERT_EQ(rows.size(), 2);
    QStringList usage;
    for (const DisksView* row : rows)
        usage << row->findChild<QLabel*>("diskUsageLabel")->text();
    usage.sort();
    EXPECT_EQ(usage, (QStringList{"512/Zero KB", "Zero/1 GB"}));
}
