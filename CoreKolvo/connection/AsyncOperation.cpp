/*
 * Carries an operation from start to finish and announces each step. start either finishes a
 * cancelled operation at once or marks it executing and calls main, whose work later calls finish.
 * The flags have their own lock, while a second mutex guards the observers and the completion
 * block.
 */
#include "connection/AsyncOperation.h"

#include "platform/Log.h"

namespace kolvo {

bool AsyncOperation::isExecuting() const
{
    std::shared_lock lock(m_lockQueue);
    return m_isExecuting;
}

void AsyncOperation::setExecuting(bool value)
{
    {
        std::unique_lock lock(m_lockQueue);
        m_isExecuting = value;
    }
    // Called after the lock is released, since an observer that reads a flag would otherwise
    // deadlock.
    changed("isExecuting");
}

bool AsyncOperation::isFinished() const
{
    std::shared_lock lock(m_lockQueue);
    return m_isFinished;
}

void AsyncOperation::setFinished(bool value)
{
    {
        std::unique_lock lock(m_lockQueue);
        // Finished is final: a second finish must not run the completion block again.
        if (m_isFinished && !value)
            return;
        if (m_isFinished == value)
            return;
        m_isFinished = value;
    }
    if (value) {
        std::function<void()> block;
        {
            std::lock_guard lock(m_observersMutex);
            // Taken out under the mutex but run outside it, so the block may itself call
            // setCompletionBlock. It runs before observers hear of the finish.
            block = std::move(m_completionBlock);
            m_completionBlock = nullptr;
        }
        if (block)
            block();
    }
    changed("isFinished");
}

void AsyncOperation::start()
{
    log("Starting");
    // Cancellation is looked at only here; a running main has to check isCancelled itself.
    if (isCancelled()) {
        setExecuting(false);
        setFinished(true);
        return;
    }
    setFinished(false);
    setExecuting(true);
    main();
}

void AsyncOperation::main()
{
    fatalError("Subclasses must implement `execute` without overriding super.");
}

void AsyncOperation::finish()
{
    // Executing is cleared first, so observers told of "isFinished" no longer see the operation as
    // executing.
    setExecuting(false);
    setFinished(true);
}

void AsyncOperation::addObserver(Observer observer)
{
    std::lock_guard lock(m_observersMutex);
    m_observers.push_back(std::move(observer));
}

void AsyncOperation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(m_observersMutex);
    m_completionBlock = std::move(block);
}

void AsyncOperation::changed(const char* key)
{
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_observersMutex);
        // Iterating a copy lets an observer add another one during the call.
        observers = m_observers;
    }
    for (const Observer& o : observers)
        o(*this, key);
}

} // namespace kolvo
