#pragma once

#include "platform/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace kolvo {

// One command line for a set of release texts, with an optional shell filter for its output.
struct PlatformHandler {
    QStringList releases;
    // "$" and an argument's index ($0, $1, ...) mark where arguments go. No quotes around them:
    // filling quotes each argument for the shell.
    QString command;
    // Appended after " | " when not empty; the empty text for none.
    QString handler;

    // The best similarity of any of this handler's release texts to `release`; 0 with none.
    double topScore(const QString& release) const;

    static Result<PlatformHandler> fromJson(const QJsonValue& value, const QString& where = {});
    QJsonObject toJson() const;
    bool operator==(const PlatformHandler&) const = default;
};

} // namespace kolvo
