// The global thread pool with every worker held in a wait: work queued meanwhile waits for a worker,
// as on a busy machine, and runs side by side with other work once they go.
#pragma once

#include "support/test_support.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace vexo::test {

class ParkedPool {
public:
    // At least four workers, so the queued work can then run side by side.
    ParkedPool() : m_pool(QThreadPool::globalInstance()), m_saved(m_pool->maxThreadCount()) {
        m_pool->setMaxThreadCount(std::max(m_saved, 4));
        m_workers = m_pool->maxThreadCount();
    }
    ~ParkedPool() { m_pool->setMaxThreadCount(m_saved); }
    ParkedPool(const ParkedPool &) = delete;
    ParkedPool &operator=(const ParkedPool &) = delete;

    int workers() const { return m_workers; }

    // Holds every worker until the gate it gives is released by `workers()`; null when they were not
    // all held in time (they are let go then). Shared: a worker may still be on its way out of the
    // wait when the caller moves on.
    std::shared_ptr<QSemaphore> park() const {
        auto gate = std::make_shared<QSemaphore>(), parked = std::make_shared<QSemaphore>();
        for (int i = 0; i < m_workers; ++i)
            m_pool->start([gate, parked] {
                parked->release();
                gate->acquire();
            });
        if (parked->tryAcquire(m_workers, kHangMs))
            return gate;
        gate->release(m_workers);
        return nullptr;
    }

private:
    QThreadPool *m_pool;
    int m_saved;
    int m_workers = 0;
};

}  // namespace vexo::test
