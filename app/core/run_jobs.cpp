/*
 * Each job runs inside a wrapper that parks its exception in that job's own slot, so threads never
 * write to the same slot, and the slots are read only once every job has ended.
 */
#include "core/run_jobs.h"

#include <exception>
#include <future>
#include <system_error>

namespace vexo {

void runJobs(const std::vector<std::function<void()>> &jobs, bool threaded, size_t here) {
    std::vector<std::exception_ptr> failures(jobs.size());
    auto run = [&](size_t i) {
        try {
            jobs[i]();
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::future<void>> started(jobs.size());
    if (threaded && jobs.size() > 1) {
        for (size_t i = 0; i < jobs.size(); ++i) {
            if (i == here)
                continue;
            try {
                started[i] = std::async(std::launch::async, [&run, i] { run(i); });
            } catch (const std::system_error &) {  // no thread to be had: the job runs here below
            }
        }
    }
    if (here < jobs.size())
        run(here);
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (i == here)
            continue;
        // An invalid future means no thread took the job, so it runs now. get() only waits:
        // whatever the job threw is already caught in `run`.
        if (started[i].valid())
            started[i].get();
        else
            run(i);
    }
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

}  // namespace vexo
