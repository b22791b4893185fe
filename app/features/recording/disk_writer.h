// Files written on a thread of their own, so that a slow disk (a USB stick) holds up neither the
// relay nor the interface. Every write of every sink runs in the order it was queued; a sink's
// failure, its progress and its close reach the UI thread afterwards. The bytes waiting are
// bounded by the writers: they stop reading while the queue is `backlogged` and go on at
// `drained`.
#pragma once

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vexo {

class TeeCompletion;

class DiskWriter : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kHighMark = 16LL << 20;
    static constexpr qint64 kLowMark = 4LL << 20;

    // Made on first use, on the UI thread.
    static DiskWriter &shared();
    ~DiskWriter() override;

    qint64 queuedBytes() const { return m_queued.load(); }
    bool backlogged() const { return m_queued.load() >= kHighMark; }

    struct State;
    struct Job {
        std::shared_ptr<State> state;
        QByteArray bytes;
        bool close = false;
    };
    void enqueue(Job job);
    // Runs `fn` on the UI thread.
    void post(std::function<void()> fn);

Q_SIGNALS:
    // The queue went below the low mark after it had reached the high mark.
    void drained();

private:
    DiskWriter();
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::atomic<qint64> m_queued{0};
    std::atomic<bool> m_wasHigh{false};
    std::thread m_thread;
};

// One file written through the disk writer; used on the UI thread.
class DiskSink : public QObject {
    Q_OBJECT
public:
    // Creates the file (emptied when it exists) at once; null when it cannot be created.
    static std::unique_ptr<DiskSink> create(const QString &path);
    // A sink dropped without close() is still closed once its writes are done.
    ~DiskSink() override;

    const QString &path() const { return m_path; }
    void write(const QByteArray &bytes);
    // Completes when every queued write is done and the file is closed; never fails.
    QCoro::Task<> close();
    // A write failed (known some time after it was queued).
    bool failed() const { return m_failed; }

Q_SIGNALS:
    void failure();
    // Queued bytes reached the file.
    void progressed();

private:
    friend class DiskWriter;
    DiskSink(QString path, std::shared_ptr<DiskWriter::State> state);

    QString m_path;
    std::shared_ptr<DiskWriter::State> m_state;
    std::shared_ptr<TeeCompletion> m_closed;
    bool m_failed = false;
};

}  // namespace vexo
