#include "connection/SshCommandChannel.h"

#include "connection/SshWorker.h"

#include <libssh2.h>

namespace kolvo {

Result<std::shared_ptr<SshCommandChannel>> SshCommandChannel::create(const QString& host, quint16 port,
                                                                     SshSession::Environment environment,
                                                                     std::optional<QString> terminal)
{
    if (host.trimmed().isEmpty())
        return Error{kDomain, -1, "No host to connect to"};
    return std::shared_ptr<SshCommandChannel>(
        new SshCommandChannel(host, port, std::move(environment), std::move(terminal)));
}

SshCommandChannel::SshCommandChannel(const QString& host, quint16 port, SshSession::Environment environment,
                                     std::optional<QString> terminal)
    : m_session(host, port), m_environment(std::move(environment)), m_terminal(std::move(terminal)),
      m_worker(std::make_unique<SshWorker>("ssh-command"))
{
}

SshCommandChannel::~SshCommandChannel()
{
    m_session.cancel();
    m_worker.reset();
    std::deque<Pending> left;
    {
        std::lock_guard lock(m_pendingMutex);
        left.swap(m_pending);
    }
    for (Pending& p : left)
        p.completion(p.command, std::nullopt, m_session.error("Cannot run " + p.command, SshSession::kCancelled));
}

void SshCommandChannel::setTimeout(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_session.setTimeout(seconds);
}

void SshCommandChannel::setKnownHostsPath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_session.setKnownHostsPath(path);
}

SshCommandChannel& SshCommandChannel::connect()
{
    std::lock_guard lock(m_mutex);
    if (auto done = m_session.connect(); !done)
        m_lastError = done.error();
    return *this;
}

SshCommandChannel& SshCommandChannel::authenticate(const SshLogin& login)
{
    std::lock_guard lock(m_mutex);
    if (!m_session.isConnected()) {
        if (!m_lastError)
            m_lastError = Error{kDomain, -1, "Not connected"};
    } else if (auto done = m_session.authenticate(login); !done) {
        m_lastError = done.error();
    }
    return *this;
}

bool SshCommandChannel::isAuthenticated() const
{
    std::lock_guard lock(m_mutex);
    return m_session.isAuthenticated();
}

std::optional<Error> SshCommandChannel::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void SshCommandChannel::execute(const QString& command, Completion completion)
{
    {
        std::lock_guard lock(m_pendingMutex);
        m_pending.push_back({command, std::move(completion)});
    }
    m_worker->async([this] { runNext(); });
}

void SshCommandChannel::runNext()
{
    Pending next;
    {
        std::lock_guard lock(m_pendingMutex);
        if (m_pending.empty())
            return;
        next = std::move(m_pending.front());
        m_pending.pop_front();
    }
    Result<SshCommandOutput> result = run(next.command);
    if (!result) {
        next.completion(next.command, std::nullopt, result.error());
        return;
    }
    const SshCommandOutput& out = *result;
    if (out.exitStatus != 0) {
        QString message = QStringLiteral("The command exited with status %1").arg(out.exitStatus);
        if (const QString err = QString::fromUtf8(out.standardError).trimmed(); !err.isEmpty())
            message += ": " + err;
        next.completion(next.command, std::nullopt, Error{kDomain, out.exitStatus, message});
        return;
    }
    next.completion(next.command, QString::fromUtf8(out.standardOutput), std::nullopt);
}

Result<SshCommandOutput> SshCommandChannel::run(const QString& command)
{
    std::lock_guard lock(m_mutex);
    if (!m_session.isAuthenticated())
        return Error{kDomain, -1, "Cannot run a command: not logged in"};
    auto opened = m_session.openChannel(m_environment, m_terminal);
    if (!opened)
        return opened.error();
    LIBSSH2_CHANNEL* channel = *opened;
    const QByteArray line = command.toUtf8();
    if (const int rc = m_session.retry([&] {
            return libssh2_channel_process_startup(channel, "exec", 4, line.constData(), unsigned(line.size()));
        });
        rc != 0) {
        const Error e = m_session.error("Cannot start the command", rc);
        m_session.closeChannel(channel);
        return e;
    }

    SshCommandOutput out;
    char buffer[16384];
    for (;;) {
        bool progressed = false;
        for (int stream : {0, SSH_EXTENDED_DATA_STDERR}) {
            QByteArray& sink = stream == 0 ? out.standardOutput : out.standardError;
            for (;;) {
                const ssize_t n = libssh2_channel_read_ex(channel, stream, buffer, sizeof buffer);
                if (n > 0) {
                    progressed = true;
                    if (out.standardOutput.size() + out.standardError.size() + n > kMaxOutput) {
                        m_session.closeChannel(channel);
                        return Error{kDomain, -1, "The command's output exceeds 16 MiB"};
                    }
                    sink.append(buffer, qsizetype(n));
                    continue;
                }
                if (n < 0 && n != LIBSSH2_ERROR_EAGAIN) {
                    const Error e = m_session.error("Cannot read the command's output", int(n));
                    m_session.closeChannel(channel);
                    return e;
                }
                break;
            }
        }
        if (libssh2_channel_eof(channel))
            break;
        if (progressed)
            continue;
        if (const auto w = m_session.waitSocket(m_session.timeoutMs()); w != SshSession::Wait::ready) {
            const int rc = w == SshSession::Wait::timedOut ? SshSession::kTimedOut : SshSession::kCancelled;
            const Error e = m_session.error("The command did not finish", rc);
            m_session.closeChannel(channel);
            return e;
        }
    }
    out.exitStatus = m_session.closeChannel(channel);
    return out;
}

} // namespace kolvo
