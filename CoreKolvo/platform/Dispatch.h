#pragma once

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kolvo::dispatch {

// Queues fn on the main thread's event loop. Safe to call from any thread.
void main(std::function<void()> fn);

// Queues fn on the thread of context; dropped when context is gone by the time it would run.
void main(QObject* context, std::function<void()> fn);

// Runs fn on the main thread after ms milliseconds, unless context is gone by then.
void after(int ms, QObject* context, std::function<void()> fn);

} // namespace kolvo::dispatch

namespace kolvo {

// One worker thread that runs jobs one at a time, in the order they were queued.
// Jobs run on the worker; they report back with dispatch::main(context, ...).
class SerialQueue {
public:
    explicit SerialQueue(QString name = {});
    // Lets the running job finish, drops the jobs not started, joins the worker.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> job);
    // Drops the jobs not yet started; the running one goes on.
    void cancelPending();
    // Jobs queued or running.
    size_t pendingCount() const;
    bool isCurrentThread() const;

private:
    void run();

    QString m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace kolvo
