#include "platform/ProcessRunner.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <signal.h>

namespace kolvo {

ProcessRunner::ProcessRunner(QObject* parent) : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { Q_EMIT standardOutput(m_process.readAllStandardOutput()); });
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { Q_EMIT standardError(m_process.readAllStandardError()); });
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Hand over what the pipes still hold before the exit.
        if (const QByteArray out = m_process.readAllStandardOutput(); !out.isEmpty())
            Q_EMIT standardOutput(out);
        if (const QByteArray err = m_process.readAllStandardError(); !err.isEmpty())
            Q_EMIT standardError(err);
        // A child that exits with 3 gives 3; one ended by a signal gives -1, whatever code Qt
        // reports.
        Q_EMIT finished(status == QProcess::NormalExit ? code : -1);
    });
}

ProcessRunner::~ProcessRunner()
{
    // Cut first, so that the kill below emits nothing from a half-destroyed runner.
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool ProcessRunner::start(const QString& program, const QStringList& args, const QStringList& env)
{
    if (!env.isEmpty())
        m_process.setEnvironment(env);
    m_process.start(program, args, QIODevice::ReadWrite);
    // Blocks the calling thread for up to ten seconds.
    return m_process.waitForStarted(10000);
}

qint64 ProcessRunner::pid() const
{
    return m_process.processId();
}

bool ProcessRunner::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

void ProcessRunner::kill(int signal)
{
    // processId() is 0 once Qt has reaped the child, so a recycled pid is never hit.
    if (const qint64 p = m_process.processId(); p > 0 && isRunning())
        ::kill(pid_t(p), signal);
}

void ProcessRunner::write(const QByteArray& bytes)
{
    m_process.write(bytes);
}

void ProcessRunner::closeWriteChannel()
{
    m_process.closeWriteChannel();
}

void ProcessRunner::run(const QString& program, const QStringList& args, QObject* context,
                        std::function<void(int, QByteArray, QByteArray)> done)
{
    // Owned by its context, or by the application when there is none, so that a program still
    // running when the owner ends is stopped and its runner freed rather than left behind.
    QObject* owner = context ? context : QCoreApplication::instance();
    auto* runner = new ProcessRunner(owner && owner->thread() == QThread::currentThread() ? owner : nullptr);
    auto out = std::make_shared<QByteArray>();
    auto err = std::make_shared<QByteArray>();
    QPointer<QObject> guard(context);
    connect(runner, &ProcessRunner::standardOutput, runner, [out](const QByteArray& c) { out->append(c); });
    connect(runner, &ProcessRunner::standardError, runner, [err](const QByteArray& c) { err->append(c); });
    connect(runner, &ProcessRunner::finished, runner, [=](int code) {
        runner->deleteLater();
        if (guard || !context)
            done(code, *out, *err);
    });
    if (!runner->start(program, args)) {
        const QByteArray why = runner->errorString().toUtf8();
        runner->deleteLater();
        if (guard || !context)
            done(-1, {}, why);
    }
}

} // namespace kolvo
