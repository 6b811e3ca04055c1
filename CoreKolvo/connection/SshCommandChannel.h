#pragma once

#include "connection/SshLogin.h"
#include "connection/SshSession.h"
#include "platform/Result.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kolvo {

class SshWorker;

// The output of one remote command.
struct SshCommandOutput {
    QByteArray standardOutput;
    QByteArray standardError;
    int exitStatus = -1;
};

// An SSH session that runs one command at a time: connect, log in, then execute commands, each
// on a channel of its own. connect() and authenticate() block (call them off the main thread);
// execute() queues the command on the session's own worker thread and calls its completion
// there, once, in the order the commands were given. One mutex keeps the session on one thread
// at a time.
class SshCommandChannel {
public:
    // command: the command line as given; output: its standard output when it exited with
    // status 0; error: why there is no output (transport, login, or a non-zero exit status).
    using Completion =
        std::function<void(const QString& command, std::optional<QString> output, std::optional<Error> error)>;

    static inline const QString kDomain = SshSession::kDomain;
    // Remote output beyond this is dropped and the command fails: a hostile server cannot
    // exhaust memory.
    static constexpr qsizetype kMaxOutput = 16 * 1024 * 1024;

    // Fails without connecting on an empty host.
    [[nodiscard]] static Result<std::shared_ptr<SshCommandChannel>>
    create(const QString& host, quint16 port, SshSession::Environment environment = {},
           std::optional<QString> terminal = std::nullopt);
    // Stops a running command at once; queued commands complete with an error.
    ~SshCommandChannel();
    SshCommandChannel(const SshCommandChannel&) = delete;
    SshCommandChannel& operator=(const SshCommandChannel&) = delete;

    // Seconds the session waits for the server to make progress (SshSession::setTimeout).
    void setTimeout(double seconds);
    void setKnownHostsPath(const QString& path);

    SshCommandChannel& connect();
    SshCommandChannel& authenticate(const SshLogin& login);
    bool isAuthenticated() const;
    // Why the last connect or authenticate failed.
    std::optional<Error> lastError() const;

    void execute(const QString& command, Completion completion);
    // Ends a connect, login or command in progress at once (from any thread); the channel is
    // unusable afterwards.
    void cancel() { m_session.cancel(); }
    // Runs a command on the calling thread; blocks.
    [[nodiscard]] Result<SshCommandOutput> run(const QString& command);

private:
    SshCommandChannel(const QString& host, quint16 port, SshSession::Environment environment,
                      std::optional<QString> terminal);
    void runNext();

    struct Pending {
        QString command;
        Completion completion;
    };

    SshSession m_session;
    SshSession::Environment m_environment;
    std::optional<QString> m_terminal;
    mutable std::mutex m_mutex; // the session
    std::optional<Error> m_lastError;

    std::mutex m_pendingMutex;
    std::deque<Pending> m_pending;
    std::unique_ptr<SshWorker> m_worker;
};

} // namespace kolvo
