#pragma once

#include "connection/SshLogin.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <optional>

using LIBSSH2_SESSION = struct _LIBSSH2_SESSION;
using LIBSSH2_CHANNEL = struct _LIBSSH2_CHANNEL;

namespace kolvo {

// One libssh2 session over a non-blocking socket: connecting, the host-key check, the login,
// and the poll() that every non-blocking call needs. Not thread-safe: its owner (a command or
// shell channel) uses it from one thread at a time. cancel() is safe from any thread.
class SshSession {
public:
    using Environment = QList<QPair<QString, QString>>;
    static inline const QString kDomain = QStringLiteral("com.vestrel.kolvo.ssh");
    // Error codes of our own, next to libssh2's negative ones.
    static constexpr int kTimedOut = -9; // LIBSSH2_ERROR_TIMEOUT
    static constexpr int kAgain = -37;   // LIBSSH2_ERROR_EAGAIN
    static constexpr int kCancelled = -1000;

    SshSession(QString host, quint16 port);
    ~SshSession();
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    // Seconds the session waits for the server to make progress before it gives up. It bounds
    // each wait, not a whole login, so a slow but live server is never cut off.
    void setTimeout(double seconds);
    double timeout() const { return m_timeout; }
    // Where the host key is checked and recorded (~/.ssh/known_hosts unless set).
    void setKnownHostsPath(QString path) { m_knownHostsPath = std::move(path); }

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

    [[nodiscard]] Result<void> connect();
    [[nodiscard]] Result<void> authenticate(const SshLogin& login);
    bool isConnected() const { return m_session && m_handshaken; }
    bool isAuthenticated() const { return m_authenticated; }

    // Opens a channel, sets the environment (what the server accepts) and, when a terminal type
    // is given, asks for a pseudo-terminal of that type and size.
    [[nodiscard]] Result<LIBSSH2_CHANNEL*>
    openChannel(const Environment& environment, const std::optional<QString>& terminal, int cols = 80, int rows = 24);
    // Closes and frees a channel (its exit status first, when asked).
    int closeChannel(LIBSSH2_CHANNEL* channel);

    // Wakes every wait of this session; later waits fail at once.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    LIBSSH2_SESSION* raw() const { return m_session; }
    int socket() const { return m_fd; }
    int wakeFd() const { return m_wakeFd; }

    enum class Wait { ready, woken, timedOut, cancelled, failed };
    // Waits for the directions libssh2 last blocked on (readable when it names none), for extra
    // events, or for wakeFd to become readable (woken); timeoutMs < 0 waits until cancelled.
    Wait waitSocket(int timeoutMs, short extraEvents = 0, int wakeFd = -1);
    int timeoutMs() const;

    // Repeats a libssh2 call while it answers LIBSSH2_ERROR_EAGAIN, waiting for the socket in
    // between; gives its final answer, kTimedOut or kCancelled.
    template <typename Call> int retry(Call call)
    {
        for (;;) {
            const int rc = call();
            if (rc != kAgain)
                return rc;
            if (const int w = waitFailure(); w != 0)
                return w;
        }
    }

    // An Error for a failed call: libssh2's own message, or ours for kTimedOut / kCancelled.
    Error error(const QString& what, int rc) const;

    // Whether the key is an RSA key, by the first word of its public key file when that can be
    // read, else by the private key's header. Only small regular files are read, without blocking.
    static bool isRsaKeyFile(const QString& privateKeyPath, const std::optional<QString>& publicKeyPath);

private:
    int waitFailure();
    Result<void> connectSocket();
    Result<void> authenticateWithPassword(const SshLogin& login, const QByteArray& user, const QByteArray& methods);
    Result<void> authenticateWithKey(const SshLogin& login, const QByteArray& user);

    QString m_host;
    quint16 m_port;
    QString m_knownHostsPath;
    double m_timeout = 60.0;
    int m_fd = -1;
    int m_wakeFd = -1;
    LIBSSH2_SESSION* m_session = nullptr;
    bool m_handshaken = false;
    bool m_authenticated = false;
    std::atomic<bool> m_cancelled{false};
    QByteArray m_keyboardPassword; // only during a keyboard-interactive login

    friend struct KeyboardInteractive;
};

} // namespace kolvo
