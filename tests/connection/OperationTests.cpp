// Asynchronous operations and the one-at-a-time queue, without a server.
#include "connection/AsyncOperation.h"
#include "connection/Interface.h"
#include "connection/OperationQueue.h"
#include "connection/SSHOperation.h"
#include "platform/Log.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace kolvo;

namespace {

// Finishes on a thread of its own, some time after main() returned: the shape of an SSH command.
class LateOperation : public AsyncOperation {
public:
    // The references point at state shared by all operations of a test, so that state has to live
    // until the last detached thread has passed its decrement.
    LateOperation(int id, std::atomic<int>& running, std::atomic<int>& most, std::vector<int>& order, std::mutex& mutex)
        : m_id(id), m_running(running), m_most(most), m_order(order), m_mutex(mutex)
    {
    }
    void main() override
    {
        // The incremented value counts this operation too, so two overlapping operations would
        // make one of them read 2.
        const int now = ++m_running;
        int seen = m_most.load();
        // Raises the maximum without a lock. A failed exchange reloads seen: with now at 2 and
        // another thread having just stored 3, seen becomes 3 and the loop ends without lowering
        // it.
        while (now > seen && !m_most.compare_exchange_weak(seen, now)) {
        }
        {
            std::lock_guard lock(m_mutex);
            m_order.push_back(m_id);
        }
        // The copy keeps the operation alive until the detached thread is done, even if the queue
        // lets go of it. It requires the operation to be owned by a shared_ptr.
        auto self = shared_from_this();
        std::thread([self, this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Has to come before finish(), which allows the queue to start the next operation;
            // otherwise that one could count this one as still running.
            --m_running;
            finish();
        }).detach();
    }
    std::atomic<int> mainCalls{0};

private:
    int m_id;
    std::atomic<int>& m_running;
    std::atomic<int>& m_most;
    std::vector<int>& m_order;
    std::mutex& m_mutex;
};

// Finishes inside main(), so nothing has to be awaited after start(), and mainCalls tells whether
// main() was reached.
class CountingOperation : public AsyncOperation {
public:
    void main() override
    {
        ++mainCalls;
        finish();
    }
    std::atomic<int> mainCalls{0};
};

TEST(OperationQueue, RunsOneAtATimeInOrderAndStartsTheNextOnlyAfterFinish)
{
    std::atomic<int> running{0}, most{0}, completions{0};
    std::vector<int> order;
    std::mutex mutex;
    OperationQueue queue("test-queue", 1);
    constexpr int kCount = 8;
    for (int i = 0; i < kCount; ++i) {
        auto op = std::make_shared<LateOperation>(i, running, most, order, mutex);
        op->setCompletionBlock([&] { ++completions; });
        queue.addOperation(op);
    }
    // Eight operations of at least 20 ms one after the other need 160 ms or more; the 5 seconds
    // are a limit for slow machines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions == kCount; }, 5000));
    EXPECT_EQ(most.load(), 1);
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    // Polled, not read once, because the queue may drop the last operation shortly after its
    // completion block has run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return queue.operationCount() == 0; }, 1000));
}

TEST(OperationQueue, CancelledOperationFinishesWithoutRunning)
{
    QStringList lines;
    const LogSink previous = setLogSink([&](const QString& l) { lines << l; });
    auto op = std::make_shared<CountingOperation>();
    op->cancel();
    int completions = 0;
    op->setCompletionBlock([&] { ++completions; });
    op->start();
    // The sink writes into a local list, so the previous one is put back before the test can end.
    setLogSink(previous);
    EXPECT_EQ(op->mainCalls.load(), 0);
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    EXPECT_TRUE(op->isAsynchronous());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(lines, QStringList{"Starting"});
    // Finished is final: finishing again runs nothing twice.
    op->finish();
    EXPECT_EQ(completions, 1);
}

TEST(OperationQueue, DestroyingTheQueueStillCompletesEveryOperationOnce)
{
    std::atomic<int> completions{0};
    std::vector<std::shared_ptr<CountingOperation>> ops;
    {
        OperationQueue queue("test-queue", 1);
        // Suspended, the queue starts nothing, so the five operations are still waiting when the
        // inner scope destroys it.
        queue.setSuspended(true);
        for (int i = 0; i < 5; ++i) {
            auto op = std::make_shared<CountingOperation>();
            op->setCompletionBlock([&] { ++completions; });
            ops.push_back(op);
            queue.addOperation(op);
        }
    }
    // Read without waiting: the queue's destructor must have completed all five by the time it
    // returns.
    EXPECT_EQ(completions.load(), 5);
    for (const auto& op : ops) {
        EXPECT_TRUE(op->isFinished());
        EXPECT_TRUE(op->isCancelled());
        EXPECT_EQ(op->mainCalls.load(), 0);
    }
}

TEST(OperationQueue, SshOperationWithoutCommandFinishesEmpty)
{
    // With an expired remote and a null second argument there is nothing to run. The operation
    // must finish within start() and leave both result and error unset.
    auto op = std::make_shared<SSHOperation>(std::weak_ptr<Remote>(), nullptr);
    op->start();
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->result);
    EXPECT_FALSE(op->error);
}

TEST(OperationQueueDeathTest, BaseMainIsAProgrammingError)
{
    // This style runs the death statement in a freshly executed copy of the test program, so
    // threads left by earlier tests do not disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AsyncOperation op;
            op.start();
        },
        "Subclasses must implement");
}

TEST(InterfaceOutput, LinesSplitAtLineFeedsWithoutCarriageReturns)
{
    // Empty lines vanish and a carriage return is dropped before a line feed, but one inside a
    // line stays: "x\ry\r\n" gives the single line "x\ry".
    const std::vector<std::pair<QString, QStringList>> rows = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "b"}},
        {"a\n\nb", {"a", "b"}},
        {"\r\n", {}},
        {"", {}},
        {"x\ry\r\n", {"x\ry"}},
        {"last without end", {"last without end"}},
    };
    for (const auto& [output, lines] : rows)
        EXPECT_EQ(Interface::outputLines(output), lines) << output.toStdString();
}

} // namespace
