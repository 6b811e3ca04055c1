#include "setup/AgentCommand.h"

#include "catalog/Commandable.h"
#include "model/Remote.h"
#include "platform/UserDefaults.h"

#include <QRegularExpression>

namespace kolvo {

namespace {

Error commandError(const QString& message)
{
    return Error::kolvo(0, message);
}

// The control category takes in tab, line feed, escape and delete. The Unicode line and paragraph
// separators have categories of their own, so they are tested by name.
bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

// A value that goes into the line as one quoted word.
Result<QString> word(const QString& what, const QString& value)
{
    if (value.isEmpty())
        return commandError("Cannot type the agent command: the " + what + " is empty.");
    if (hasControlCharacter(value))
        return commandError("Cannot type the agent command: the " + what + " holds a control character.");
    return Commandable::shellQuoted(value);
}

// The operating system and architecture as the probe writes them ("Linux", "amd64", "arm7").
Result<QString> platformWord(const QString& what, const std::optional<QString>& value)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9_]{1,32}")));
    if (!value || value->isEmpty())
        return commandError("Cannot type the agent command: the server's " + what + " is not known.");
    // Lower-casing comes before the match because the form admits no capitals: "Linux" becomes
    // "linux" and passes, while "x86-64" is refused for its hyphen.
    const QString lower = value->toLower();
    if (!form.match(lower).hasMatch())
        return commandError("Cannot type the agent command: the server's " + what + " is not recognised.");
    return Commandable::shellQuoted(lower);
}

// The lines carry the access key. A line that starts with a blank stays out of the server's
// shell history (bash's HISTCONTROL=ignorespace or ignoreboth, as Debian's default .bashrc has it).
QString pipeline(const QString& address)
{
    return " curl -fsSL " + Commandable::shellQuoted(address) + " | sudo bash -s";
}

} // namespace

QString AgentCommand::noSourceMessage()
{
    return QStringLiteral("No agent source is configured: set the agent distribution host in the settings.");
}

bool AgentCommand::isPlainHostName(const QString& text)
{
    // Labels of letters, digits and inner hyphens, at most 63 each, 253 in all.
    static const QRegularExpression name(QRegularExpression::anchoredPattern(
        QStringLiteral("(?=.{1,253}\\z)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*")));
    return name.match(text).hasMatch();
}

Result<QString> AgentCommand::scriptAddress(Script script)
{
    const QString host = AppSettings::agentDistributionHost();
    if (!isPlainHostName(host))
        return commandError(noSourceMessage());
    const QString file = script == Script::install ? QStringLiteral("install.sh") : QStringLiteral("uninstall.sh");
    return "https://" + host + "/kolvod/" + file;
}

Result<QString> AgentCommand::installerLine(const Remote& remote, const QString& accessKey)
{
    const Result<QString> address = scriptAddress(Script::install);
    if (!address)
        return address.error();
    const Result<QString> key = word(QStringLiteral("access key"), accessKey);
    if (!key)
        return key.error();
    const Result<QString> os = platformWord(QStringLiteral("operating system"), remote.operatingSystem);
    if (!os)
        return os.error();
    const Result<QString> arch = platformWord(QStringLiteral("architecture"), remote.architecture);
    if (!arch)
        return arch.error();
    const Result<QString> user = word(QStringLiteral("user name"), remote.userName);
    if (!user)
        return user.error();
    // The order is fixed by position: the script sees the key as $1, the system as $2, the
    // architecture as $3 and the user as $4.
    return pipeline(*address) + ' ' + *key + ' ' + *os + ' ' + *arch + ' ' + *user;
}

Result<QString> AgentCommand::paneLine(Script script, const QString& accessKey)
{
    const Result<QString> address = scriptAddress(script);
    if (!address)
        return address.error();
    const Result<QString> key = word(QStringLiteral("access key"), accessKey);
    if (!key)
        return key.error();
    return pipeline(*address) + ' ' + *key + '\n';
}

} // namespace kolvo
