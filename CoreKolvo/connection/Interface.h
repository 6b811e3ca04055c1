#pragma once

#include "connection/OperationQueue.h"
#include "connection/SshCommandChannel.h"
#include "connection/SshLogin.h"
#include "platform/Result.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kolvo {

class Commandable;
class Remote;
class SshWorker;

// An SSH command session to one server. Construction reads the login from the record and the
// keychain; login() then connects and authenticates on the session's own thread, so nothing
// here blocks the main thread. Commands run one at a time, in the order given, each as an
// SSHOperation; commands given before the login has finished wait for it (and fail when it
// fails). Used on the main thread; every completion is called exactly once, on the main thread.
class Interface {
public:
    using Completion = std::function<void(Result<QString>)>;

    // The wrapper's time-out for these sessions, in seconds: the longest the server may stay
    // silent during a step. Generous, so a slow but healthy login never fails; a dead server
    // still fails, when its socket does.
    static constexpr double kTimeout = 1000.0;

    explicit Interface(std::shared_ptr<Remote> remote);
    // Ends a login or command in progress; waiting commands complete with an error.
    ~Interface();
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    // done(ok) on the main thread. A port outside 0...65535 fails without connecting.
    void login(std::function<void(Result<void>)> done);
    bool isAuthenticated() const { return m_state == State::authenticated; }

    void execute(const QString& command, Completion completion);
    // The catalogue's command for the server's release; fails at once (domain
    // "com.vestrel.kolvo", code 0) when the record has no release or the catalogue no command.
    void runCommand(const QString& name, const Commandable& matrix, Completion completion);
    void runCommand(const QString& name, const Commandable& matrix, const QStringList& arguments,
                    Completion completion);
    // Adds the filled command to commandBuffer; nothing when there is no release or command.
    void batchCommand(const QString& name, const Commandable& matrix, std::function<void(QString)> completionBlock);
    void batchCommand(const QString& name, const Commandable& matrix, const QStringList& arguments,
                      std::function<void(QString)> completionBlock);
    // Runs the buffered commands as one line joined with ";" and hands output line i to block
    // i. The buffer is emptied, so a later run does not send these commands again.
    void runCommandBuffer(Completion completion);
    // The probe of a server whose release is not known yet: "GetLinuxVersion" (then
    // "HushShellLogin"); its output, or nothing.
    void establishConnection(std::function<void(std::optional<QString>)> completion);
    void hushShellLogin(std::function<void()> completion);

    // Lines of a command's output: split at "\n", a "\r" before it removed, empty lines dropped.
    static QStringList outputLines(const QString& output);

    std::shared_ptr<SshCommandChannel> ssh; // absent when the record's address or port is unusable
    SshLogin authChallenge;
    std::shared_ptr<Remote> remote;
    std::unique_ptr<OperationQueue> operationQueue;
    QList<QPair<QString, std::function<void(QString)>>> commandBuffer;

private:
    enum class State { idle, loggingIn, authenticated, failed };

    std::optional<Error> m_unusable; // why no channel could be made
    State m_state = State::idle;
    std::shared_ptr<SshWorker> m_loginWorker;
    // The login's completion until its job takes it; a job dropped unstarted leaves it here.
    std::shared_ptr<std::function<void(Result<void>)>> m_pendingLogin;
    // Expires with the Interface; late results on the main thread check it before using this.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace kolvo
