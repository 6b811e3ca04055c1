#pragma once

#include "catalog/Command.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kolvo {

// A catalogue of commands and the rule that picks and fills one for a server's release text.
class Commandable {
public:
    QList<Command> commands;

    // The first command of that name (case matters), and of its handlers the first of those
    // whose release texts are most like `release`; nothing when the command is missing or has
    // no handlers.
    std::optional<PlatformHandler> handler(const QString& name, const QString& release) const;

    // The chosen handler's command line with every placeholder filled, followed by " | " and its
    // response handler when it has one.
    std::optional<QString> command(const QString& name, const QString& release) const;
    std::optional<QString> command(const QString& name, const QString& release, const QStringList& arguments) const;

    // One left-to-right pass: "$" and the longest run of digits naming an existing argument is
    // replaced by that argument, single-quoted for the shell; substituted text is never scanned
    // again. A "$" naming no argument stays as it is.
    static QString fill(const QString& command, const QStringList& arguments);
    // 'text' for a POSIX shell, with ' written as '\''.
    static QString shellQuoted(const QString& text);
};

} // namespace kolvo
