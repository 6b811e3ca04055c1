#pragma once

#include "connection/AsyncOperation.h"

#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kolvo {

class SshWorker;

// Runs AsyncOperations in the order they were added, at most maxConcurrentOperationCount at a
// time (the SSH sessions use 1): an operation starts, on the queue's worker thread, only when
// an earlier one has set its finished flag. Destroying the queue cancels and finishes every
// operation not yet started, so each completion block runs exactly once.
class OperationQueue {
public:
    // The platform's "user initiated" service class; kept for the callers that name it.
    static constexpr int kUserInitiated = 25;

    explicit OperationQueue(const char* name, int maxConcurrentOperationCount = 1);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    int maxConcurrentOperationCount() const { return m_state->maxConcurrent; }
    int qualityOfService = kUserInitiated;

    void addOperation(std::shared_ptr<AsyncOperation> operation);
    // A suspended queue starts nothing until it is resumed.
    void setSuspended(bool suspended);
    void cancelAllOperations();
    // Operations added and not yet finished.
    int operationCount() const;

private:
    struct State {
        std::mutex mutex;
        std::deque<std::shared_ptr<AsyncOperation>> waiting;
        std::vector<std::shared_ptr<AsyncOperation>> dispatched; // handed to the worker, not started
        int running = 0;
        int maxConcurrent = 1;
        bool suspended = false;
        bool closed = false;
        std::weak_ptr<SshWorker> worker;
    };
    static void startReady(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::shared_ptr<SshWorker> m_worker;
};

} // namespace kolvo
