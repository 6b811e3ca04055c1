#pragma once

#include "catalog/PlatformHandler.h"
#include "platform/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace kolvo {

// One named command of the catalogue with its handlers in file order.
struct Command {
    QString commandName;
    QList<PlatformHandler> platformHandlers;

    static Result<Command> fromJson(const QJsonValue& value, const QString& where = {});
    QJsonObject toJson() const;
    bool operator==(const Command&) const = default;
};

} // namespace kolvo
