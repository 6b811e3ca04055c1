/*
 * Converts package entries to and from the agent's JSON and supplies their Qt hash.
 */
#include "connection/PackageViewModel.h"

#include <QHash>
#include <QJsonValue>

namespace kolvo {

PackageViewModel::PackageViewModel(QString name, QString version)
    : packageName(std::move(name)), packageVersion(std::move(version))
{
}

std::optional<PackageViewModel> PackageViewModel::fromJson(const QJsonObject& object)
{
    const QJsonValue name = object.value(QLatin1String("PackageName"));
    const QJsonValue version = object.value(QLatin1String("PackageVersion"));
    if (!name.isString() || !version.isString())
        return std::nullopt;
    return PackageViewModel(name.toString(), version.toString());
}

QJsonObject PackageViewModel::toJson() const
{
    return {{QStringLiteral("PackageName"), packageName}, {QStringLiteral("PackageVersion"), packageVersion}};
}

size_t qHash(const PackageViewModel& model, size_t seed)
{
    // Must use the same field as operator==: two versions of one package compare equal, so hashing
    // the version too could let a QSet hold both.
    return qHash(model.packageName, seed);
}

} // namespace kolvo
