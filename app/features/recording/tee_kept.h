// Bytes kept on disk that a relay client reads instead of the upstream, one reader at a time:
// a replay of the entry's recording files, or the time-shift ring of 4 MiB segments that are
// deleted once read. Reads are small synchronous file calls on the UI thread, driven by the
// client's consumption; every wait for more is bounded by 300 ms. Made with std::make_shared.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

class QFile;

namespace vexo {

class DiskSink;
class LiveTeeFeed;
class TeeCompletion;
struct TeeFile;

class TeeKept : public std::enable_shared_from_this<TeeKept> {
public:
    static constexpr qint64 kWaitMs = 300;
    static constexpr qint64 kReadBytes = 65536;

    virtual ~TeeKept();
    virtual bool isReplay() const = 0;
    // The next bytes for `feed`; none when it may read no more (for now or for good).
    virtual QCoro::Task<std::optional<QByteArray>> read(LiveTeeFeed *feed) = 0;
    // The held upstream ended for good.
    virtual void markEnded() = 0;
    // After the pump stopped: whether the client's response ends.
    virtual bool endsClient() const = 0;

    bool isReader(const LiveTeeFeed *feed) const { return feed && m_reader.lock().get() == feed; }
    void setReader(std::weak_ptr<LiveTeeFeed> feed) { m_reader = std::move(feed); }
    void clearReader() { m_reader.reset(); }
    // Wakes whoever waits for more.
    void signal();
    // Until the next signal, at most 300 ms.
    QCoro::Task<> wait();

private:
    std::weak_ptr<LiveTeeFeed> m_reader;
    std::shared_ptr<TeeCompletion> m_waiter;
};

class TeeReplay : public TeeKept {
public:
    ~TeeReplay() override;
    bool isReplay() const override { return true; }
    QCoro::Task<std::optional<QByteArray>> read(LiveTeeFeed *feed) override;
    void markEnded() override;
    bool endsClient() const override { return finished && !disposed; }

    void moveTo(std::shared_ptr<TeeFile> file, qint64 offset, std::optional<QByteArray> newHead = std::nullopt);
    // Moves `pos` on to the next packet start.
    void toPacket();
    void dispose();
    // The file being read, or one reached from it, has that path.
    bool needs(const QString &path) const;

    std::shared_ptr<TeeFile> teeFile;
    qint64 pos = 0;
    std::optional<QByteArray> pending;
    std::optional<QByteArray> head;
    bool moved = false;
    bool disposed = false;
    bool ended = false;
    bool finished = false;

private:
    bool openFile();
    std::unique_ptr<QFile> m_raf;
};

class TeeShift : public TeeKept {
public:
    static constexpr qint64 kSegmentBytes = 4194304;

    struct Seg {
        QString path;
        qint64 bytes = 0;
        bool closed = false;
        bool done = false;
        std::unique_ptr<DiskSink> writer;
    };

    TeeShift(QString dir, qint64 limitBytes);
    ~TeeShift() override;
    bool isReplay() const override { return false; }
    QCoro::Task<std::optional<QByteArray>> read(LiveTeeFeed *feed) override;
    void markEnded() override;
    bool endsClient() const override { return disposed || (ended && segments.empty()); }

    void add(const QByteArray &chunk);
    void limit(qint64 bytes);
    qint64 kept() const;
    // Ends the ring and deletes its segment files; once.
    QCoro::Task<> dispose();

    QString dir;
    qint64 limitBytes;
    std::deque<std::shared_ptr<Seg>> segments;
    int nextNumber = 0;
    qint64 readPos = 0;
    bool ended = false;
    bool disposed = false;
    bool dropped = false;
    bool failed = false;
    qint64 received = 0;

private:
    void trim();
    void drop(std::shared_ptr<Seg> seg);  // a copy: callers pass list elements
    void closeSeg(std::shared_ptr<Seg> seg);
    std::unique_ptr<QFile> m_readFile;
    std::shared_ptr<TeeCompletion> m_disposed;
};

}  // namespace vexo
