/*
 * Scores how well one handler fits a release text and converts the handler to and from JSON;
 * Commandable compares these scores to choose between handlers.
 */
#include "catalog/PlatformHandler.h"

#include "catalog/JsonDecoding.h"
#include "catalog/LevenshteinDistance.h"

#include <QJsonArray>

#include <algorithm>

namespace kolvo {

double PlatformHandler::topScore(const QString& release) const
{
    double best = 0;
    // Case and outer white space are ignored: "Ubuntu 20.04" against "ubuntu 22.04" differs in one
    // of 12 characters and scores about 0.92.
    for (const QString& text : releases)
        best = std::max(best, levenshteinDistanceScore(text, release, true, true));
    return best;
}

Result<PlatformHandler> PlatformHandler::fromJson(const QJsonValue& value, const QString& where)
{
    namespace json = catalog_json;
    Result<QJsonObject> o = json::object(value, where);
    if (!o)
        return o.error();
    Result<QStringList> releases = json::stringList(*o, QStringLiteral("Releases"), where);
    if (!releases)
        return releases.error();
    Result<QString> command = json::string(*o, QStringLiteral("Command"), where);
    if (!command)
        return command.error();
    // The key is required even without a filter; an empty string then stands for none.
    Result<QString> handler = json::string(*o, QStringLiteral("ResponseHandler"), where);
    if (!handler)
        return handler.error();
    // The values must follow the field order: command and handler are both strings, so a swap
    // would still compile.
    return PlatformHandler{*releases, *command, *handler};
}

QJsonObject PlatformHandler::toJson() const
{
    return {{QStringLiteral("Releases"), QJsonArray::fromStringList(releases)},
            {QStringLiteral("Command"), command},
            {QStringLiteral("ResponseHandler"), handler}};
}

} // namespace kolvo
