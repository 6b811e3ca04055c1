#pragma once

#include "platform/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace kolvo {

// A Linux release the catalogue knows. Informational: the choice of commands does not use it.
struct Release {
    QString distroName;
    QString version;

    // "Ubuntu 20.04"
    QString fullName() const { return distroName + QLatin1Char(' ') + version; }

    static Result<Release> fromJson(const QJsonValue& value, const QString& where = {});
    QJsonObject toJson() const;
    bool operator==(const Release&) const = default;
};

} // namespace kolvo
