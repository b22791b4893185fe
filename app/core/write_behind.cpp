#include "core/write_behind.h"

#include <QFile>
#include <QPromise>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vexo {

struct WriteBehind::Shared {
    struct Job {
        QByteArray bytes;
        QPromise<bool> done;
    };
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::unique_ptr<QFile> file;
    bool busy = false;     // the worker is in a write
    bool ended = false;    // the writer is gone: the worker leaves once the queue is empty
    bool failed = false;   // a write failed: the later ones are skipped too

    // The worker: one write at a time, in order, each reported on its promise.
    static void run(std::shared_ptr<Shared> self) {
        std::unique_lock<std::mutex> held(self->lock);
        for (;;) {
            self->wake.wait(held, [&] { return !self->jobs.empty() || self->ended; });
            if (self->jobs.empty())
                break;
            Job job = std::move(self->jobs.front());
            self->jobs.pop_front();
            bool ok = !self->failed;
            if (ok) {
                self->busy = true;
                held.unlock();
                ok = self->file->write(job.bytes) == job.bytes.size();
                job.bytes = QByteArray();
                held.lock();
                self->busy = false;
                self->failed = self->failed || !ok;
            }
            job.done.addResult(ok);
            job.done.finish();
        }
        // Nobody else touches the file any more.
        if (self->file)
            self->file->close();
        self->file.reset();
    }
};

WriteBehind::WriteBehind(std::unique_ptr<QFile> file) : m_shared(std::make_shared<Shared>()) {
    m_shared->file = std::move(file);
    std::thread(&Shared::run, m_shared).detach();
}

WriteBehind::~WriteBehind() {
    std::lock_guard<std::mutex> held(m_shared->lock);
    m_shared->ended = true;
    // Closed here when nothing is left to write, so a finished file is closed when the caller
    // goes on with it.
    if (!m_shared->busy && m_shared->jobs.empty() && m_shared->file) {
        m_shared->file->close();
        m_shared->file.reset();
    }
    m_shared->wake.notify_all();
}

bool WriteBehind::reap() {
    while (!m_pending.empty() && m_pending.front().done.isFinished()) {
        const QFuture<bool> &done = m_pending.front().done;
        if (done.resultCount() == 0 || !done.result())
            m_failed = true;
        m_queuedBytes -= m_pending.front().bytes;
        m_pending.pop_front();
    }
    return !m_failed;
}

bool WriteBehind::add(QByteArray bytes) {
    if (!reap())
        return false;
    Shared::Job job;
    job.done.start();  // a future that is running until the worker reports it
    QFuture<bool> done = job.done.future();
    const qint64 size = bytes.size();
    job.bytes = std::move(bytes);
    {
        std::lock_guard<std::mutex> held(m_shared->lock);
        m_shared->jobs.push_back(std::move(job));
        m_shared->wake.notify_one();
    }
    m_queuedBytes += size;
    m_pending.push_back({size, std::move(done)});
    return true;
}

std::optional<QFuture<void>> WriteBehind::behind() {
    reap();
    if (m_queuedBytes < kBehindBytes || m_pending.empty())
        return std::nullopt;
    // The write after which no more than half the mark waits.
    qint64 left = m_queuedBytes;
    for (const Queued &q : m_pending) {
        left -= q.bytes;
        if (left <= kBehindBytes / 2)
            return QFuture<void>(q.done);
    }
    return QFuture<void>(m_pending.back().done);
}

std::optional<QFuture<void>> WriteBehind::pending() {
    reap();
    if (m_pending.empty())
        return std::nullopt;
    return QFuture<void>(m_pending.back().done);
}

bool WriteBehind::ok() { return reap(); }

}  // namespace vexo
