#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kolvo {

// Byte counts in powers of 1024 ("1.5 MB", "512 bytes"; "Zero KB" for 0).
QString byteCount(qint64 bytes);
// The same number without its unit ("1.5").
QString byteCountWithoutUnit(qint64 bytes);

// x rounded to places decimal places, halves away from zero; negative places round to tens,
// hundreds, ... The product x * 10^places is taken as the machine computes it.
double rounded(double x, int places);

// "3 days ago", "Last year", "Just now", ... for date, against now minus one second.
QString timeAgo(const QDateTime& date, bool numericDates, const QDateTime& now = QDateTime::currentDateTime());

// RFC 3339 date texts in UTC ("2026-12-21T11:28:03Z"); parsing accepts any offset.
std::optional<QDateTime> dateForRFC3339DateTimeString(const QString& text);
QString rfc3339DateTimeStringForDate(const QDateTime& date);

// The numeric values of the characters of text that have one, in order.
QList<qint64> digits(const QString& text);

// Every non-overlapping occurrence of needle in text, as (start, length), in ascending order.
QList<std::pair<qsizetype, qsizetype>> ranges(const QString& text, const QString& needle,
                                              Qt::CaseSensitivity cs = Qt::CaseSensitive);

} // namespace kolvo
