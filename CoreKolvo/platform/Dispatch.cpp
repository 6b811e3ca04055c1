/*
 * Moves work between threads: the dispatch functions post closures to Qt event loops, and
 * SerialQueue runs jobs on a thread of its own. m_mutex guards the job list and both flags, and
 * m_wake rouses the worker when a job arrives or the queue is stopping.
 */
#include "platform/Dispatch.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <pthread.h>

namespace kolvo::dispatch {

void main(std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        fatalError("dispatch::main needs a QCoreApplication");
    // Queued even when called on the main thread, so fn never runs before this function returns.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void main(QObject* context, std::function<void()> fn)
{
    // invokeMethod with a context drops the call when the context is destroyed first.
    if (context)
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void after(int ms, QObject* context, std::function<void()> fn)
{
    if (context)
        QTimer::singleShot(ms, context, std::move(fn));
}

} // namespace kolvo::dispatch

namespace kolvo {

SerialQueue::SerialQueue(QString name) : m_name(std::move(name))
{
    // Started in the body, once every member is built, because run() uses the mutex and the list
    // at once.
    m_worker = std::thread([this] { run(); });
    // Linux refuses thread names over 15 bytes plus the terminator, hence the cut.
    if (!m_name.isEmpty())
        pthread_setname_np(m_worker.native_handle(), m_name.left(15).toUtf8().constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    // A thread cannot join itself.
    if (m_worker.get_id() == std::this_thread::get_id())
        fatalError("A SerialQueue cannot be destroyed by one of its own jobs");
    m_worker.join();
}

void SerialQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::cancelPending()
{
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
}

size_t SerialQueue::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    // The running job has already left m_jobs: two waiting and one running give 3.
    return m_jobs.size() + (m_running ? 1 : 0);
}

bool SerialQueue::isCurrentThread() const
{
    return m_worker.get_id() == std::this_thread::get_id();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Tested before the list, so stopping wins over waiting jobs.
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = true;
        }
        // Runs unlocked, so a job may itself call async() or cancelPending().
        job();
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
}

} // namespace kolvo
