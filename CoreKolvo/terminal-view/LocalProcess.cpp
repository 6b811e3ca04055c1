/*
 * Runs one child at a time on a pseudo-terminal and serves it from Qt's event loop. startProcess
 * forks the child and hooks readAvailable and flushWrites to the master descriptor, and
 * childExited to a pidfd or, without one, to a timer. Output goes to the optional log and then to
 * the delegate; input queues in m_pendingWrites until the terminal takes it. End of input and the
 * child's exit can come in either order, and reportExitIfDone tells the delegate once, when the
 * exit is known.
 */
#include "terminal-view/LocalProcess.h"

#include "platform/Log.h"
#include "terminal/Terminal.h"

#include <QDir>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kolvo {

namespace {

std::atomic<bool> forcedExitPolling{false};

// The environment a child gets when its host gives none: the terminal's own defaults.
QStringList defaultEnvironment(const std::string& termName)
{
    QStringList env;
    for (const std::string& entry : term::Terminal::getEnvironmentVariables(&termName))
        env << QString::fromStdString(entry);
    return env;
}

int decodeStatus(int status)
{
    // A child that calls exit(3) gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137, as shells
    // report it.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return status;
}

std::vector<std::string> toStd(const QStringList& list)
{
    std::vector<std::string> out;
    out.reserve(size_t(list.size()));
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

} // namespace

LocalProcess::LocalProcess(LocalProcessDelegate* delegate, QObject* parent) : QObject(parent), m_delegate(delegate) {}

// The master closes first, so the child gets its hang-up before the blocking wait. The delegate is
// not told of an exit reaped here.
LocalProcess::~LocalProcess()
{
    closeMaster();
    reapOnDestruction();
    if (m_logFd >= 0)
        ::close(m_logFd);
}

Result<void> LocalProcess::startProcess(const QString& executable, const QStringList& args,
                                        const std::optional<QStringList>& environment)
{
    // The terminal and the child can end at different times: the child may close its terminal and
    // live on, or be gone while a background job holds the terminal open. Both still count as
    // busy.
    if (m_running || m_inputOpen || (m_shellPid > 0 && !m_exited))
        return Error::kolvo(2, QStringLiteral("A child process is running already"));
    const winsize size = m_delegate->getWindowSize();
    QStringList argv{executable};
    argv += args;
    const QStringList env = environment ? *environment : defaultEnvironment("xterm-color");
    const auto child = PseudoTerminalHelpers::forkAndExec(executable.toStdString(), toStd(argv), toStd(env), size);
    if (!child)
        return Error::kolvo(3, QStringLiteral("Cannot create a pseudo-terminal: %1").arg(qt_error_string(errno)));

    m_shellPid = child->pid;
    m_childfd = child->masterFd;
    m_running = true;
    m_inputOpen = true;
    m_exited = false;
    m_exitReported = false;
    m_exitCode.reset();
    m_pendingWrites.clear();

    if (m_logFd >= 0) {
        ::close(m_logFd);
        m_logFd = -1;
    }
    if (!m_loggingDir.isEmpty()) {
        const QString path = m_loggingDir + "/log-" + QString::number(m_logFileCounter);
        // A new file is readable by its owner only, and O_NOFOLLOW refuses a symbolic link as the
        // last part of the path. A failed open does not stop the child, and the same number is
        // tried at the next start.
        m_logFd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_logFd < 0)
            log("Got error while logging data dump to " + path + ": " + qt_error_string(errno));
        else
            ++m_logFileCounter;
        m_logged = 0;
    }

    m_readNotifier = new QSocketNotifier(m_childfd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &LocalProcess::readAvailable);
    m_writeNotifier = new QSocketNotifier(m_childfd, QSocketNotifier::Write, this);
    // A terminal is writable nearly all the time, so an enabled notifier would keep firing;
    // flushWrites turns it on only while bytes wait.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &LocalProcess::flushWrites);

    watchForExit();
    return {};
}

void LocalProcess::forceExitPollingForTests(bool on)
{
    forcedExitPolling = on;
}

void LocalProcess::watchForExit()
{
    // A pidfd is close-on-exec from the start.
    m_pidfd = forcedExitPolling ? -1 : int(syscall(SYS_pidfd_open, m_shellPid, 0));
    if (m_pidfd >= 0) {
        m_exitNotifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &LocalProcess::childExited);
        return;
    }
    if (!forcedExitPolling) {
        static std::once_flag told;
        const int why = errno;
        std::call_once(told, [why] {
            log("No pidfd for local processes (" + qt_error_string(why) + "): their exits are polled");
        });
    }
    // Without a pidfd nothing wakes us when the child ends, and its end of input may never come
    // (a background job can hold the terminal open): ask waitpid for this pid until it answers.
    m_exitPoll = new QTimer(this);
    m_exitPoll->setInterval(kExitPollMs);
    connect(m_exitPoll, &QTimer::timeout, this, &LocalProcess::childExited);
    m_exitPoll->start();
}

void LocalProcess::stopWatchingForExit()
{
    // Called from the notifier's or the timer's own signal: they go once it has returned.
    if (m_exitNotifier) {
        m_exitNotifier->setEnabled(false);
        m_exitNotifier->deleteLater();
        m_exitNotifier = nullptr;
    }
    if (m_exitPoll) {
        m_exitPoll->stop();
        m_exitPoll->deleteLater();
        m_exitPoll = nullptr;
    }
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
        m_pidfd = -1;
    }
}

void LocalProcess::send(std::span<const uint8_t> data)
{
    if (!m_running || data.empty())
        return;
    const qint64 n = m_sendCount++;
    if (debugIO) {
        QStringList bytes;
        for (const uint8_t b : data)
            bytes << QString::number(b);
        log(QStringLiteral("[SEND-%1] Queuing data to client: [%2] ").arg(n).arg(bytes.join(", ")));
    }
    // New bytes go behind those still waiting, which keeps the order of the calls.
    m_pendingWrites.append(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    flushWrites();
}

void LocalProcess::flushWrites()
{
    while (!m_pendingWrites.isEmpty() && m_childfd >= 0) {
        // A write may take only part: if 4 of 10 bytes are accepted, the other 6 stay queued. The
        // loop counts on a non-blocking master, where a full terminal gives EAGAIN instead of
        // holding up the event loop.
        const ssize_t n = ::write(m_childfd, m_pendingWrites.constData(), size_t(m_pendingWrites.size()));
        if (n > 0) {
            m_pendingWrites.remove(0, qsizetype(n));
            m_total += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (m_writeNotifier)
                m_writeNotifier->setEnabled(true);
            return;
        }
        // Other errors are not retried: the queue is emptied, which also ends the loop, and the
        // dropped bytes still count in m_total.
        log(QStringLiteral("Error writing data to the child, errno=%1").arg(errno));
        m_total += m_pendingWrites.size();
        m_pendingWrites.clear();
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (debugIO)
        log(QStringLiteral("[SEND] completed bytes=%1").arg(m_total.load()));
}

void LocalProcess::readAvailable()
{
    uint8_t buffer[kReadSize];
    // A bounded number of reads per wake-up, so a flood cannot starve the event loop.
    for (int round = 0; round < 16 && m_childfd >= 0; ++round) {
        const ssize_t n = ::read(m_childfd, buffer, sizeof buffer);
        if (n > 0) {
            if (debugIO) {
                m_totalRead += n;
                log(QStringLiteral("[READ] count=%1 received from host total=%2").arg(n).arg(m_totalRead));
            }
            // The chunk points into the stack buffer, so the delegate must copy what it needs
            // after returning.
            const std::span<const uint8_t> chunk(buffer, size_t(n));
            logChunk(chunk);
            m_delegate->dataReceived(chunk);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // 0, or EIO once the last holder of the terminal's other side has gone: end of input.
        inputEnded();
        return;
    }
}

void LocalProcess::logChunk(std::span<const uint8_t> chunk)
{
    if (m_logFd < 0 || m_logged >= m_logCap)
        return;
    // Cuts the last chunk at the cap: with a cap of 100 and 90 bytes logged, a chunk of 30 adds
    // 10.
    const size_t room = size_t(std::min<qint64>(qint64(chunk.size()), m_logCap - m_logged));
    if (::write(m_logFd, chunk.data(), room) < 0)
        log("Got error while logging data dump to " + m_loggingDir + ": " + qt_error_string(errno));
    else
        m_logged += qint64(room);
}

// The child may have closed its terminal and still be running; childExited then makes the report
// later. From here on send drops its data.
void LocalProcess::inputEnded()
{
    m_inputOpen = false;
    m_running = false;
    closeMaster();
    reportExitIfDone();
}

void LocalProcess::childExited()
{
    if (m_exited || m_shellPid <= 0)
        return;
    int status = 0;
    const pid_t r = ::waitpid(m_shellPid, &status, WNOHANG);
    if (r == 0)
        return; // not yet: the pidfd fires again, or the next poll asks
    // The pidfd stays readable once the child has ended, so its notifier is silenced before the
    // delegate gets control below.
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    if (m_exitPoll)
        m_exitPoll->stop();
    // Set before the last read: if that read reaches the end of input, inputEnded sees the exit
    // and reports it, and the report call at the end of this method does nothing.
    m_exited = true;
    // A failed waitpid, for example because the child was reaped elsewhere, leaves the code
    // unknown and gives -1.
    m_exitCode = r == m_shellPid ? decodeStatus(status) : -1;
    // What the child wrote just before it ended comes before the exit report.
    if (m_inputOpen)
        readAvailable();
    // If a background job still holds the terminal, the master stays open and its output goes on
    // reaching the delegate, while send takes no more input.
    m_running = false;
    reportExitIfDone();
}

void LocalProcess::reportExitIfDone()
{
    if (!m_exited || m_exitReported)
        return;
    m_exitReported = true;
    // The watch ends before the delegate runs, so a child started from within processTerminated
    // would keep its own new watch.
    stopWatchingForExit();
    m_delegate->processTerminated(*this, m_exitCode);
}

void LocalProcess::setHostLogging(const QString& directory)
{
    // Takes effect at the next startProcess; a log already open goes on.
    m_loggingDir = directory;
}

bool LocalProcess::setWindowSize(const winsize& size)
{
    return m_childfd >= 0 && PseudoTerminalHelpers::setWinSize(m_childfd, size) == 0;
}

void LocalProcess::closeMaster()
{
    // The notifiers go before the descriptor closes, or they would watch a number the system may
    // have given to another file.
    delete m_readNotifier.data();
    delete m_writeNotifier.data();
    if (m_childfd >= 0) {
        ::close(m_childfd);
        m_childfd = -1;
    }
    m_pendingWrites.clear();
}

void LocalProcess::reapOnDestruction()
{
    if (m_shellPid <= 0 || m_exited)
        return;
    // The master is closed, so the child has had its hang-up; make sure it goes and reap it.
    int status = 0;
    // Only 0 means the child still runs. After another answer the pid may already belong to a new
    // process, so no signal is sent. SIGKILL cannot be caught or ignored, which lets the blocking
    // wait end.
    if (::waitpid(m_shellPid, &status, WNOHANG) == 0) {
        ::kill(m_shellPid, SIGHUP);
        ::kill(m_shellPid, SIGKILL);
        ::waitpid(m_shellPid, &status, 0);
    }
    m_exited = true;
    stopWatchingForExit();
}

} // namespace kolvo
