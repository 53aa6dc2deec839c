#include "check/measure/measure_threads.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace qmt3642 {

unsigned default_measure_threads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

void run_tasks(unsigned threads, std::size_t tasks, const std::function<void(std::size_t task, std::size_t worker)>& task)
{
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t worker) {
        for (std::size_t t = next.fetch_add(1); t < tasks; t = next.fetch_add(1)) {
            task(t, worker);
        }
    };
    const std::size_t helpers = std::min<std::size_t>(threads, tasks) - std::min<std::size_t>(1, tasks);
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (std::size_t k = 0; k < helpers; ++k) {
        pool.emplace_back(work, k + 1);
    }
    work(0);
    for (std::thread& thread : pool) {
        thread.join();
    }
}

}  // namespace qmt3642
