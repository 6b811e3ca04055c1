/*
 * Feeds operations to one worker and holds back those over the limit. addOperation appends to
 * waiting; startReady moves entries to dispatched and posts them; an operation's finished
 * notification frees its slot and calls startReady again. They share State, guarded by its mutex,
 * which observers and posted tasks hold weakly so that they can outlive the queue.
 */
#include "connection/OperationQueue.h"

#include "connection/SshWorker.h"

namespace kolvo {

OperationQueue::OperationQueue(const char* name, int maxConcurrentOperationCount)
    : m_state(std::make_shared<State>()), m_worker(std::make_shared<SshWorker>(name))
{
    // With a limit of 0 the loop in startReady would never run, so anything below 1 counts as 1.
    m_state->maxConcurrent = std::max(1, maxConcurrentOperationCount);
    m_state->worker = m_worker;
}

OperationQueue::~OperationQueue()
{
    std::deque<std::shared_ptr<AsyncOperation>> left;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        left.swap(m_state->waiting);
    }
    // Let go with the mutex free, since a posted task needs that mutex to leave dispatched.
    m_worker.reset();
    {
        std::lock_guard lock(m_state->mutex);
        // Posted operations were added before those in waiting, so they go in front to keep the
        // order.
        left.insert(left.begin(), m_state->dispatched.begin(), m_state->dispatched.end());
        m_state->dispatched.clear();
    }
    // Never started: finished here, cancelled, so their completion blocks still run once.
    for (auto& operation : left) {
        operation->cancel();
        operation->start();
    }
}

void OperationQueue::addOperation(std::shared_ptr<AsyncOperation> operation)
{
    // Weak because State holds the operation and the operation holds this observer; a strong
    // pointer would close a cycle.
    std::weak_ptr<State> weak = m_state;
    operation->addObserver([weak](AsyncOperation& op, const char* key) {
        if (std::string_view(key) != "isFinished" || !op.isFinished())
            return;
        const auto state = weak.lock();
        if (!state)
            return;
        {
            std::lock_guard lock(state->mutex);
            --state->running;
        }
        // Called after the lock is released, as startReady takes the same non-recursive mutex.
        startReady(state);
    });
    {
        std::lock_guard lock(m_state->mutex);
        m_state->waiting.push_back(std::move(operation));
    }
    startReady(m_state);
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->suspended = suspended;
    }
    startReady(m_state);
}

void OperationQueue::cancelAllOperations()
{
    // Waiting entries are only marked and keep their place, so each still takes its turn; those
    // already posted are left alone.
    std::lock_guard lock(m_state->mutex);
    for (auto& operation : m_state->waiting)
        operation->cancel();
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->waiting.size()) + m_state->running;
}

void OperationQueue::startReady(const std::shared_ptr<State>& state)
{
    std::lock_guard lock(state->mutex);
    const auto worker = state->worker.lock();
    while (worker && !state->closed && !state->suspended && state->running < state->maxConcurrent &&
           !state->waiting.empty()) {
        std::shared_ptr<AsyncOperation> next = std::move(state->waiting.front());
        state->waiting.pop_front();
        ++state->running;
        state->dispatched.push_back(next);
        // The mutex must be free again before start: an operation that finishes inside it runs the
        // observer, which locks the same mutex.
        worker->async([next, weak = std::weak_ptr<State>(state)] {
            if (const auto s = weak.lock()) {
                std::lock_guard lock(s->mutex);
                std::erase(s->dispatched, next);
            }
            next->start();
        });
    }
}

} // namespace kolvo
