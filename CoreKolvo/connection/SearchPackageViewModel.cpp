#include "connection/SearchPackageViewModel.h"

#include <QHash>
#include <QJsonValue>

namespace kolvo {

SearchPackageViewModel::SearchPackageViewModel(QString name, QString description)
    : packageName(std::move(name)), packageDescription(std::move(description))
{
}

std::optional<SearchPackageViewModel> SearchPackageViewModel::fromJson(const QJsonObject& object)
{
    const QJsonValue name = object.value(QLatin1String("PackageName"));
    const QJsonValue description = object.value(QLatin1String("PackageDescription"));
    if (!name.isString() || !description.isString())
        return std::nullopt;
    return SearchPackageViewModel(name.toString(), description.toString());
}

QJsonObject SearchPackageViewModel::toJson() const
{
    return {{QStringLiteral("PackageName"), packageName}, {QStringLiteral("PackageDescription"), packageDescription}};
}

size_t qHash(const SearchPackageViewModel& model, size_t seed)
{
    return qHash(model.packageName, seed);
}

} // namespace kolvo
