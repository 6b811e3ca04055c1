#pragma once

// The numbers of the agent's messages, checked before any integer conversion or arithmetic: the
// agent is outside this program, and any JSON number may arrive where a reading is expected.

#include <QDateTime>
#include <QJsonValue>

#include <cmath>
#include <optional>

namespace kolvo::agentNumbers {

// The last second of the year 9999: instants beyond it, either way from 1970, are no readings.
constexpr double kLatestInstant = 253402300799.0;

// A JSON number with a whole value that a signed 64-bit integer holds.
inline std::optional<qint64> integer(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // -2^63 and 2^63 are doubles exactly: every whole double in [-2^63, 2^63) converts.
    if (!std::isfinite(d) || std::floor(d) != d || d < -0x1p63 || d >= 0x1p63)
        return std::nullopt;
    return v.toInteger(qint64(d));
}

// A counter or a size: such an integer, not negative. Two of them subtract without overflow.
inline std::optional<qint64> count(const QJsonValue& v)
{
    const std::optional<qint64> n = integer(v);
    if (!n || *n < 0)
        return std::nullopt;
    return n;
}

// An instant given in seconds since 1970-01-01 00:00:00 UTC, to the millisecond.
inline std::optional<QDateTime> instant(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double seconds = v.toDouble();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLatestInstant)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}

} // namespace kolvo::agentNumbers
