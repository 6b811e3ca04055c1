#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace kolvo {

// The worker thread of one SSH channel: runs jobs one at a time, in order. Unlike SerialQueue it
// may be destroyed by one of its own jobs (a completion that drops the last reference to its
// channel): the thread is then let go and ends after that job, touching nothing of the owner.
class SshWorker {
public:
    explicit SshWorker(const char* name) : m_state(std::make_shared<State>())
    {
        m_state->thread = std::thread([state = m_state] { run(*state); });
        pthread_setname_np(m_state->thread.native_handle(), name);
    }

    // Drops the jobs not started; waits for the running one unless called from it.
    ~SshWorker()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
            m_state->jobs.clear();
        }
        m_state->wake.notify_all();
        if (m_state->thread.get_id() == std::this_thread::get_id())
            m_state->thread.detach();
        else
            m_state->thread.join();
    }
    SshWorker(const SshWorker&) = delete;
    SshWorker& operator=(const SshWorker&) = delete;

    void async(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->stopping)
                return;
            m_state->jobs.push_back(std::move(job));
        }
        m_state->wake.notify_one();
    }

    bool isCurrentThread() const { return m_state->thread.get_id() == std::this_thread::get_id(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        std::thread thread;
    };

    static void run(State& state)
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(state.mutex);
                state.wake.wait(lock, [&] { return state.stopping || !state.jobs.empty(); });
                if (state.stopping)
                    return;
                job = std::move(state.jobs.front());
                state.jobs.pop_front();
            }
            job();
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace kolvo
