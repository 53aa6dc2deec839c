// The measurement's threads (--threads): the only part of the programs that
// runs on more than one. Work is cut into tasks by its size alone, never by
// the number of threads, and each task writes its own place; whoever
// combines the tasks' results does so in their order, so that every figure
// is the same whatever the number of threads.
#pragma once

#include <cstddef>
#include <functional>

namespace qmt3642 {

// The threads a measurement uses when none are asked for: the processors
// available, at least 1.
unsigned default_measure_threads();

// Runs task(0, w) .. task(tasks - 1, w), on `threads` threads at most (the
// caller's among them), w the thread's number below `threads` (for its own
// working memory); returns when all have run. A task must not throw.
void run_tasks(unsigned threads, std::size_t tasks, const std::function<void(std::size_t task, std::size_t worker)>& task);

}  // namespace qmt3642
