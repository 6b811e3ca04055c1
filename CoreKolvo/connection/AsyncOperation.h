#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace kolvo {

// An operation whose work ends later than its entry point returns. It keeps its own executing
// and finished flags and tells its observers (the OperationQueue) of every change, so a queue
// that runs one operation at a time starts the next only when this one has really finished.
// Flags may be read and written from any thread: reads share the lock, writes hold it alone, and
// observers are told on the writing thread, outside the lock.
class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    // key: "isExecuting" or "isFinished".
    using Observer = std::function<void(AsyncOperation& operation, const char* key)>;

    AsyncOperation() = default;
    virtual ~AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    bool isAsynchronous() const { return true; }
    bool isExecuting() const;
    void setExecuting(bool value);
    bool isFinished() const;
    void setFinished(bool value);
    bool isCancelled() const { return m_cancelled.load(); }
    void cancel() { m_cancelled = true; }

    // The queue's entry point: a cancelled operation goes straight to finished; any other
    // becomes executing and runs main().
    void start();
    // The work; it must end with finish(). The base version is a programming error.
    virtual void main();
    void finish();

    void addObserver(Observer observer);
    // Runs once, after the operation has finished, on the thread that finished it.
    void setCompletionBlock(std::function<void()> block);

private:
    void changed(const char* key);

    mutable std::shared_mutex m_lockQueue;
    bool m_isExecuting = false;
    bool m_isFinished = false;
    std::atomic<bool> m_cancelled{false};

    std::mutex m_observersMutex;
    std::vector<Observer> m_observers;
    std::function<void()> m_completionBlock;
};

} // namespace kolvo
