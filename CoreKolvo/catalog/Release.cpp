/*
 * Converts a release entry between JSON and its two text fields, both of which must be present as
 * strings.
 */
#include "catalog/Release.h"

#include "catalog/JsonDecoding.h"

namespace kolvo {

Result<Release> Release::fromJson(const QJsonValue& value, const QString& where)
{
    namespace json = catalog_json;
    Result<QJsonObject> o = json::object(value, where);
    if (!o)
        return o.error();
    Result<QString> distroName = json::string(*o, QStringLiteral("distroName"), where);
    if (!distroName)
        return distroName.error();
    Result<QString> version = json::string(*o, QStringLiteral("version"), where);
    if (!version)
        return version.error();
    // Initialised by position, so reordering the struct's fields would swap name and version
    // without a compile error.
    return Release{*distroName, *version};
}

QJsonObject Release::toJson() const
{
    return {{QStringLiteral("distroName"), distroName}, {QStringLiteral("version"), version}};
}

} // namespace kolvo
