#include "check/measure/measure_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qmt3642 {

namespace {

// One call of run_tasks: its tasks, taken one by one by the caller and by
// up to `slots` helpers.
struct job {
    const std::function<void(std::size_t, std::size_t)>* task = nullptr;
    std::size_t tasks = 0;
    std::atomic<std::size_t> next{0};
    std::size_t slots = 0;   // helpers it may still take (under the pool's lock)
    std::size_t joined = 0;  // helpers that took it
    std::size_t active = 0;  // helpers working on it

    void work(std::size_t worker)
    {
        for (std::size_t t = next.fetch_add(1); t < tasks; t = next.fetch_add(1)) {
            (*task)(t, worker);
        }
    }
};

// Helper threads kept for the process's life, so that a measurement does
// not start and end threads for each batch of tasks (each thread's stack
// mapped and unmapped, the other threads' address caches flushed). Calls
// from several threads at once share them; each waits for its own job.
class helper_pool {
public:
    void start(job& j, std::size_t helpers)
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            while (threads_ < std::min(helpers, max_helpers)) {
                std::thread(&helper_pool::serve, this).detach();
                ++threads_;
            }
            j.slots = helpers;
            queue_.push_back(&j);
        }
        more_.notify_all();
    }

    // The caller takes tasks too, then waits for the helpers.
    void finish(job& j)
    {
        j.work(0);
        std::unique_lock<std::mutex> hold(lock_);
        queue_.erase(std::remove(queue_.begin(), queue_.end(), &j), queue_.end());
        done_.wait(hold, [&] { return j.active == 0; });
    }

private:
    static constexpr std::size_t max_helpers = 255;

    void serve()
    {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            more_.wait(hold, [&] { return !queue_.empty(); });
            job& j = *queue_.front();
            const std::size_t worker = ++j.joined;
            if (--j.slots == 0) {
                queue_.pop_front();
            }
            ++j.active;
            hold.unlock();
            j.work(worker);
            hold.lock();
            if (--j.active == 0) {
                done_.notify_all();
            }
        }
    }

    std::mutex lock_;
    std::condition_variable more_, done_;
    std::deque<job*> queue_;
    std::size_t threads_ = 0;
};

helper_pool& pool()
{
    // Never destroyed: its threads wait to the process's end.
    static helper_pool* const pool = new helper_pool;
    return *pool;
}

}  // namespace

unsigned default_measure_threads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

void run_tasks(unsigned threads, std::size_t tasks, const std::function<void(std::size_t task, std::size_t worker)>& task)
{
    job j;
    j.task = &task;
    j.tasks = tasks;
    const std::size_t helpers = std::min<std::size_t>(threads, tasks) - std::min<std::size_t>(1, tasks);
    if (helpers == 0) {
        j.work(0);
        return;
    }
    pool().start(j, helpers);
    pool().finish(j);
}

}  // namespace qmt3642
