/*
 * Runs shell commands on one server over a single SSH channel, one after another. The constructor
 * prepares the channel and a suspended queue, login() authenticates on a worker thread and then
 * releases the queue, and execute() is the path by which the named, batched and probe commands
 * reach that queue. Results come back through the main thread, where the session state is also
 * changed. A login that fails cancels the waiting commands first and only then lets the queue go,
 * so they finish with an error instead of running.
 */
#include "connection/Interface.h"

#include "catalog/CommandMatrix.h"
#include "catalog/Commandable.h"
#include "catalog/LinuxCommand.h"
#include "connection/SSHOperation.h"
#include "connection/SshWorker.h"
#include "model/Remote.h"
#include "platform/Dispatch.h"
#include "platform/KeychainStore.h"
#include "platform/Log.h"

#include <utility>

namespace kolvo {

namespace {

// The probe runs before the server's release is known.
const QString kProbeRelease = QStringLiteral("Ubuntu");

Error noCommand()
{
    return Error::kolvo(0, QStringLiteral("No release or no command for this server"));
}

// A missing account name and a missing keychain entry both end as an empty string, so the login is
// still built and the server decides.
QString secret(const std::optional<QString>& account)
{
    return KeychainStore::get(account.value_or(QString())).value_or(QString());
}

} // namespace

Interface::Interface(std::shared_ptr<Remote> record)
    : remote(std::move(record)), operationQueue(std::make_unique<OperationQueue>("ssh-operations", 1))
{
    // Commands given before the login wait for it.
    operationQueue->setSuspended(true);
    // The record holds keychain account names, not the secrets themselves, hence the lookup in
    // both branches.
    if (remote->connectionProtocol == ConnectionProtocol::password) {
        authChallenge = SshLogin::byPassword(remote->userName, secret(remote->password));
    } else {
        authChallenge = SshLogin::byKeyFiles(remote->userName, secret(remote->keyPassphrase),
                                             remote->privateKey + ".pub", remote->privateKey);
    }
    // The range is checked before the cast to quint16, which would wrap silently: 65558 would
    // become port 22. Each early return here sets m_unusable and leaves ssh empty, and login()
    // relies on that pairing.
    if (remote->sshPort < 0 || remote->sshPort > 65535) {
        m_unusable =
            Error{SshSession::kDomain, -1, QStringLiteral("The SSH port %1 is outside 0...65535").arg(remote->sshPort)};
        return;
    }
    auto made = SshCommandChannel::create(remote->remoteAddress, quint16(remote->sshPort));
    if (!made) {
        m_unusable = made.error();
        return;
    }
    ssh = *made;
    ssh->setTimeout(kTimeout);
}

// The order matters. Cancelling the channel comes first so that a blocked login or command can
// end, then the login worker goes because its job uses the queue by raw pointer, and the queue
// goes last.
Interface::~Interface()
{
    if (ssh)
        ssh->cancel();
    m_loginWorker.reset();
    // The worker drops a job it has not started; its login is still answered, once.
    if (m_pendingLogin && *m_pendingLogin)
        dispatch::main([done = std::move(*m_pendingLogin)] {
            done(Error{SshSession::kDomain, SshSession::kCancelled, QStringLiteral("The SSH session is closed")});
        });
    operationQueue.reset();
}

void Interface::login(std::function<void(Result<void>)> done)
{
    // Only the first login() does any work. A repeated call is answered from the current state,
    // still through dispatch, so done does not run inside login().
    if (m_state != State::idle) {
        const Result<void> outcome = m_state == State::authenticated
                                         ? Result<void>()
                                         : Result<void>(Error{SshSession::kDomain, -1, "A login was already made"});
        dispatch::main([done, outcome] { done(outcome); });
        return;
    }
    if (!ssh) {
        m_state = State::failed;
        // Cancel before resuming: the other order would let a waiting command start with no
        // channel.
        operationQueue->cancelAllOperations();
        operationQueue->setSuspended(false);
        dispatch::main([done, why = *m_unusable] { done(why); });
        return;
    }
    m_state = State::loggingIn;
    m_loginWorker = std::make_shared<SshWorker>("ssh-login");
    // The job captures this as a plain pointer, so the weak pointer is what tells the late
    // main-thread block whether the members still exist.
    std::weak_ptr<void> alive = m_lifetime;
    m_pendingLogin = std::make_shared<std::function<void(Result<void>)>>(std::move(done));
    // The queue outlives the job: the Interface joins this worker before it drops the queue.
    m_loginWorker->async(
        [channel = ssh, login = authChallenge, pending = m_pendingLogin, queue = operationQueue.get(), alive, this] {
            // Taking the function out leaves null behind, which tells the destructor that this job
            // will answer the login itself. Without the exchange done could be called twice.
            const std::function<void(Result<void>)> done = std::exchange(*pending, nullptr);
            channel->connect().authenticate(login);
            const bool ok = channel->isAuthenticated();
            // Read here on the worker, before the queue is released, because a later command on
            // the same channel could change its last error.
            const Error why = channel->lastError().value_or(Error{SshSession::kDomain, -1, "Login refused"});
            if (!ok)
                queue->cancelAllOperations();
            queue->setSuspended(false);
            // Only the state change depends on the Interface being alive; done is called either
            // way.
            dispatch::main([this, alive, ok, why, done] {
                if (alive.lock())
                    m_state = ok ? State::authenticated : State::failed;
                done(ok ? Result<void>() : Result<void>(why));
            });
        });
}

// Before login the operation just waits in the suspended queue. After a failed login the queue is
// running, so the operation is cancelled before it is added and its completion block reports the
// error.
void Interface::execute(const QString& command, Completion completion)
{
    auto operation = std::make_shared<SSHOperation>(remote, ssh);
    operation->command = command;
    if (m_state == State::failed)
        operation->cancel();
    // The block takes a raw pointer because a shared one would make the operation keep itself
    // alive through its own block.
    SSHOperation* op = operation.get();
    operation->setCompletionBlock([op, completion] {
        // This starting value remains only for a cancelled operation that left neither result nor
        // error. An error wins over a result when both are set.
        Result<QString> outcome = Error{SshSession::kDomain, -1, QStringLiteral("The SSH session is closed")};
        if (op->result && !op->error)
            outcome = *op->result;
        else if (op->error)
            outcome = *op->error;
        else if (!op->isCancelled())
            outcome = Error{SshSession::kDomain, -1, QStringLiteral("The command gave neither output nor an error")};
        dispatch::main([completion, outcome] { completion(outcome); });
    });
    operationQueue->addOperation(std::move(operation));
}

void Interface::runCommand(const QString& name, const Commandable& matrix, Completion completion)
{
    runCommand(name, matrix, {}, std::move(completion));
}

// When no command can be found, completion runs before this call returns, unlike the results of
// execute(), which arrive later.
void Interface::runCommand(const QString& name, const Commandable& matrix, const QStringList& arguments,
                           Completion completion)
{
    if (!remote->linuxRelease) {
        completion(noCommand());
        return;
    }
    const std::optional<QString> line = matrix.command(name, *remote->linuxRelease, arguments);
    if (!line) {
        completion(noCommand());
        return;
    }
    execute(*line, std::move(completion));
}

void Interface::batchCommand(const QString& name, const Commandable& matrix,
                             std::function<void(QString)> completionBlock)
{
    batchCommand(name, matrix, {}, std::move(completionBlock));
}

// A command that cannot be filled is skipped along with its block, which will then never be
// called.
void Interface::batchCommand(const QString& name, const Commandable& matrix, const QStringList& arguments,
                             std::function<void(QString)> completionBlock)
{
    if (!remote->linuxRelease)
        return;
    if (const std::optional<QString> line = matrix.command(name, *remote->linuxRelease, arguments))
        commandBuffer.append({*line, std::move(completionBlock)});
}

// For example "a\r\n\r\nb\n" gives "a" and "b": the middle line is empty once its "\r" is gone.
QStringList Interface::outputLines(const QString& output)
{
    QStringList lines;
    for (QString line : output.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// Output is matched to blocks by position, so each buffered command has to print exactly one
// non-empty line. With three commands where the second prints nothing, the third's line goes to
// the second block. On failure no block runs, only completion.
void Interface::runCommandBuffer(Completion completion)
{
    QStringList lines;
    QList<std::function<void(QString)>> blocks;
    for (const auto& [line, block] : commandBuffer) {
        lines << line;
        blocks << block;
    }
    // Emptied before execute(), so commands batched from now on belong to the next run.
    commandBuffer.clear();
    execute(lines.join(';'), [blocks, completion](Result<QString> outcome) {
        if (!outcome) {
            log("Fail batch: " + outcome.error().message);
        } else {
            const QStringList out = outputLines(*outcome);
            // Lines beyond the buffered commands have no block.
            for (qsizetype i = 0; i < out.size() && i < blocks.size(); ++i)
                if (blocks[i])
                    blocks[i](out[i]);
        }
        if (completion)
            completion(outcome);
    });
}

// The caller gets the probe's text only after the hush command has finished, whatever that
// command's result.
void Interface::establishConnection(std::function<void(std::optional<QString>)> completion)
{
    const std::optional<QString> probe = CommandMatrix().command(LinuxCommand::getLinuxVersion, kProbeRelease);
    if (!probe) {
        completion(std::nullopt);
        return;
    }
    std::weak_ptr<void> alive = m_lifetime;
    execute(*probe, [this, alive, completion](Result<QString> outcome) {
        if (!outcome || outcome->isEmpty()) {
            completion(std::nullopt);
            return;
        }
        const QString text = *outcome;
        // Without the Interface there is no queue for a second command, but the probe did succeed,
        // so its text is still delivered.
        if (!alive.lock()) {
            completion(text);
            return;
        }
        hushShellLogin([completion, text] { completion(text); });
    });
}

// The outcome is ignored, so a failure here does not hold up the caller.
void Interface::hushShellLogin(std::function<void()> completion)
{
    const std::optional<QString> line = CommandMatrix().command(LinuxCommand::hushShellLogin, kProbeRelease);
    if (!line) {
        completion();
        return;
    }
    execute(*line, [completion](const Result<QString>&) { completion(); });
}

} // namespace kolvo
