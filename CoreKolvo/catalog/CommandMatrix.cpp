/*
 * Loads the command catalogue from the library bundle and converts it to and from JSON. The
 * default constructor chains the steps: readResource finds and reads the file, decode parses the
 * bytes, and fromJson checks the root object and builds both lists. Failures in decode and
 * fromJson come back as a Result, while the constructor turns any failure into a fatal error.
 */
#include "catalog/CommandMatrix.h"

#include "catalog/JsonDecoding.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace kolvo {

namespace {

const QString kUnreadable = QStringLiteral("Command Matrix can't be read");

QByteArray readResource()
{
    const std::optional<Bundle> bundle = Bundle::forIdentifier(QStringLiteral("com.vestrel.CoreKolvo"));
    if (!bundle)
        fatalError(kUnreadable);
    const std::optional<QString> path = bundle->pathForResource(CommandMatrix::kResourceName);
    if (!path)
        fatalError(kUnreadable);
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        fatalError(kUnreadable);
    // readAll returns whatever it got even when reading breaks off, so only the error state
    // checked next tells a truncated file from a complete one.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fatalError(kUnreadable);
    return bytes;
}

} // namespace

CommandMatrix::CommandMatrix()
{
    Result<CommandMatrix> decoded = decode(readResource());
    if (!decoded)
        fatalError(kUnreadable + QStringLiteral(": ") + decoded.error().message);
    *this = std::move(decoded).value();
}

Result<CommandMatrix> CommandMatrix::decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return catalog_json::error({}, QStringLiteral("The data is not valid JSON: %1 at offset %2")
                                           .arg(parseError.errorString())
                                           .arg(parseError.offset));
    if (json.isObject())
        return fromJson(json.object());
    // A document that is not an object gives its array here, and fromJson rejects that with
    // "Expected an object".
    return fromJson(QJsonValue(json.array()));
}

Result<CommandMatrix> CommandMatrix::fromJson(const QJsonValue& value, const QString& where)
{
    namespace json = catalog_json;
    Result<QJsonObject> o = json::object(value, where);
    if (!o)
        return o.error();
    Result<QList<Release>> releases = json::list<Release>(*o, QStringLiteral("Releases"), where);
    if (!releases)
        return releases.error();
    Result<QList<Command>> commands = json::list<Command>(*o, QStringLiteral("Commands"), where);
    if (!commands)
        return commands.error();
    // The Empty tag picks the constructor that reads nothing. The default one would load the
    // resource and decode it, which leads back here without end.
    CommandMatrix matrix{Empty{}};
    matrix.releases = std::move(releases).value();
    matrix.commands = std::move(commands).value();
    return matrix;
}

QJsonObject CommandMatrix::toJson() const
{
    QJsonArray releaseArray;
    for (const Release& r : releases)
        releaseArray.append(r.toJson());
    QJsonArray commandArray;
    for (const Command& c : commands)
        commandArray.append(c.toJson());
    return {{QStringLiteral("Releases"), releaseArray}, {QStringLiteral("Commands"), commandArray}};
}

} // namespace kolvo
