// Independent pieces of one piece of work, run at the same time.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace vexo {

// Runs every job and waits for all of them: job `here` on this thread and each other on a thread
// of its own when `threaded`, else all on this thread one after the other (as also a job no
// thread can be had for). Every job runs even when another fails; the exception of the earliest
// failed job then reaches the caller.
void runJobs(const std::vector<std::function<void()>> &jobs, bool threaded = true, size_t here = 0);

}  // namespace vexo
