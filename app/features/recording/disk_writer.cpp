/*
 * Writes files on one worker thread fed by a queue of jobs. A DiskSink opens its file on the UI
 * thread and queues bytes and finally a close; run() takes the jobs in order and posts results
 * back to the UI thread. Sink and jobs share a State, which outlives the sink while a job or
 * posted call still holds it. m_queued counts the waiting bytes and drives the backlog marks.
 */
#include "features/recording/disk_writer.h"

#include "features/recording/tee_signal.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <unistd.h>

namespace vexo {

struct DiskWriter::State {
    int fd = -1;
    bool failed = false;                       // writer thread only
    std::atomic<bool> progressPosted{false};
    DiskSink *owner = nullptr;                  // UI thread only
    std::function<void()> onClosed;             // UI thread, set before the close job is queued
};

// Not deleted, so the process can exit without joining the thread.
DiskWriter &DiskWriter::shared() {
    static DiskWriter *writer = new DiskWriter;
    return *writer;
}

// m_thread is the last member declared, so the mutex, queue and counters exist before run() starts
// using them.
DiskWriter::DiskWriter() : m_thread([this] { run(); }) {}

DiskWriter::~DiskWriter() {
    {
        // Set under the lock, so the worker cannot miss it between testing the condition and going
        // to sleep. It still finishes the queued jobs, since run() returns when the queue is
        // empty.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void DiskWriter::enqueue(Job job) {
    // Marked before the count goes up: a writer that sees the queue high finds the mark set,
    // so the worker that empties it always reports the drain.
    if (m_queued.load() + job.bytes.size() >= kHighMark)
        m_wasHigh = true;
    // Counted before the job is visible to the worker, which could otherwise subtract the bytes
    // first and take the count below zero.
    m_queued += job.bytes.size();
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void DiskWriter::post(std::function<void()> fn) { QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection); }

void DiskWriter::run() {
    // A file that is a pipe without a reader fails its write instead of ending the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        State &s = *job.state;
        if (job.close) {
            if (s.fd >= 0)
                ::close(s.fd);
            s.fd = -1;
            post([state = job.state] {
                // The callback is moved out before it runs, so State no longer holds on to the
                // completion.
                if (state->onClosed)
                    std::exchange(state->onClosed, nullptr)();
            });
            continue;
        }
        // After a failure the sink's later bytes are skipped but still counted off below, so the
        // backlog can drain.
        if (!s.failed && s.fd >= 0) {
            const char *p = job.bytes.constData();
            qsizetype left = job.bytes.size();
            // write() may take part of the data: of 10 bytes it may accept 4, and the loop goes on
            // with the other 6.
            while (left > 0) {
                const ssize_t n = ::write(s.fd, p, size_t(left));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    s.failed = true;
                    post([state = job.state] {
                        if (DiskSink *sink = state->owner; sink && !sink->m_failed) {
                            sink->m_failed = true;
                            Q_EMIT sink->failure();
                        }
                    });
                    break;
                }
                p += n;
                left -= n;
            }
        }
        const qint64 size = job.bytes.size();
        job.bytes = QByteArray();  // freed here, not on the UI thread's next turn
        const qint64 now = m_queued -= size;
        // After reaching 16 MiB, a drop from 5 to 3 MiB reports once; exchange clears the mark
        // until the queue is high again.
        if (now < kLowMark && m_wasHigh.exchange(false))
            post([this] { Q_EMIT drained(); });
        // Writes finished before the UI thread gets its turn share one signal. The flag is cleared
        // before emitting, so a later write can post again.
        if (!job.state->progressPosted.exchange(true))
            post([state = job.state] {
                state->progressPosted = false;
                if (DiskSink *sink = state->owner)
                    Q_EMIT sink->progressed();
            });
    }
}

std::unique_ptr<DiskSink> DiskSink::create(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    DiskWriter::shared();  // the writer's object lives on this thread
    auto state = std::make_shared<DiskWriter::State>();
    state->fd = fd;
    return std::unique_ptr<DiskSink>(new DiskSink(path, std::move(state)));
}

DiskSink::DiskSink(QString path, std::shared_ptr<DiskWriter::State> state)
    : m_path(std::move(path)), m_state(std::move(state)) {
    m_state->owner = this;
}

DiskSink::~DiskSink() {
    // Calls already posted find no owner and skip the destroyed sink. A sink that was closed
    // queues no second close.
    m_state->owner = nullptr;
    if (!m_closed)
        DiskWriter::shared().enqueue({m_state, {}, true});
}

void DiskSink::write(const QByteArray &bytes) {
    if (m_closed || bytes.isEmpty())
        return;
    DiskWriter::shared().enqueue({m_state, bytes, false});
}

QCoro::Task<> DiskSink::close() {
    if (!m_closed) {
        // Setting m_closed also stops later writes, and another close() waits for the same
        // completion.
        m_closed = std::make_shared<TeeCompletion>();
        m_state->onClosed = [done = m_closed] { done->complete(); };
        DiskWriter::shared().enqueue({m_state, {}, true});
    }
    co_await awaitCompletion(m_closed);
}

}  // namespace vexo
