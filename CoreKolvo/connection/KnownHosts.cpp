#include "connection/KnownHosts.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libssh2.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace kolvo {

namespace {

const QString kDomain = QStringLiteral("com.vestrel.kolvo.ssh");

struct KeyType {
    int sessionType;  // LIBSSH2_HOSTKEY_TYPE_*
    int knownHostBit; // LIBSSH2_KNOWNHOST_KEY_*
    const char* algorithms;
};

// The key types libssh2 1.10 can both negotiate and read from known_hosts.
const KeyType kKeyTypes[] = {
    {LIBSSH2_HOSTKEY_TYPE_ED25519, LIBSSH2_KNOWNHOST_KEY_ED25519, "ssh-ed25519"},
    {LIBSSH2_HOSTKEY_TYPE_ECDSA_256, LIBSSH2_KNOWNHOST_KEY_ECDSA_256, "ecdsa-sha2-nistp256"},
    {LIBSSH2_HOSTKEY_TYPE_ECDSA_384, LIBSSH2_KNOWNHOST_KEY_ECDSA_384, "ecdsa-sha2-nistp384"},
    {LIBSSH2_HOSTKEY_TYPE_ECDSA_521, LIBSSH2_KNOWNHOST_KEY_ECDSA_521, "ecdsa-sha2-nistp521"},
    {LIBSSH2_HOSTKEY_TYPE_RSA, LIBSSH2_KNOWNHOST_KEY_SSHRSA, "rsa-sha2-512,rsa-sha2-256,ssh-rsa"},
    {LIBSSH2_HOSTKEY_TYPE_DSS, LIBSSH2_KNOWNHOST_KEY_SSHDSS, "ssh-dss"},
};

// Longer lines are no host-key lines libssh2 could read; they are skipped, not truncated.
constexpr qint64 kMaxLine = 16 * 1024;

struct KnownHostsFree {
    void operator()(LIBSSH2_KNOWNHOSTS* hosts) const { libssh2_knownhost_free(hosts); }
};
using KnownHostsPtr = std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsFree>;

// Reads the file line by line: libssh2's own reader stops at the first line it cannot parse
// (certificate authorities, security-key types), which would hide every later host.
KnownHostsPtr load(LIBSSH2_SESSION* session, const QString& path)
{
    KnownHostsPtr hosts(libssh2_knownhost_init(session));
    if (!hosts)
        return hosts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return hosts;
    while (!file.atEnd()) {
        QByteArray line = file.readLine(kMaxLine);
        if (!line.endsWith('\n') && !file.atEnd()) {
            // The rest of an over-long line.
            while (!file.atEnd() && !file.readLine(kMaxLine).endsWith('\n')) {
            }
            continue;
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        libssh2_knownhost_readline(hosts.get(), line.constData(), size_t(line.size()), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    }
    return hosts;
}

int check(LIBSSH2_KNOWNHOSTS* hosts, const QByteArray& field, const char* key, size_t keyLength, int keyBit)
{
    struct libssh2_knownhost* found = nullptr;
    return libssh2_knownhost_checkp(hosts, field.constData(), -1, key, keyLength,
                                    LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | keyBit, &found);
}

const KeyType* keyTypeOf(int sessionType)
{
    for (const KeyType& t : kKeyTypes)
        if (t.sessionType == sessionType)
            return &t;
    return nullptr;
}

// The algorithm name at the start of an SSH key blob (a 32-bit length, then the name).
QByteArray blobName(const char* key, size_t length)
{
    if (length < 4)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(key);
    const size_t n = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | size_t(p[3]);
    if (n == 0 || n > 64 || n + 4 > length)
        return {};
    return QByteArray(key + 4, qsizetype(n));
}

Result<void> append(const QString& path, const QByteArray& line)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return Error{kDomain, -1, "Cannot create " + folder};
    if (folder == QDir::homePath() + "/.ssh")
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error{kDomain, -1, "Cannot open " + path + " to record the host key"};
    QByteArray bytes = line;
    // Keep an earlier last line that lacks its line end intact.
    if (const off_t end = ::lseek(fd, 0, SEEK_END); end > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, end - 1) == 1 && last != '\n')
            bytes.prepend('\n');
    }
    // One write: concurrent sessions appending their lines never interleave within a line.
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
    if (written != bytes.size())
        return Error{kDomain, -1, "Cannot record the host key in " + path};
    return {};
}

} // namespace

QString KnownHosts::defaultPath()
{
    return QDir::homePath() + "/.ssh/known_hosts";
}

QString KnownHosts::hostField(const QString& host, quint16 port)
{
    // ssh records names in lower case; a name typed in another case must find that line.
    const QString name = host.toLower();
    return port == 22 ? name : QStringLiteral("[%1]:%2").arg(name).arg(port);
}

QStringList KnownHosts::recordedAlgorithms(LIBSSH2_SESSION* session, const QString& host, quint16 port,
                                           const QString& path)
{
    QStringList names;
    const KnownHostsPtr hosts = load(session, path);
    if (!hosts)
        return names;
    const QByteArray field = hostField(host, port).toUtf8();
    // A made-up key never matches, so a mismatch means a key of this type is recorded.
    static const char kProbe[] = "-";
    for (const KeyType& t : kKeyTypes)
        if (check(hosts.get(), field, kProbe, 1, t.knownHostBit) == LIBSSH2_KNOWNHOST_CHECK_MISMATCH)
            names << QString::fromLatin1(t.algorithms);
    return names;
}

Result<void> KnownHosts::verify(LIBSSH2_SESSION* session, const QString& host, quint16 port, const QString& path)
{
    const QString field = hostField(host, port);
    size_t keyLength = 0;
    int sessionType = 0;
    const char* key = libssh2_session_hostkey(session, &keyLength, &sessionType);
    const KeyType* type = key ? keyTypeOf(sessionType) : nullptr;
    if (!type)
        return Error{kDomain, -1, "The server " + field + " offered no host key this program can check"};
    const KnownHostsPtr hosts = load(session, path);
    if (!hosts)
        return Error{kDomain, -1, "Cannot check the host key of " + field};

    switch (check(hosts.get(), field.toUtf8(), key, keyLength, type->knownHostBit)) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH:
        return {};
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
        return Error{kDomain, LIBSSH2_ERROR_HOSTKEY_SIGN,
                     "Host key verification failed: the host key of " + field +
                         " has changed since it was recorded in " + path + ". Nothing was sent to the server."};
    case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND:
        break;
    default:
        return Error{kDomain, -1, "Cannot check the host key of " + field};
    }

    const QByteArray name = blobName(key, keyLength);
    if (name.isEmpty())
        return Error{kDomain, -1, "The server " + field + " sent a malformed host key"};
    const QByteArray line = field.toUtf8() + ' ' + name + ' ' + QByteArray(key, qsizetype(keyLength)).toBase64() + '\n';
    if (auto added = append(path, line); !added)
        return added.error();
    log("Permanently added " + field + " (" + QString::fromLatin1(name) + ") to the list of known hosts.");
    return {};
}

} // namespace kolvo
