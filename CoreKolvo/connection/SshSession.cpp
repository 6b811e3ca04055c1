#include "connection/SshSession.h"

#include "connection/KnownHosts.h"
#include "extensions/FileExtensions.h"
#include "platform/Log.h"

#include <QFile>

#include <libssh2.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

static_assert(kolvo::SshSession::kTimedOut == LIBSSH2_ERROR_TIMEOUT);
static_assert(kolvo::SshSession::kAgain == LIBSSH2_ERROR_EAGAIN);

namespace kolvo {

namespace {

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (libssh2_init(0) != 0)
            fatalError("libssh2 cannot be initialised");
    });
}

bool listed(const QByteArray& methods, const char* name)
{
    return methods.split(',').contains(QByteArray(name));
}

// The openssh-key-v1 container keeps the public key in the clear, ahead of the encrypted part;
// its first string names the key type.
QByteArray opensshKeyType(const QByteArray& pem)
{
    static const QByteArray begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    static const QByteArray end = "-----END OPENSSH PRIVATE KEY-----";
    const qsizetype from = pem.indexOf(begin);
    const qsizetype to = pem.indexOf(end);
    if (from < 0 || to < from)
        return {};
    const QByteArray blob = QByteArray::fromBase64(pem.mid(from + begin.size(), to - from - begin.size()));
    qsizetype at = qsizetype(std::strlen("openssh-key-v1")) + 1;
    const auto string = [&]() -> QByteArray {
        if (at + 4 > blob.size())
            return {};
        const auto* p = reinterpret_cast<const unsigned char*>(blob.constData() + at);
        const qsizetype n = qsizetype((quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]);
        if (n < 0 || at + 4 + n > blob.size())
            return {};
        const QByteArray s = blob.mid(at + 4, n);
        at += 4 + n;
        return s;
    };
    if (!blob.startsWith("openssh-key-v1"))
        return {};
    string(); // cipher
    string(); // kdf
    string(); // kdf options
    at += 4;  // number of keys
    const QByteArray publicKey = string();
    // The public key blob starts with its own type string.
    if (publicKey.size() < 4)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(publicKey.constData());
    const qsizetype n = qsizetype((quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]);
    if (n <= 0 || 4 + n > publicKey.size())
        return {};
    return publicKey.mid(4, n);
}

} // namespace

// libssh2 hands the session's abstract pointer to the prompt callback.
struct KeyboardInteractive {
    static void respond(const char*, int, const char*, int, int count, const LIBSSH2_USERAUTH_KBDINT_PROMPT*,
                        LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract)
    {
        const auto* session = static_cast<const SshSession*>(*abstract);
        for (int i = 0; i < count; ++i) {
            // libssh2 frees each answer with free().
            responses[i].text = static_cast<char*>(std::malloc(size_t(session->m_keyboardPassword.size()) + 1));
            if (!responses[i].text) {
                responses[i].length = 0;
                continue;
            }
            std::memcpy(responses[i].text, session->m_keyboardPassword.constData(),
                        size_t(session->m_keyboardPassword.size()) + 1);
            responses[i].length = unsigned(session->m_keyboardPassword.size());
        }
    }
};

SshSession::SshSession(QString host, quint16 port)
    : m_host(std::move(host)), m_port(port), m_knownHostsPath(KnownHosts::defaultPath())
{
    initLibrary();
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SshSession::~SshSession()
{
    if (m_session) {
        // A polite goodbye when the server is reachable; never waited for.
        if (m_handshaken && !m_cancelled)
            libssh2_session_disconnect(m_session, "Closed");
        // With the socket shut, freeing sends nothing and cannot block or answer EAGAIN (which
        // in non-blocking mode would leave the session allocated).
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        libssh2_session_set_blocking(m_session, 1);
        libssh2_session_free(m_session);
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void SshSession::setTimeout(double seconds)
{
    if (seconds > 0)
        m_timeout = seconds;
}

int SshSession::timeoutMs() const
{
    const double ms = m_timeout * 1000.0;
    return ms >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(ms);
}

void SshSession::cancel()
{
    m_cancelled = true;
    const uint64_t one = 1;
    if (m_wakeFd >= 0) [[maybe_unused]]
        const auto n = ::write(m_wakeFd, &one, sizeof one);
}

SshSession::Wait SshSession::waitSocket(int timeoutMs, short extraEvents, int wakeFd)
{
    if (m_cancelled)
        return Wait::cancelled;
    short events = extraEvents;
    const int directions = m_session ? libssh2_session_block_directions(m_session) : 0;
    if (directions & LIBSSH2_SESSION_BLOCK_INBOUND)
        events |= POLLIN;
    if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND)
        events |= POLLOUT;
    if (!(events & (POLLIN | POLLOUT)))
        events |= POLLIN;
    pollfd fds[3] = {{m_fd, events, 0}, {m_wakeFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, wakeFd >= 0 ? 3 : 2, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::failed;
        if (m_cancelled)
            return Wait::cancelled;
        if (n == 0)
            return Wait::timedOut;
        return fds[0].revents ? Wait::ready : Wait::woken;
    }
}

int SshSession::waitFailure()
{
    switch (waitSocket(timeoutMs())) {
    case Wait::ready:
    case Wait::woken:
        return 0;
    case Wait::timedOut:
        return kTimedOut;
    case Wait::cancelled:
        return kCancelled;
    case Wait::failed:
        break;
    }
    return LIBSSH2_ERROR_SOCKET_RECV;
}

Error SshSession::error(const QString& what, int rc) const
{
    if (rc == kCancelled)
        return Error{kDomain, rc, what + ": the session was closed"};
    if (rc == kTimedOut)
        return Error{
            kDomain, rc,
            QStringLiteral("%1: %2:%3 did not answer within %4 s").arg(what, m_host).arg(m_port).arg(m_timeout)};
    char* message = nullptr;
    if (m_session)
        libssh2_session_last_error(m_session, &message, nullptr, 0);
    QString text = what;
    if (message && *message)
        text += ": " + QString::fromUtf8(message);
    return Error{kDomain, rc, text};
}

Result<void> SshSession::connectSocket()
{
    addrinfo hints{};
    hints.ai_family = 0; // IPv4 or IPv6, whichever the name resolves to
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = m_host.toUtf8();
    const QByteArray service = QByteArray::number(m_port);
    if (const int rc = ::getaddrinfo(host.constData(), service.constData(), &hints, &found); rc != 0)
        return Error{kDomain, -1, "Cannot resolve " + m_host + ": " + QString::fromUtf8(::gai_strerror(rc))};
    QString why = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            why = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            continue;
        }
        m_fd = fd;
        const Wait w = waitSocket(timeoutMs(), POLLOUT);
        int soError = 0;
        socklen_t length = sizeof soError;
        if (w == Wait::ready && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) == 0 && soError == 0) {
            ::freeaddrinfo(found);
            return {};
        }
        ::close(fd);
        m_fd = -1;
        if (w == Wait::cancelled) {
            ::freeaddrinfo(found);
            return error("Cannot connect", kCancelled);
        }
        why = w == Wait::timedOut ? QStringLiteral("timed out") : QString::fromLocal8Bit(std::strerror(soError));
    }
    ::freeaddrinfo(found);
    return Error{kDomain, -1, QStringLiteral("Cannot connect to %1:%2: %3").arg(m_host).arg(m_port).arg(why)};
}

Result<void> SshSession::connect()
{
    if (isConnected())
        return {};
    if (m_session)
        return Error{kDomain, -1, "The session failed earlier and cannot connect again"};
    if (auto reached = connectSocket(); !reached)
        return reached;
    m_session = libssh2_session_init_ex(nullptr, nullptr, nullptr, this);
    if (!m_session)
        return Error{kDomain, -1, "Cannot create an SSH session"};
    libssh2_session_set_blocking(m_session, 0);

    const QStringList recorded = KnownHosts::recordedAlgorithms(m_session, m_host, m_port, m_knownHostsPath);
    if (!recorded.isEmpty())
        libssh2_session_method_pref(m_session, LIBSSH2_METHOD_HOSTKEY, recorded.join(',').toLatin1().constData());

    if (const int rc = retry([&] { return libssh2_session_handshake(m_session, m_fd); }); rc != 0) {
        if (!recorded.isEmpty() && rc == LIBSSH2_ERROR_KEX_FAILURE)
            return Error{kDomain, rc,
                         "Host key verification failed: " + KnownHosts::hostField(m_host, m_port) +
                             " no longer offers the type of host key recorded in " + m_knownHostsPath};
        return error(QStringLiteral("SSH handshake with %1:%2 failed").arg(m_host).arg(m_port), rc);
    }
    if (auto checked = KnownHosts::verify(m_session, m_host, m_port, m_knownHostsPath); !checked)
        return checked;
    m_handshaken = true;
    return {};
}

Result<void> SshSession::authenticate(const SshLogin& login)
{
    if (m_authenticated)
        return {};
    if (!isConnected())
        return Error{kDomain, -1, "Not connected"};
    const QByteArray user = login.userName.toUtf8();
    char* methods = nullptr;
    for (;;) {
        methods = libssh2_userauth_list(m_session, user.constData(), unsigned(user.size()));
        if (methods || libssh2_userauth_authenticated(m_session))
            break;
        const int rc = libssh2_session_last_errno(m_session);
        if (rc != LIBSSH2_ERROR_EAGAIN)
            return error("Cannot log in", rc);
        if (const int w = waitFailure(); w != 0)
            return error("Cannot log in", w);
    }
    if (libssh2_userauth_authenticated(m_session)) {
        m_authenticated = true;
        return {};
    }
    const QByteArray offered(methods);
    Result<void> done = login.kind == SshLogin::Kind::password ? authenticateWithPassword(login, user, offered)
                                                               : authenticateWithKey(login, user);
    m_authenticated = done.ok() && libssh2_userauth_authenticated(m_session);
    return done;
}

Result<void> SshSession::authenticateWithPassword(const SshLogin& login, const QByteArray& user,
                                                  const QByteArray& methods)
{
    const QByteArray password = login.password.toUtf8();
    int rc = LIBSSH2_ERROR_METHOD_NOT_SUPPORTED;
    if (listed(methods, "password")) {
        rc = retry([&] {
            return libssh2_userauth_password_ex(m_session, user.constData(), unsigned(user.size()),
                                                password.constData(), unsigned(password.size()), nullptr);
        });
    } else if (listed(methods, "keyboard-interactive")) {
        // Servers that check passwords through PAM often take them only this way.
        m_keyboardPassword = password;
        rc = retry([&] {
            return libssh2_userauth_keyboard_interactive_ex(m_session, user.constData(), unsigned(user.size()),
                                                            &KeyboardInteractive::respond);
        });
        m_keyboardPassword.fill('\0');
        m_keyboardPassword.clear();
    }
    if (rc == 0)
        return {};
    if (rc == LIBSSH2_ERROR_METHOD_NOT_SUPPORTED)
        return Error{kDomain, rc, "The server does not accept passwords for " + login.userName};
    return error("Password login as " + login.userName + " failed", rc);
}

Result<void> SshSession::authenticateWithKey(const SshLogin& login, const QByteArray& user)
{
    if (!QFile::exists(login.privateKeyPath))
        return Error{kDomain, LIBSSH2_ERROR_FILE, "The private key " + login.privateKeyPath + " does not exist"};
    const QByteArray privateKey = QFile::encodeName(login.privateKeyPath);
    // libssh2 derives the public key from the private one when no public key file is at hand.
    QByteArray publicKey;
    if (login.publicKeyPath && QFile::exists(*login.publicKeyPath))
        publicKey = QFile::encodeName(*login.publicKeyPath);
    const QByteArray passphrase = login.passphrase.toUtf8();
    const int rc = retry([&] {
        return libssh2_userauth_publickey_fromfile_ex(m_session, user.constData(), unsigned(user.size()),
                                                      publicKey.isEmpty() ? nullptr : publicKey.constData(),
                                                      privateKey.constData(), passphrase.constData());
    });
    if (rc == 0)
        return {};
    if (rc == LIBSSH2_ERROR_FILE)
        return error("Cannot read the private key " + login.privateKeyPath + " (wrong pass-phrase?)", rc);
    if (isRsaKeyFile(login.privateKeyPath, login.publicKeyPath)) {
        log("The server refused the RSA key " + login.privateKeyPath +
            ": libssh2 1.10 signs RSA keys only with SHA-1 (ssh-rsa), which current OpenSSH servers refuse; "
            "use an ed25519 key.");
    }
    return error("Key login as " + login.userName + " with " + login.privateKeyPath + " failed", rc);
}

bool SshSession::isRsaKeyFile(const QString& privateKeyPath, const std::optional<QString>& publicKeyPath)
{
    // The form asks this for whatever path the user typed or picked: a FIFO or a device there
    // must neither hang the window nor be read, so only bounded regular files are looked at.
    constexpr qint64 kPublicKeyLimit = 16 * 1024;
    constexpr qint64 kPrivateKeyLimit = 64 * 1024;
    if (publicKeyPath) {
        if (const Result<QByteArray> pub = readRegularFile(*publicKeyPath, kPublicKeyLimit); pub.ok()) {
            const QList<QByteArray> words = pub.value().simplified().split(' ');
            return words.first() == "ssh-rsa";
        }
    }
    const Result<QByteArray> pem = readRegularFile(privateKeyPath, kPrivateKeyLimit);
    if (!pem.ok())
        return false;
    if (pem.value().contains("BEGIN RSA PRIVATE KEY"))
        return true;
    return opensshKeyType(pem.value()) == "ssh-rsa";
}

Result<LIBSSH2_CHANNEL*> SshSession::openChannel(const Environment& environment, const std::optional<QString>& terminal,
                                                 int cols, int rows)
{
    if (!m_authenticated)
        return Error{kDomain, -1, "Not logged in"};
    LIBSSH2_CHANNEL* channel = nullptr;
    for (;;) {
        channel = libssh2_channel_open_session(m_session);
        if (channel)
            break;
        const int rc = libssh2_session_last_errno(m_session);
        if (rc != LIBSSH2_ERROR_EAGAIN)
            return error("Cannot open a channel", rc);
        if (const int w = waitFailure(); w != 0)
            return error("Cannot open a channel", w);
    }
    for (const auto& [name, value] : environment) {
        const QByteArray n = name.toUtf8();
        const QByteArray v = value.toUtf8();
        // Servers refuse variables they do not accept (AcceptEnv); that is no failure.
        const int rc = retry([&] {
            return libssh2_channel_setenv_ex(channel, n.constData(), unsigned(n.size()), v.constData(),
                                             unsigned(v.size()));
        });
        if (rc == kTimedOut || rc == kCancelled) {
            closeChannel(channel);
            return error("Cannot set up the channel", rc);
        }
    }
    if (terminal) {
        const QByteArray type = terminal->toUtf8();
        const int rc = retry([&] {
            return libssh2_channel_request_pty_ex(channel, type.constData(), unsigned(type.size()), nullptr, 0, cols,
                                                  rows, 0, 0);
        });
        if (rc != 0) {
            const Error e = error("Cannot get a terminal", rc);
            closeChannel(channel);
            return e;
        }
    }
    return channel;
}

int SshSession::closeChannel(LIBSSH2_CHANNEL* channel)
{
    if (!channel)
        return -1;
    int status = -1;
    if (!m_cancelled) {
        if (retry([&] { return libssh2_channel_close(channel); }) == 0 &&
            retry([&] { return libssh2_channel_wait_closed(channel); }) == 0)
            status = libssh2_channel_get_exit_status(channel);
    }
    libssh2_channel_free(channel);
    return status;
}

} // namespace kolvo
