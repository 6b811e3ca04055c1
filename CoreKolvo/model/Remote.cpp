/*
 * Holds a server's record, converts it to and from JSON, and passes tunnel and keychain work on to
 * the classes that do it. Decoding reads each key into a local variable through small typed
 * readers and builds the object only when all of them succeed, so a half-filled Remote is never
 * returned. Encoding writes the same keys. The secret fields carry account names, and the secrets
 * are looked up in the keychain when asked for.
 */
#include "model/Remote.h"

#include "connection/KolvoLocalProcess.h"
#include "extensions/StringExtensions.h"
#include "platform/KeychainStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QUuid>

namespace kolvo {

namespace {

Error decodingError(const QString& key, const QString& what)
{
    // The error of an unreadable server document, which is what a record that does not decode makes.
    return Error{QStringLiteral("NSOSStatusErrorDomain"), -4,
                 QStringLiteral("Server record: \"%1\" %2").arg(key, what)};
}

// Reads into `out`; a failure is returned, success gives nothing.
std::optional<Error> readString(const QJsonObject& object, const QString& key, QString& out)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined())
        return decodingError(key, QStringLiteral("is missing"));
    if (!v.isString())
        return decodingError(key, QStringLiteral("is not a string"));
    out = v.toString();
    return std::nullopt;
}

// A missing key and an explicit null both count as success and leave `out` empty; any other
// non-string value is an error, so a wrong type is not mistaken for an absent field.
std::optional<Error> readOptionalString(const QJsonObject& object, const QString& key, std::optional<QString>& out)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return std::nullopt;
    }
    if (!v.isString())
        return decodingError(key, QStringLiteral("is not a string"));
    out = v.toString();
    return std::nullopt;
}

std::optional<Error> readInteger(const QJsonObject& object, const QString& key, qint64& out)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined())
        return decodingError(key, QStringLiteral("is missing"));
    // toInteger gives its default for anything but a whole number that fits in 64 bits; two
    // different defaults tell such a number from a fallback.
    const qint64 value = v.toInteger(0);
    // 22.5 gives 0 and then 1, so it is refused, while a real 0 gives 0 both times and passes.
    // isDouble() refuses the string "22" and null. Whether the port makes sense is left to
    // isValid().
    if (!v.isDouble() || value != v.toInteger(1))
        return decodingError(key, QStringLiteral("is not an integer"));
    out = value;
    return std::nullopt;
}

void putOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    // Leaving the key out is enough, since readOptionalString reads a missing key as absent.
    if (value)
        object.insert(key, *value);
}

} // namespace

QString Remote::makeAccessKey()
{
    // Without braces a UUID is 32 hexadecimal digits and 4 hyphens, which makes the 36 characters.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The last parameters are all optional strings, and their order differs from that of the members,
// so swapped arguments would still compile. Check callers, fromJson among them, when changing the
// order. Each object gets its own local process here, which makes the pointer usable by openTunnel
// and closeTunnel from the start.
Remote::Remote(QString remoteName, QString remoteAddress, QString userName, qint64 sshPort, QString privateKey,
               std::optional<QString> keyPassphrase, std::optional<QString> password,
               ConnectionProtocol connectionProtocol, std::optional<QString> linuxRelease,
               std::optional<QString> accessKey, std::optional<QString> architecture,
               std::optional<QString> operatingSystem)
    : localProcess(std::make_unique<KolvoLocalProcess>()), remoteName(std::move(remoteName)),
      remoteAddress(std::move(remoteAddress)), userName(std::move(userName)), sshPort(sshPort),
      privateKey(std::move(privateKey)), keyPassphrase(std::move(keyPassphrase)), password(std::move(password)),
      accessKey(std::move(accessKey)), connectionProtocol(connectionProtocol), linuxRelease(std::move(linuxRelease)),
      operatingSystem(std::move(operatingSystem)), architecture(std::move(architecture))
{
}

// Defined here because the header only forward-declares KolvoLocalProcess, and unique_ptr needs
// the complete type to delete it.
Remote::~Remote() = default;

void Remote::openTunnel(std::function<void(ReturnType)> completion)
{
    localProcess->openTunnel(*this, std::move(completion));
}

void Remote::closeTunnel()
{
    localProcess->closeTunnelToRemote();
}

QString Remote::remoteSlug() const
{
    return slugify(remoteName);
}

bool Remote::isUsableFileName(const QString& name)
{
    // "." and ".." name folders, "/" would add a path level, and a NUL would end the name early in
    // system calls. So "../x" is refused because of its slash, while "..x" is an ordinary name and
    // passes.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/') &&
           !name.contains(QChar(u'\0'));
}

bool Remote::isValid() const
{
    // Neither the private key nor the account names are looked at, so a valid record may still
    // lack what its protocol needs to log in.
    return isUsableFileName(remoteName) && !remoteAddress.isEmpty() && !userName.isEmpty() && sshPort > 0;
}

std::optional<QString> Remote::accessKeyValue() const
{
    if (!accessKey)
        return std::nullopt;
    return KeychainStore::get(*accessKey);
}

std::optional<QString> Remote::valueForSecureField(const QString& account) const
{
    return KeychainStore::get(account);
}

// The value comes first here but the account comes first in KeychainStore::set. Both are strings,
// so the compiler would not notice a swap.
void Remote::set(const QString& value, const QString& account) const
{
    (void)KeychainStore::set(account, value);
}

void Remote::remove(const QString& account) const
{
    KeychainStore::remove(account);
}

Result<std::shared_ptr<Remote>> Remote::fromJson(const QJsonObject& o)
{
    QString name, address, user, key, protocolText;
    qint64 port = 0;
    std::optional<QString> keyPassphrase, password, linuxRelease, accessKey, architecture, operatingSystem;
    // The order of the keys read is the order of the record's fields; the first failure wins.
    const std::optional<Error> failures[] = {
        readString(o, QStringLiteral("remoteName"), name),
        readString(o, QStringLiteral("remoteAddress"), address),
        readString(o, QStringLiteral("userName"), user),
        readInteger(o, QStringLiteral("sshPort"), port),
        readString(o, QStringLiteral("privateKey"), key),
        readOptionalString(o, QStringLiteral("keyPassphrase"), keyPassphrase),
        readOptionalString(o, QStringLiteral("password"), password),
        readString(o, QStringLiteral("connectionProtocol"), protocolText),
        readOptionalString(o, QStringLiteral("linuxRelease"), linuxRelease),
        readOptionalString(o, QStringLiteral("accessKey"), accessKey),
        readOptionalString(o, QStringLiteral("architecture"), architecture),
        readOptionalString(o, QStringLiteral("operatingSystem"), operatingSystem),
    };
    // Every reader has already run by now, in the order listed, because a braced list is evaluated
    // from left to right. Returning the first failure therefore names the earliest bad key.
    for (const auto& failure : failures) {
        if (failure)
            return *failure;
    }
    // Checked after the loop, so an unknown protocol is reported only when every field has the
    // right type.
    const std::optional<ConnectionProtocol> protocol = connectionProtocolFromRawValue(protocolText);
    if (!protocol)
        return decodingError(QStringLiteral("connectionProtocol"), QStringLiteral("is not a known protocol"));
    return std::make_shared<Remote>(name, address, user, port, key, keyPassphrase, password, *protocol, linuxRelease,
                                    accessKey, architecture, operatingSystem);
}

// The keys must stay the same as those in fromJson, or saved records stop opening. The required
// fields are written even when empty, because readString accepts an empty string but not a missing
// key.
QJsonObject Remote::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("remoteName"), remoteName);
    o.insert(QStringLiteral("remoteAddress"), remoteAddress);
    o.insert(QStringLiteral("userName"), userName);
    o.insert(QStringLiteral("sshPort"), sshPort);
    o.insert(QStringLiteral("privateKey"), privateKey);
    putOptional(o, QStringLiteral("keyPassphrase"), keyPassphrase);
    putOptional(o, QStringLiteral("password"), password);
    o.insert(QStringLiteral("connectionProtocol"), rawValue(connectionProtocol));
    putOptional(o, QStringLiteral("linuxRelease"), linuxRelease);
    putOptional(o, QStringLiteral("accessKey"), accessKey);
    putOptional(o, QStringLiteral("architecture"), architecture);
    putOptional(o, QStringLiteral("operatingSystem"), operatingSystem);
    return o;
}

QStringList Remote::localPrivateKeys(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    const QDir dir(path);
    // Hidden entries are asked for because key files may have names that start with a dot. Sorting
    // by name gives the result a steady order.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList keys;
    // The name is taken by value because the loop body edits it.
    for (QString name : names) {
        if (!name.contains(QLatin1String(".pub")))
            continue;
        name.remove(QLatin1String(".pub"));
        // With the path "/keys/", the entry "id_work.pub" gives "/keys/id_work", which is kept
        // only if that file exists.
        const QString candidate = path + name;
        // Only a file can be a key: a twin named ".pub" alone would otherwise offer the folder.
        if (QFileInfo(candidate).isFile())
            keys.append(candidate);
    }
    return keys;
}

} // namespace kolvo
