#pragma once

#include "connection/ReturnType.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace kolvo {

class ProcessRunner;
class Remote;

// A server's tunnel: a local ssh that forwards four free local ports to the agent's loopback
// ports, and the ports and process id it runs with. Owned by its Remote; main thread only (its
// completions are called on the main thread too, once per request).
//
// The tunnel is idle, finding ports, starting (ssh runs, no output yet) or open (ssh has written
// its first output). Asking again while it is finding ports, starting or open starts nothing and
// answers with that tunnel's outcome. ssh's exit is always observed: the tunnel is idle again, and
// a pid that has exited is never signalled.
//
// The port script sees only sockets that exist already, so tunnels drawing at the same moment can
// be handed the same port. The process keeps one list of the local ports its tunnels hold (from
// the moment a tunnel takes them until it is closed, fails, ends or is destroyed; any thread, one
// mutex): a draw that meets a held port, or repeats one, is drawn again, a bounded number of times.
class KolvoLocalProcess : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(ReturnType)>;
    enum class State { idle, findingPorts, starting, open };

    // The agent's ports on the server's 127.0.0.1.
    static constexpr int kAgentSocketPort = 26510;
    static constexpr int kAgentRestPort = 26511;
    static constexpr int kAgentUnPrivSocketPort = 26610;
    static constexpr int kAgentUnPrivRestPort = 26611;
    static inline const QString kBundle = QStringLiteral("com.vestrel.CoreKolvo");

    KolvoLocalProcess();
    // Stops the ssh; requests still waiting get Failure.
    ~KolvoLocalProcess() override;

    std::optional<qint32> socketPort;
    std::optional<qint32> restPort;
    std::optional<qint32> unPrivSocketPort;
    std::optional<qint32> unPrivRestPort;
    // The ssh's pid while it runs (from its start on), else 0.
    qint32 tunnelPid() const;
    State state() const { return m_state; }

    // The port step, then openTunnelToRemote (Remote::openTunnel). When ssh cannot listen on a
    // drawn port (another program took it meanwhile), fresh ports are drawn once more.
    void openTunnel(const Remote& remote, Completion completion);
    // Starts ssh with the stored ports. Failure when a port is absent or unusable (0 or outside
    // 1...65535), repeated or held by another tunnel of this program, when ssh cannot start, or
    // when it ends before writing anything.
    void openTunnelToRemote(const Remote& remote, Completion completion);
    void closeTunnelToRemote();
    // The "port" script's four numbers (WebSocket, REST, unprivileged WebSocket, unprivileged
    // REST), or four zeros when it is missing, fails or prints something else.
    void freshPortNumber(std::function<void(qint32, qint32, qint32, qint32)> completion);

    // Runs "kill_all_tunnels" without waiting for it.
    static void closeAllTunnels();
    // The key folder (created on demand, owner only), or nothing.
    static std::optional<QString> savedKeyPath();
    // Makes the server's key pair with "make_key" unless its private key exists (then Success
    // at once). Failure unless the script exits 0, prints nothing and leaves both files.
    static void generatePrivateKeyPair(const Remote& remote, Completion completion);
    static QString privateKeyPath(const Remote& remote);

    // The tunnel's ssh arguments after the program (the server's port, the forwards with the
    // destination between the first and the second, the key, the host-key rule).
    static QStringList tunnelArguments(const QString& userName, const QString& remoteAddress, qint64 sshPort,
                                       const QString& privateKey, const std::array<qint32, 4>& ports);
    // Four ports from the "port" script's output, or nothing.
    static std::optional<std::array<qint32, 4>> parsePorts(const QByteArray& output);
    // The tunnel's ssh environment: this program's, and for a key whose pass-phrase is in the
    // keychain, our askpass helper told the key file and the account (never the pass-phrase).
    // Empty: inherit unchanged.
    static QStringList tunnelEnvironment(const QString& privateKey, const std::optional<QString>& keyPassphraseAccount);
    static inline const QString kAskpassHelper = QStringLiteral("kolvo-askpass");

private:
    struct Target {
        QString remoteName;
        QString userName;
        QString remoteAddress;
        qint64 sshPort = 0;
        QString privateKey;
        std::optional<QString> keyPassphraseAccount; // an account name, never the secret
    };
    static Target targetOf(const Remote& remote);
    void drawPorts(const Target& target, quint64 generation, int draw);
    void launch(const Target& target);
    void settle(ReturnType outcome);
    void onExit(ProcessRunner* runner, int exitCode);
    void stopRunner();
    void releasePorts();

    State m_state = State::idle;
    std::vector<Completion> m_waiting;
    QPointer<ProcessRunner> m_runner;
    qint32 m_pid = 0;
    quint64 m_generation = 0; // a close or a new open makes older port results stale
    QString m_address;        // how log lines name the server: its display name and address
    Target m_target;
    bool m_mayRedraw = false;      // this open's ports came from the script and have not been redrawn
    bool m_forwardRefused = false; // the running ssh said it could not listen on a local port
};

} // namespace kolvo
