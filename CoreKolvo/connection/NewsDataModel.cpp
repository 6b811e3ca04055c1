/*
 * Converts news items between JSON and the struct, and keeps a seen flag for each id in the user
 * defaults. The flag hangs on the id alone, so an item whose text or link changes under the same
 * id still counts as seen.
 */
#include "connection/NewsDataModel.h"

#include "platform/UserDefaults.h"

#include <QJsonValue>

#include <cmath>

namespace kolvo {

namespace {
// JSON numbers arrive as doubles; an id must be a whole number a signed 64-bit integer holds.
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The bounds are -2^63 and 2^63, the upper one excluded because qint64 ends at 2^63 - 1 and
    // converting a larger double is undefined. 7.0 passes; 7.5 fails the trunc test.
    if (std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        return std::nullopt;
    return qint64(d);
}
} // namespace

std::optional<NewsDataModel> NewsDataModel::fromJson(const QJsonObject& object)
{
    const auto id = integer(object.value(QLatin1String("id")));
    const QJsonValue info = object.value(QLatin1String("info"));
    const QJsonValue url = object.value(QLatin1String("url"));
    if (!id || !info.isString() || !url.isString())
        return std::nullopt;
    const QUrl parsed(url.toString(), QUrl::StrictMode);
    if (url.toString().isEmpty() || !parsed.isValid())
        return std::nullopt;
    return NewsDataModel{*id, info.toString(), parsed};
}

QJsonObject NewsDataModel::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("info"), info}, {QStringLiteral("url"), url.toString()}};
}

void NewsDataModel::markSeen() const
{
    UserDefaults::setValue(seenKey(), true);
}

bool NewsDataModel::hasBeenSeen() const
{
    return UserDefaults::value(seenKey(), false).toBool();
}

} // namespace kolvo
