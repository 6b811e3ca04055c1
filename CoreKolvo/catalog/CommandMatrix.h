#pragma once

#include "catalog/Command.h"
#include "catalog/Commandable.h"
#include "catalog/Release.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

namespace kolvo {

// The catalogue of shell commands, read from the core library's resource "CommandMatrix.json".
// Not cached: every construction reads the file again, so a changed file takes effect at once.
class CommandMatrix : public Commandable {
public:
    static inline const QString kResourceName = QStringLiteral("CommandMatrix.json");

    // Reads the resource. A missing, unreadable or undecodable file is a broken installation and
    // stops the program ("Command Matrix can't be read").
    CommandMatrix();

    // The catalogue in `bytes`, or the decoding error's description.
    static Result<CommandMatrix> decode(const QByteArray& bytes);
    static Result<CommandMatrix> fromJson(const QJsonValue& value, const QString& where = {});
    QJsonObject toJson() const;

    QList<Release> releases;

private:
    struct Empty {};
    explicit CommandMatrix(Empty) {}
};

} // namespace kolvo
