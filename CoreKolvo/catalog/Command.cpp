/*
 * Converts one catalogue command between JSON and its struct, leaving each handler object to
 * PlatformHandler and stopping at the first error, which goes up to the caller unchanged.
 */
#include "catalog/Command.h"

#include "catalog/JsonDecoding.h"

#include <QJsonArray>

namespace kolvo {

Result<Command> Command::fromJson(const QJsonValue& value, const QString& where)
{
    namespace json = catalog_json;
    Result<QJsonObject> o = json::object(value, where);
    if (!o)
        return o.error();
    Result<QString> name = json::string(*o, QStringLiteral("CommandName"), where);
    if (!name)
        return name.error();
    Result<QList<PlatformHandler>> handlers =
        json::list<PlatformHandler>(*o, QStringLiteral("PlatformHandlers"), where);
    if (!handlers)
        return handlers.error();
    return Command{*name, *handlers};
}

QJsonObject Command::toJson() const
{
    // Appended in list order, because Commandable settles equal scores by position and a reordered
    // array could change which handler wins.
    QJsonArray handlers;
    for (const PlatformHandler& h : platformHandlers)
        handlers.append(h.toJson());
    return {{QStringLiteral("CommandName"), commandName}, {QStringLiteral("PlatformHandlers"), handlers}};
}

} // namespace kolvo
