#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <functional>

namespace kolvo {

// A child program with pipes (over QProcess): standard output and error in chunks as they
// arrive, its pid, kill, and its exit. Main thread (or the thread that owns it). The child is
// always reaped by Qt and its exit observed, so kill() never signals a recycled pid. Destroying a
// running runner kills the child.
class ProcessRunner : public QObject {
    Q_OBJECT
public:
    explicit ProcessRunner(QObject* parent = nullptr);
    ~ProcessRunner() override;

    // Starts program with args (an argument vector, never a shell line). env replaces the
    // environment when not empty. Returns false when the program cannot be started; then
    // finished() is not emitted.
    [[nodiscard]] bool start(const QString& program, const QStringList& args, const QStringList& env = {});

    qint64 pid() const;
    bool isRunning() const;
    // Signals the child, if it is still running (SIGKILL by default).
    void kill(int signal = 9);
    void write(const QByteArray& bytes);
    void closeWriteChannel();
    QString errorString() const { return m_process.errorString(); }

    // Starts program and calls done(exitCode, stdout, stderr) once when it ends; exitCode is -1
    // when it could not be started or died by a signal. The runner deletes itself afterwards; it
    // belongs to context (to the application without one), and ending that first kills the
    // program and calls nothing.
    static void run(const QString& program, const QStringList& args, QObject* context,
                    std::function<void(int exitCode, QByteArray out, QByteArray err)> done);

Q_SIGNALS:
    void standardOutput(const QByteArray& chunk);
    void standardError(const QByteArray& chunk);
    // exitCode is -1 for a child killed by a signal.
    void finished(int exitCode);

private:
    QProcess m_process;
};

} // namespace kolvo
