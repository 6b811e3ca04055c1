#include "extensions/Formatting.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace kolvo {

namespace {

struct ByteText {
    QString number;
    QString unit;
};

// Powers of 1024, with the precision a reader wants at each size: whole kilobytes, one decimal
// for megabytes, two from gigabytes on; trailing zeros are dropped.
ByteText formatBytes(qint64 bytes)
{
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    if (bytes == 0)
        return {QStringLiteral("Zero"), QStringLiteral("KB")};
    // Unsigned, so the most negative count has a magnitude too.
    const quint64 magnitude = bytes < 0 ? 0 - quint64(bytes) : quint64(bytes);
    if (magnitude < 1024)
        return {locale.toString(bytes), magnitude == 1 ? QStringLiteral("byte") : QStringLiteral("bytes")};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (std::fabs(value) >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    QString text = locale.toString(value, 'f', decimals);
    if (decimals > 0) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    return {text, QString::fromLatin1(kUnits[unit])};
}

struct Breakdown {
    int years = 0, months = 0, weeks = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
};

// The calendar difference from `from` to `to` (from <= to), each component the remainder left
// by the larger ones.
Breakdown breakdown(const QDateTime& from, const QDateTime& to)
{
    Breakdown b;
    QDateTime cursor = from;
    // Years are counted on from two short of the calendars' difference (the calendar has no year
    // 0), so a date millions of years away costs no more steps than one a year away.
    b.years = std::max(0, to.date().year() - from.date().year() - 2);
    const auto advance = [&](auto step, int& component) {
        for (;;) {
            const QDateTime next = step(cursor, component + 1);
            if (next > to)
                break;
            ++component;
        }
        cursor = step(cursor, component);
    };
    advance([](const QDateTime& d, int n) { return d.addYears(n); }, b.years);
    advance([](const QDateTime& d, int n) { return d.addMonths(n); }, b.months);
    qint64 rest = cursor.secsTo(to);
    const qint64 days = rest / 86400;
    rest %= 86400;
    b.weeks = int(days / 7);
    b.days = int(days % 7);
    b.hours = int(rest / 3600);
    rest %= 3600;
    b.minutes = int(rest / 60);
    b.seconds = int(rest % 60);
    return b;
}

} // namespace

QString byteCount(qint64 bytes)
{
    const ByteText t = formatBytes(bytes);
    return t.number + ' ' + t.unit;
}

QString byteCountWithoutUnit(qint64 bytes)
{
    return formatBytes(bytes).number;
}

double rounded(double x, int places)
{
    const double p = std::pow(10.0, double(places));
    return std::round(x * p) / p;
}

QString timeAgo(const QDateTime& date, bool numericDates, const QDateTime& now)
{
    const QDateTime reference = now.addSecs(-1);
    const bool future = date > reference;
    const Breakdown b = future ? breakdown(reference, date) : breakdown(date, reference);
    const int sign = future ? -1 : 1;

    struct Item {
        const char* multi;
        const char* single;
        const char* last;
        int value;
    };
    // Hours are told like the other components: the breakdown has them, so minutes below an
    // hour would otherwise be all that is said of a difference of several hours.
    const Item items[] = {
        {"years ago", "1 year ago", "Last year", b.years},
        {"months ago", "1 month ago", "Last month", b.months},
        {"weeks ago", "1 week ago", "Last week", b.weeks},
        {"days ago", "1 day ago", "Last day", b.days},
        {"hours ago", "1 hour ago", "Last hour", b.hours},
        {"minutes ago", "1 minute ago", "Last minute", b.minutes},
        {"seconds ago", "Just now", "Last second", b.seconds},
    };
    for (const Item& item : items) {
        if (item.value == 0)
            continue;
        if (item.value == 1 && !future)
            return QString::fromLatin1(numericDates ? item.last : item.single);
        return QString::number(sign * item.value) + ' ' + QString::fromLatin1(item.multi);
    }
    return QStringLiteral("Just now");
}

std::optional<QDateTime> dateForRFC3339DateTimeString(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|[+-]\\d{2}:\\d{2})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    const QString zone = m.captured(7);
    if (zone != "Z") {
        offset = zone.mid(1, 2).toInt() * 3600 + zone.mid(4, 2).toInt() * 60;
        if (zone.startsWith('-'))
            offset = -offset;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

QString rfc3339DateTimeStringForDate(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QList<qint64> digits(const QString& text)
{
    QList<qint64> values;
    for (const char32_t c : text.toUcs4()) {
        // Values reach 10^12 (U+5146); the bound keeps the conversion defined whatever the tables hold.
        const double v = u_getNumericValue(UChar32(c));
        if (v != U_NO_NUMERIC_VALUE && v >= 0 && v < 9.2e18 && v == std::floor(v))
            values.append(qint64(v));
    }
    return values;
}

QList<std::pair<qsizetype, qsizetype>> ranges(const QString& text, const QString& needle, Qt::CaseSensitivity cs)
{
    QList<std::pair<qsizetype, qsizetype>> found;
    if (needle.isEmpty())
        return found; // an empty match would never move the search forward
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(needle, from, cs);
        if (at < 0)
            break;
        found.append({at, needle.size()});
        from = at + needle.size();
    }
    return found;
}

} // namespace kolvo
