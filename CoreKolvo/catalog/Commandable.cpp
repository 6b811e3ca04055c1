/*
 * Picks the handler of a named command that best fits a release text and turns it into a shell
 * command line. The command overloads call handler to choose, then fill to put quoted arguments in
 * place of the placeholders. No state changes on the way, so the result depends only on the
 * command list and the parameters.
 */
#include "catalog/Commandable.h"

#include <algorithm>

namespace kolvo {

namespace {

// Argument indexes longer than this cannot name an argument anyone passes.
constexpr qsizetype kMaxIndexDigits = 9;

// ASCII digits only; QChar::isDigit would also accept digits of other scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

std::optional<PlatformHandler> Commandable::handler(const QString& name, const QString& release) const
{
    const auto found =
        std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.commandName == name; });
    if (found == commands.end() || found->platformHandlers.isEmpty())
        return std::nullopt;
    // Strictly greater replaces, so the first of equal scores wins and all zeros give the first.
    double bestScore = 0;
    // Index 0 is valid because an empty handler list has already returned. Scores 0.5, 0.8, 0.8
    // end with best at 1.
    qsizetype best = 0;
    for (qsizetype i = 0; i < found->platformHandlers.size(); ++i) {
        const double score = found->platformHandlers[i].topScore(release);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return found->platformHandlers[best];
}

std::optional<QString> Commandable::command(const QString& name, const QString& release) const
{
    // With no arguments no index is in range, so each "$" stays as written.
    return command(name, release, {});
}

std::optional<QString> Commandable::command(const QString& name, const QString& release,
                                            const QStringList& arguments) const
{
    const std::optional<PlatformHandler> chosen = handler(name, release);
    if (!chosen)
        return std::nullopt;
    QString line = fill(chosen->command, arguments);
    // Added after filling, so a "$1" inside the response handler reaches the shell untouched.
    if (!chosen->handler.isEmpty())
        line += QStringLiteral(" | ") + chosen->handler;
    return line;
}

QString Commandable::fill(const QString& command, const QStringList& arguments)
{
    QString out;
    out.reserve(command.size());
    qsizetype i = 0;
    while (i < command.size()) {
        const QChar c = command[i];
        if (c != u'$') {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype digits = 0;
        while (i + 1 + digits < command.size() && digits < kMaxIndexDigits && isDigit(command[i + 1 + digits]))
            ++digits;
        // The longest index that names an argument; "$01" is "$0" followed by "1".
        qsizetype used = 0;
        // With three arguments, "$12" fails as 12 and succeeds as 1: argument 1 is inserted and
        // the "2" is then copied as plain text. Nine digits at most keep toInt within int range.
        for (qsizetype n = digits; n > 0 && used == 0; --n) {
            const QStringView index = QStringView(command).mid(i + 1, n);
            if (n > 1 && index.front() == u'0')
                continue;
            if (index.toInt() < arguments.size())
                used = n;
        }
        if (used == 0) {
            out.append(c);
            ++i;
            continue;
        }
        out.append(shellQuoted(arguments[QStringView(command).mid(i + 1, used).toInt()]));
        i += 1 + used;
    }
    return out;
}

QString Commandable::shellQuoted(const QString& text)
{
    QString quoted = text;
    // A single-quoted shell string cannot contain a quote, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace kolvo
