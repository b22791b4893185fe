// Thumbnails of home-media files: a still frame grabbed by a hidden engine, or a picture reduced
// to 480 px. Requests share one production per key, the newest is served first, one grab runs at
// a time; results are kept in memory (the 120 most recent) and in a bounded folder on disk.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

template <typename T>
class QPromise;

namespace vexo {

using ThumbBytes = std::optional<QByteArray>;

class MediaThumbs : public QObject {
    Q_OBJECT
public:
    static constexpr int kMemoryEntries = 120;
    static constexpr qint64 kJobLimitMs = 25000;
    // The disk folder is kept below this size; the files used least recently go first.
    static constexpr qint64 kDiskCacheBytes = 64LL * 1024 * 1024;
    static constexpr int kShrinkWidth = 480;

    using Producer = std::function<QCoro::Task<ThumbBytes>()>;
    using FrameGrab = std::function<QCoro::Task<ThumbBytes>(QString url, std::optional<qint64> durationMs)>;

    // The process-wide service; its disk folder is "media_thumbs" in the app's root folder.
    static MediaThumbs *instance();
    // `rootFolder` answers the app's root folder, empty while it is not known (no disk cache).
    explicit MediaThumbs(std::function<QString()> rootFolder, qint64 diskCacheBytes = kDiskCacheBytes,
                         QObject *parent = nullptr);
    ~MediaThumbs() override;

    // How video frames are grabbed; the engine grab unless a test puts its own in place.
    static FrameGrab grabFrame;
    static QCoro::Task<ThumbBytes> grabWithMpv(QString url, std::optional<qint64> durationMs);
    // Where in a video the frame is taken: 15 % in, at most 5 minutes; 20 s when unknown.
    static qint64 grabPositionMs(std::optional<qint64> durationMs);

    // Memory lookup; a hit becomes the most recent entry.
    ThumbBytes cached(const QString &key);
    QCoro::Task<ThumbBytes> frame(QString key, QString videoUrl, std::optional<qint64> durationMs);
    // `loader` answers the picture file's bytes, which are reduced with shrink().
    QCoro::Task<ThumbBytes> bytes(QString key, Producer loader);
    // Withdraws queued work for a key nobody shows any more; its waiters receive none.
    void forget(const QString &key);
    // The picture decoded 480 px wide (height in proportion) as PNG; none when it cannot be read.
    static QCoro::Task<ThumbBytes> shrink(QByteArray picture);

    // "<sha1 of the key>.jpg" in the disk folder; empty without a root folder.
    QString diskFile(const QString &key) const;
    bool isFailed(const QString &key) const { return m_failed.contains(key); }
    int queuedJobs() const { return int(m_queue.size()); }
    bool running() const { return m_running; }
    // Blocks until the disk writes started so far are done (tests).
    void waitForDisk();

private:
    struct Job {
        QString key;
        Producer producer;
    };
    using Waiter = std::shared_ptr<QPromise<ThumbBytes>>;

    QCoro::Task<ThumbBytes> get(QString key, Producer producer);
    QCoro::Task<> run();
    void remember(const QString &key, const QByteArray &bytes);
    void write(const QString &key, const QByteArray &bytes);
    void complete(const QString &key, const ThumbBytes &result);

    std::function<QString()> m_rootFolder;
    qint64 m_diskCacheBytes;
    QHash<QString, QByteArray> m_memory;
    QList<QString> m_order;  // oldest first
    QHash<QString, Waiter> m_waiting;
    std::deque<Job> m_queue;
    QSet<QString> m_failed;
    bool m_running = false;
    QThreadPool m_disk;  // one thread: writes and trims never overlap
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vexo
