#pragma once

#include "platform/Result.h"
#include "terminal-view/PseudoTerminalHelpers.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace kolvo {

class LocalProcess;

// What a LocalProcess reports to its host, and asks of it. Called on the process object's thread.
class LocalProcessDelegate {
public:
    virtual ~LocalProcessDelegate() = default;
    // The child has exited: its exit code, or 128 + the signal for a child a signal ended.
    // Reported exactly once per start.
    virtual void processTerminated(LocalProcess& source, std::optional<int> exitCode) = 0;
    // A chunk of 1 to 8192 bytes the child wrote, in order.
    virtual void dataReceived(std::span<const uint8_t> slice) = 0;
    // The window size for the pseudo-terminal; asked once per start.
    virtual winsize getWindowSize() = 0;
};

// One local program on a fresh pseudo-terminal, read and written through the event loop of the
// thread that owns the object (the main thread in this program). Destroying it closes the master
// and reaps the child.
class LocalProcess : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadSize = 8192;
    // One host-log file is capped at this size; later chunks of that start are not logged.
    static constexpr qint64 kHostLogCap = 64LL * 1024 * 1024;

    explicit LocalProcess(LocalProcessDelegate* delegate, QObject* parent = nullptr);
    ~LocalProcess() override;

    // Starts executable (a path, no PATH search) with args after it; with no environment, the
    // default terminal environment for "xterm-color". Fails when a child runs already or the
    // pseudo-terminal or process cannot be made. A program that cannot be executed starts (and
    // ends at once with exit code 127).
    [[nodiscard]] Result<void> startProcess(const QString& executable, const QStringList& args = {},
                                            const std::optional<QStringList>& environment = std::nullopt);
    // Queues bytes for the child; ignored while no child runs.
    void send(std::span<const uint8_t> data);
    // Host logging: every chunk read is appended to one file per start ("log-N", mode 0600) in
    // directory; an empty directory stops it. Takes effect with the next start.
    void setHostLogging(const QString& directory);
    // The size one host-log file stops at (kHostLogCap unless a test sets a smaller one).
    void setHostLogCap(qint64 bytes) { m_logCap = bytes; }
    // Where pidfd_open is refused (an old kernel, a seccomp filter), the child's exit is found by
    // asking waitpid this often. Tests can force that path for the starts that follow.
    static constexpr int kExitPollMs = 50;
    static void forceExitPollingForTests(bool on);
    // Tells the child's terminal its new size.
    bool setWindowSize(const winsize& size);

    bool running() const { return m_running; }
    int childfd() const { return m_childfd; }
    pid_t shellPid() const { return m_shellPid; }
    qint64 total() const { return m_total.load(); }
    qint64 sendCount() const { return m_sendCount; }
    bool debugIO = false;

private:
    void readAvailable();
    void flushWrites();
    void inputEnded();
    void childExited();
    void reportExitIfDone();
    void watchForExit();
    void stopWatchingForExit();
    void logChunk(std::span<const uint8_t> chunk);
    void closeMaster();
    void reapOnDestruction();

    LocalProcessDelegate* m_delegate;
    int m_childfd = -1;
    int m_pidfd = -1;
    pid_t m_shellPid = 0;
    bool m_running = false;
    bool m_inputOpen = false;
    bool m_exited = false;
    bool m_exitReported = false;
    std::optional<int> m_exitCode;
    qint64 m_sendCount = 0;
    std::atomic<qint64> m_total{0};
    qint64 m_totalRead = 0;
    QByteArray m_pendingWrites;
    QPointer<QSocketNotifier> m_readNotifier;
    QPointer<QSocketNotifier> m_writeNotifier;
    QPointer<QSocketNotifier> m_exitNotifier;
    QPointer<QTimer> m_exitPoll;
    QString m_loggingDir;
    int m_logFd = -1;
    qint64 m_logFileCounter = 0;
    qint64 m_logged = 0;
    qint64 m_logCap = kHostLogCap;
};

} // namespace kolvo
