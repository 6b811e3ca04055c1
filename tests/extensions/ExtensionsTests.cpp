// String and formatting helpers: tables of inputs and the texts they must give.
#include "extensions/Formatting.h"
#include "extensions/StringExtensions.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kolvo;

// A run of characters outside the slug's set becomes one hyphen, so " #" in "Web Server #1" gives
// "-". A hyphen belongs to the set and is kept, which is why "a - b" ends up with three: one for
// each space and its own. Hyphens at either end are dropped, so text with no usable character
// gives an empty slug.
TEST(Slugify, Table)
{
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"Web Server #1", "web-server-1"},
        {"Ünïcödé Box", "unicode-box"},
        {"my_server", "my-server"},
        {"a - b", "a---b"},
        {"a-b", "a-b"},
        {"", ""},
        {"!!! ???", ""},
        {"  Leading and trailing  ", "leading-and-trailing"},
        {"Straße", "stra-e"}, // ß is Latin already: it stays outside the slug's set, not "ss"
        {"Сервер", "server"},
        {"東京", "dong-jing"},
        {"../../etc/passwd", "etc-passwd"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(slugify(QString::fromUtf8(row.in)), QString::fromUtf8(row.out)) << row.in;
}

TEST(CleanString, KeepsAsciiAndTrims)
{
    // The check mark is dropped, not replaced, so the spaces on both sides of it stay and the
    // result has two in a row. Only the ends are trimmed.
    EXPECT_EQ(cleanString(QString::fromUtf8("Ubuntu 22.04 LTS \xe2\x9c\x93 x86_64\n")), "Ubuntu 22.04 LTS  x86_64");
    EXPECT_EQ(cleanString(QString::fromUtf8("\r\n\t  😀 \n")), "");
    EXPECT_EQ(cleanString("plain"), "plain");
}

TEST(ToJSON, ObjectsOnly)
{
    QStringList lines;
    // The sink collects log lines, so the test can tell a quiet refusal from a reported one.
    auto previous = setLogSink([&](const QString& l) { lines << l; });
    const auto object = toJSON(R"({"cpu":{"user":1.5},"name":"box"})");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->value("name").toString(), "box");
    EXPECT_DOUBLE_EQ(object->value("cpu").toMap().value("user").toDouble(), 1.5);

    EXPECT_FALSE(toJSON("[1,2,3]"));
    EXPECT_TRUE(lines.isEmpty()) << "an array is not an error";
    EXPECT_FALSE(toJSON("{\"truncated\": "));
    EXPECT_FALSE(toJSON("42"));
    EXPECT_FALSE(toJSON(""));
    // The lambda holds lines by reference, so the earlier sink goes back while lines still exists.
    setLogSink(previous);
    // The array added nothing, so the three lines come from the cut-off object, the bare number
    // and the empty text.
    EXPECT_EQ(lines.size(), 3) << lines.join(" | ").toStdString();
}

// Units step by 1024, and the decimals depend on the unit: 1536 bytes is 1.5 KB but shows as "2
// KB", while 1572864 keeps its half as "1.5 MB" and 1234567890123 / 1024^4 gives "1.12 TB".
// Negative counts mirror positive ones. The lowest qint64 has no positive counterpart in that
// type, so its magnitude can't be had by plain negation.
TEST(ByteCount, PowersOf1024)
{
    const struct {
        qint64 bytes;
        const char* withUnit;
        const char* without;
    } rows[] = {
        {0, "Zero KB", "Zero"},
        {1, "1 byte", "1"},
        {512, "512 bytes", "512"},
        {1024, "1 KB", "1"},
        {1536, "2 KB", "2"},
        {1048576, "1 MB", "1"},
        {1572864, "1.5 MB", "1.5"},
        {qint64(1024) * 1024 * 1024 * 3 / 2, "1.5 GB", "1.5"},
        {qint64(1234567890123), "1.12 TB", "1.12"},
        {-1536, "-2 KB", "-2"},
        {std::numeric_limits<qint64>::max(), "8 EB", "8"},
        {std::numeric_limits<qint64>::min(), "-8 EB", "-8"},
        {std::numeric_limits<qint64>::min() + 1, "-8 EB", "-8"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(byteCount(row.bytes), row.withUnit) << row.bytes;
        EXPECT_EQ(byteCountWithoutUnit(row.bytes), row.without) << row.bytes;
    }
}

TEST(Rounded, HalvesAwayFromZero)
{
    const struct {
        double x;
        // Negative places round to the left of the decimal point: with -2, 1234.5 goes to the
        // nearest hundred, 1200.
        int places;
        // 1.005 has no exact double; the stored value lies just below it, so two places give 1.0
        // and not 1.01.
        double expected;
    } rows[] = {
        {2.5, 0, 3.0}, {-2.5, 0, -3.0}, {12.345, 2, 12.35}, {1234.5, -2, 1200.0}, {1.005, 2, 1.0}, {0.0, 3, 0.0},
    };
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(rounded(row.x, row.places), row.expected) << row.x << " to " << row.places;
}

TEST(TimeAgo, Table)
{
    const QDateTime now(QDate(2026, 12, 21), QTime(12, 0, 0), Qt::UTC);
    // Ages count from one second before now: a date equal to reference is "Just now", and one a
    // second earlier is "Last second".
    const QDateTime reference = now.addSecs(-1);
    const struct {
        QDateTime date;
        // For a single unit, true gives "Last year" and false gives "1 year ago".
        bool numeric;
        const char* text;
    } rows[] = {
        {reference.addDays(-3), true, "3 days ago"},
        {reference.addYears(-1), true, "Last year"},
        {reference.addYears(-1), false, "1 year ago"},
        {reference.addYears(-4), false, "4 years ago"},
        {reference.addMonths(-2), false, "2 months ago"},
        {reference, true, "Just now"},
        {reference.addMSecs(-500), true, "Just now"},
        {reference.addSecs(-2), true, "2 seconds ago"},
        {reference.addSecs(-1), false, "Just now"},
        {reference.addSecs(-1), true, "Last second"},
        {reference.addDays(-10), false, "1 week ago"},
        {reference.addSecs(-5 * 60), false, "5 minutes ago"},
        {reference.addSecs(-3 * 3600), false, "3 hours ago"},
        {reference.addDays(2), false, "-2 days ago"},
        {reference.addYears(-100000000), false, "100000000 years ago"},
        {reference.addYears(-3000).addDays(-1), false, "3000 years ago"},
        {reference.addYears(2500000), false, "-2500000 years ago"},
    };
    // Passing now keeps the results independent of the clock. Units are cut to whole ones, so 10
    // days is "1 week ago", and future dates give negative counts. The 3000-year row crosses from
    // AD to BC, where QDate has no year 0 to count.
    for (const auto& row : rows)
        EXPECT_EQ(timeAgo(row.date, row.numeric, now), row.text) << row.date.toString(Qt::ISODate).toStdString();
}

TEST(Rfc3339, RoundTripsToTheSecond)
{
    const QDateTime date(QDate(2026, 12, 21), QTime(11, 28, 3), Qt::UTC);
    EXPECT_EQ(rfc3339DateTimeStringForDate(date), "2026-12-21T11:28:03Z");
    EXPECT_EQ(dateForRFC3339DateTimeString("2026-12-21T11:28:03Z"), date);
    // 13:28:03 at +02:00 is 11:28:03 UTC. QDateTime compares instants, so the differing offset
    // doesn't matter.
    EXPECT_EQ(dateForRFC3339DateTimeString("2026-12-21T13:28:03+02:00"), date);
    const QDateTime local = QDateTime::currentDateTime();
    // The text carries no milliseconds, so only whole seconds can survive the round trip from the
    // current time.
    EXPECT_EQ(dateForRFC3339DateTimeString(rfc3339DateTimeStringForDate(local))->toSecsSinceEpoch(),
              local.toSecsSinceEpoch());
    EXPECT_FALSE(dateForRFC3339DateTimeString("2026-12-21 11:28:03Z"));
    EXPECT_FALSE(dateForRFC3339DateTimeString("2026-13-21T11:28:03Z"));
    EXPECT_FALSE(dateForRFC3339DateTimeString(""));
}

TEST(Digits, NumericValuesOfAnyScript)
{
    // Each character gives its own value: "22" is two entries of 2, not one of 22.
    EXPECT_EQ(digits("a1b22"), (QList<qint64>{1, 2, 2}));
    EXPECT_EQ(digits(QString::fromUtf8("٣٤")), (QList<qint64>{3, 4}));
    // The largest numeric value Unicode gives a character, beyond a 32-bit int.
    EXPECT_EQ(digits(QString::fromUtf8("\u5146")), (QList<qint64>{1000000000000}));
    EXPECT_TRUE(digits("none").isEmpty());
}

TEST(Ranges, NonOverlappingInOrder)
{
    using R = QList<std::pair<qsizetype, qsizetype>>;
    // Each pair is a start and a length. The search resumes after the previous match, so the "aa"
    // at index 1 isn't reported.
    EXPECT_EQ(ranges("aaaa", "aa"), (R{{0, 2}, {2, 2}}));
    EXPECT_EQ(ranges("abcabc", "c"), (R{{2, 1}, {5, 1}}));
    EXPECT_TRUE(ranges("abc", "x").isEmpty());
    EXPECT_TRUE(ranges("abc", "").isEmpty());
    EXPECT_EQ(ranges("ABab", "ab", Qt::CaseInsensitive), (R{{0, 2}, {2, 2}}));
}
