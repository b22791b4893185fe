/*
 * Produces small preview pictures, either frames grabbed from a video or loaded images scaled
 * down, and caches them in memory and as files on disk. A request passes through get, which tries
 * memory, the keys that failed, a request already waiting for the same key and the disk, and then
 * queues a job. A single run loop takes the newest job first, stores its picture and wakes the
 * waiters through complete. File writes go to a pool of one thread with copies of their data, and
 * m_alive tells a resumed coroutine whether the object still exists.
 */
#include "features/media/media_thumbs.h"

#include "core/clock.h"
#include "core/worker.h"
#include "player/engine_player.h"
#include "player/race.h"
#include "features/app_session.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPromise>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vexo {

namespace {

// Milliseconds. The waits for duration, seek, settling and screenshot add up to at most 8000 +
// 6000 + 200 + 4000 = 18200; setting properties, opening and disposing have no limit of their own
// in the grab.
constexpr qint64 kDurationWaitMs = 8000;
constexpr qint64 kSeekLimitMs = 6000;
constexpr qint64 kSettleMs = 200;
constexpr qint64 kSeekPollMs = 25;
constexpr qint64 kShotLimitMs = 4000;
constexpr qint64 kLatestGrabMs = 300000;
constexpr qint64 kUnknownDurationGrabMs = 20000;

template <typename T>
using Finish = std::function<void(std::optional<T>)>;

// Turns a task into a callback that is called once whether the task returns or throws. Both
// parameters are held by value because the caller drops the returned task while this one is still
// running.
template <typename T>
QCoro::Task<> deliver(QCoro::Task<T> task, Finish<T> finish) {
    std::optional<T> value;
    try {
        value = co_await task;
    } catch (...) {
        value.reset();
    }
    finish(std::move(value));
}

// The task's value, or none when it throws or `limitMs` of the app clock pass first. A task
// that loses the race still runs to its end on its own.
template <typename T>
QCoro::Task<std::optional<T>> withLimit(QCoro::Task<T> task, qint64 limitMs) {
    // Promise and flag are shared by the timer and the task, since either may outlast this
    // coroutine. The flag lets only the first of them fill the promise; the later one is dropped.
    auto promise = std::make_shared<QPromise<std::optional<T>>>();
    promise->start();
    auto settled = std::make_shared<bool>(false);
    Finish<T> finish = [promise, settled](std::optional<T> v) {
        if (*settled)
            return;
        *settled = true;
        promise->addResult(std::move(v));
        promise->finish();
    };
    std::unique_ptr<ClockTimer> timer = Clock::timer();
    timer->start(limitMs, [finish] { finish(std::nullopt); });
    QFuture<std::optional<T>> future = promise->future();
    // A task that ends without suspending has settled the promise by the time this returns, and
    // the wait below is then skipped.
    deliver<T>(std::move(task), finish);
    if (!future.isFinished())
        co_await future;
    timer->stop();
    co_return future.result();
}

QCoro::Task<ThumbBytes> noBytes() { co_return std::nullopt; }

// The producer is held by value so that its captures stay alive until the awaited task ends. An
// exception from the call itself is caught as well.
QCoro::Task<ThumbBytes> callProducer(MediaThumbs::Producer producer) {
    try {
        co_return co_await producer();
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<ThumbBytes> loadAndShrink(MediaThumbs::Producer loader) {
    const ThumbBytes picture = co_await callProducer(std::move(loader));
    if (!picture || picture->isEmpty())
        co_return std::nullopt;
    co_return co_await MediaThumbs::shrink(*picture);
}

// The first positive duration the engine reports within the limit; 0 when none comes.
QCoro::Task<qint64> waitForDuration(std::shared_ptr<EnginePlayer> player, qint64 limitMs) {
    // A duration that is already known might not be signalled again, so it is checked before
    // listening.
    if (player->duration() > 0)
        co_return player->duration();
    std::shared_ptr<Race> race = Race::makeShared();
    Race *r = race.get();
    // Reports of zero or less are passed over and the wait goes on until the timer settles the
    // race with 0.
    QObject::connect(player.get(), &EnginePlayer::durationChanged, r, [r](qint64 ms) {
        if (ms > 0)
            r->settle(1);
    });
    std::unique_ptr<ClockTimer> timer = Clock::timer();
    timer->start(limitMs, [r] { r->settle(0); });
    const int code = co_await Race::wait(race);
    timer->stop();
    co_return code == 1 ? player->duration() : 0;
}

// Sends the seek and waits until the engine stands at the position with the new picture: the
// command answers at once, the position moves when the seek starts, "seeking" ends with the
// first frame there. False when the engine goes meanwhile.
QCoro::Task<bool> seekAndWait(std::shared_ptr<EnginePlayer> player, qint64 at) {
    // libmpv refuses a seek until the file is loaded, which comes a little after the open has
    // answered: ask again until it takes it (the caller's limit bounds this; a disposed engine
    // ends it).
    while (!co_await player->seekTo(at)) {
        if (player->isDisposed())
            co_return false;
        co_await Clock::delay(kSeekPollMs);
        // The grab may have given up and disposed the engine during the delay; without this check
        // the loop would send another seek to it.
        if (player->isDisposed())
            co_return false;
    }
    // Less than one second off counts as arrived: for 90000 any position from 89001 to 90999 will
    // do. When the engine already stands there the wait is skipped, as no further position change
    // may come.
    if (std::abs(player->position() - at) >= 1000) {
        std::shared_ptr<Race> race = Race::makeShared();
        Race *r = race.get();
        QObject::connect(player.get(), &EnginePlayer::positionChanged, r, [r, at](qint64 ms) {
            if (std::abs(ms - at) < 1000)
                r->settle(1);
        });
        // Given up (the limit passed and the grab disposed the engine): end here too.
        QObject::connect(player.get(), &EnginePlayer::disposing, r, [r] { r->settle(0); });
        if (co_await Race::wait(race) != 1)
            co_return false;
    }
    for (;;) {
        const std::optional<QString> seeking = co_await player->getEngineProperty(QStringLiteral("seeking"));
        // Checked before the answer is looked at, because anything but "yes", even no answer,
        // counts as a finished seek.
        if (player->isDisposed())
            co_return false;
        if (seeking != QStringLiteral("yes"))
            co_return true;
        co_await Clock::delay(kSeekPollMs);
    }
}

// Never answers false: a failed open arrives as an exception, which grabWithMpv turns into a
// failed grab.
QCoro::Task<bool> openPaused(std::shared_ptr<EnginePlayer> player, QString url) {
    EngineMedia media;
    media.url = std::move(url);
    co_await player->open(std::move(media), false);
    co_return true;
}

// An empty root gives an empty folder, which makes diskFile answer an empty name and so turns the
// disk cache off.
QString folderOf(const QString &root) {
    return root.isEmpty() ? QString() : QDir(root).filePath(QStringLiteral("media_thumbs"));
}

// Removes the files used least recently until the folder fits `bound`; `keep` always stays.
void trimFolder(const QString &folder, qint64 bound, const QString &keep) {
    // The modification time serves as the time of last use, since get renews it on a hit and write
    // sets it. Equal times fall back to the file name, which keeps the order fixed.
    QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files);
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const QDateTime ta = a.lastModified(), tb = b.lastModified();
        return ta != tb ? ta < tb : a.fileName() < b.fileName();
    });
    qint64 total = 0;
    for (const QFileInfo &f : files)
        total += f.size();
    // With a bound of 100 and files of 50, 40 and 30 from oldest to newest, the total of 120 drops
    // to 70 after the first removal and the loop ends. A file that cannot be removed still counts,
    // so the next one is tried.
    for (const QFileInfo &f : files) {
        if (total <= bound)
            break;
        if (f.absoluteFilePath() == keep)
            continue;
        if (QFile::remove(f.absoluteFilePath()))
            total -= f.size();
    }
}

}  // namespace

MediaThumbs::FrameGrab MediaThumbs::grabFrame = &MediaThumbs::grabWithMpv;

MediaThumbs *MediaThumbs::instance() {
    // Created on first use and never deleted. The root folder is asked for at each disk access
    // instead of being stored, so a changed root takes effect at once.
    static MediaThumbs *s = new MediaThumbs([] { return AppSession::instance()->root(); });
    return s;
}

MediaThumbs::MediaThumbs(std::function<QString()> rootFolder, qint64 diskCacheBytes, QObject *parent)
    : QObject(parent), m_rootFolder(std::move(rootFolder)), m_diskCacheBytes(diskCacheBytes) {
    // With one thread, writes and the trimming after them run one after another, so two trims
    // never work on the folder at the same time.
    m_disk.setMaxThreadCount(1);
}

MediaThumbs::~MediaThumbs() {
    *m_alive = false;
    // Nobody is left to produce them: every waiter hears none now.
    const auto waiting = std::exchange(m_waiting, {});
    // The waiters were moved out of the member first, so nothing that finish() sets off can change
    // the hash during the loop.
    for (const Waiter &w : waiting) {
        w->addResult(std::nullopt);
        w->finish();
    }
    m_disk.waitForDone();
}

qint64 MediaThumbs::grabPositionMs(std::optional<qint64> durationMs) {
    if (!durationMs || *durationMs <= 0)
        return kUnknownDurationGrabMs;
    // The grab sits at 15 % of the length, capped at 5 minutes: 600000 ms gives 90000, while
    // 7200000 ms would give 1080000 and is cut to 300000.
    return std::clamp<qint64>(std::llround(0.15 * double(*durationMs)), 0, kLatestGrabMs);
}

QString MediaThumbs::diskFile(const QString &key) const {
    const QString folder = folderOf(m_rootFolder ? m_rootFolder() : QString());
    if (folder.isEmpty())
        return {};
    // Hashing turns any key, even one with slashes or of great length, into a file name of 40 hex
    // digits.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(folder).filePath(QString::fromLatin1(digest) + QStringLiteral(".jpg"));
}

ThumbBytes MediaThumbs::cached(const QString &key) {
    auto it = m_memory.constFind(key);
    if (it == m_memory.constEnd())
        return std::nullopt;
    // Copied before remember() is called, because that call changes m_memory and can invalidate
    // the iterator.
    const QByteArray bytes = *it;
    remember(key, bytes);
    return bytes;
}

QCoro::Task<ThumbBytes> MediaThumbs::frame(QString key, QString videoUrl, std::optional<qint64> durationMs) {
    // grabFrame is looked up when the job runs, not when it is requested. An unset one yields no
    // bytes, which run records as a failure.
    return get(std::move(key), [videoUrl, durationMs]() { return grabFrame ? grabFrame(videoUrl, durationMs) : noBytes(); });
}

QCoro::Task<ThumbBytes> MediaThumbs::bytes(QString key, Producer loader) {
    return get(std::move(key), [loader]() { return loadAndShrink(loader); });
}

QCoro::Task<ThumbBytes> MediaThumbs::get(QString key, Producer producer) {
    if (ThumbBytes hit = cached(key))
        co_return hit;
    if (m_failed.contains(key))
        co_return std::nullopt;
    // A second request for a key that is in progress waits for the same future, so the work is
    // done once.
    if (auto it = m_waiting.constFind(key); it != m_waiting.constEnd()) {
        QFuture<ThumbBytes> shared = (*it)->future();
        co_return co_await shared;
    }
    auto waiter = std::make_shared<QPromise<ThumbBytes>>();
    waiter->start();
    // Registered before the first wait, so a request for the same key that arrives during the disk
    // read joins this one.
    m_waiting.insert(key, waiter);
    QFuture<ThumbBytes> future = waiter->future();

    // A copy of the pointer stays readable after the object itself is gone.
    std::shared_ptr<bool> alive = m_alive;
    const QString file = diskFile(key);
    ThumbBytes onDisk;
    if (!file.isEmpty()) {
        const qint64 now = Clock::nowMs();
        onDisk = co_await runWorker([file, now]() -> ThumbBytes {
            QFile f(file);
            if (!f.exists() || !f.open(QIODevice::ReadOnly))
                return std::nullopt;
            QByteArray data = f.readAll();
            if (f.error() != QFileDevice::NoError || data.isEmpty())
                return std::nullopt;
            // A file in use counts as recent when the folder is trimmed.
            f.setFileTime(QDateTime::fromMSecsSinceEpoch(now), QFileDevice::FileModificationTime);
            return data;
        });
        // The destructor has already answered the waiters, so only the local result may be used.
        if (!*alive)
            co_return onDisk;
    }
    if (onDisk) {
        remember(key, *onDisk);
        complete(key, onDisk);
        co_return onDisk;
    }
    // Only this request's own waiter may still be waiting: forget() may have ended it meanwhile.
    if (m_waiting.value(key) == waiter) {
        // Newest first: A, B and C queued in this order behind a running job are done as C, B, A.
        m_queue.push_front(Job{key, std::move(producer)});
        run();
    }
    co_return co_await future;
}

QCoro::Task<> MediaThumbs::run() {
    // A loop that is already running looks at the queue again after each job, so it picks up the
    // new one without a second loop.
    if (m_running)
        co_return;
    m_running = true;
    std::shared_ptr<bool> alive = m_alive;
    try {
        while (!m_queue.empty()) {
            // Once a job is off the queue, forget() no longer finds it and it runs to its result.
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            // The limit keeps a stuck producer from holding up the queue. The producer itself goes
            // on, possibly beside the next job, and its late result is dropped.
            const std::optional<ThumbBytes> limited = co_await withLimit(callProducer(std::move(job.producer)), kJobLimitMs);
            if (!*alive)
                co_return;
            // The outer none means the limit passed, the inner one that the producer had no
            // picture; both count as failed.
            const ThumbBytes result = limited ? *limited : std::nullopt;
            if (result && !result->isEmpty()) {
                // Stored before the waiters are woken, so one that asks again straight away finds
                // the picture in memory.
                remember(job.key, *result);
                write(job.key, *result);
                complete(job.key, result);
            } else {
                m_failed.insert(job.key);
                complete(job.key, std::nullopt);
            }
        }
    } catch (...) {
        // Left set, the flag would make every later run() return at once and the queue would stand
        // still.
        if (*alive)
            m_running = false;
        throw;
    }
    m_running = false;
}

void MediaThumbs::complete(const QString &key, const ThumbBytes &result) {
    // take() removes the entry before the promise is finished, so it is fulfilled only once and a
    // later request for the key starts afresh.
    Waiter w = m_waiting.take(key);
    if (!w)
        return;
    w->addResult(result);
    w->finish();
}

void MediaThumbs::remember(const QString &key, const QByteArray &bytes) {
    // m_order runs from least to most recently used and holds each key once, matching the keys of
    // m_memory; the loop below drops from its front.
    m_order.removeOne(key);
    m_order.append(key);
    m_memory.insert(key, bytes);
    while (m_order.size() > kMemoryEntries)
        m_memory.remove(m_order.takeFirst());
}

void MediaThumbs::write(const QString &key, const QByteArray &bytes) {
    const QString file = diskFile(key);
    if (file.isEmpty())
        return;
    const qint64 now = Clock::nowMs();
    const qint64 bound = m_diskCacheBytes;
    // Not awaited; a failed write only costs a later grab.
    (void)QtConcurrent::run(&m_disk, [file, bytes, now, bound] {
        const QString folder = QFileInfo(file).absolutePath();
        if (!QDir().mkpath(folder))
            return;
        // QSaveFile writes to a temporary file and renames it on commit, so a read in get never
        // meets a half-written picture.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return;
        // Stamped with the app clock, the same one get uses on a hit, so that trimFolder compares
        // like with like.
        QFile written(file);
        if (written.open(QIODevice::ReadOnly))
            written.setFileTime(QDateTime::fromMSecsSinceEpoch(now), QFileDevice::FileModificationTime);
        // The file just written is kept even when it alone exceeds the bound.
        trimFolder(folder, bound, QFileInfo(file).absoluteFilePath());
    });
}

void MediaThumbs::forget(const QString &key) {
    bool removed = false;
    // Only jobs still in the queue are dropped. During a disk read or a running job nothing is
    // found here, and the waiters get the normal result.
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->key == key) {
            it = m_queue.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        complete(key, std::nullopt);
}

void MediaThumbs::waitForDisk() { m_disk.waitForDone(); }

QCoro::Task<ThumbBytes> MediaThumbs::shrink(QByteArray picture) {
    return runWorker([picture]() -> ThumbBytes {
        QBuffer buffer;
        buffer.setData(picture);
        if (!buffer.open(QIODevice::ReadOnly))
            return std::nullopt;
        QImageReader reader(&buffer);
        // Taking the size from the header lets the reader scale while decoding. A 2000 x 1000
        // picture gets half of kShrinkWidth as its height, and the minimum of 1 stops a very flat
        // one from ending at height 0.
        const QSize size = reader.size();
        if (size.isValid() && size.width() > 0)
            reader.setScaledSize(QSize(kShrinkWidth, std::max(1, int(std::lround(double(size.height()) * kShrinkWidth /
                                                                                   size.width())))));
        QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        // Reached when the size could not be known before decoding. Narrower pictures are scaled
        // up too, so the width is always kShrinkWidth.
        if (image.width() != kShrinkWidth)
            image = image.scaledToWidth(kShrinkWidth, Qt::SmoothTransformation);
        QByteArray png;
        QBuffer out(&png);
        if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG"))
            return std::nullopt;
        return png;
    });
}

// Failures are noted in `failed` instead of returning early, so once the engine exists each path
// comes to the dispose at the end.
QCoro::Task<ThumbBytes> MediaThumbs::grabWithMpv(QString url, std::optional<qint64> durationMs) {
    EngineConfig config;
    config.bufferSize = 4194304;
    config.logLevel = QStringLiteral("error");
    config.protocols = {QStringLiteral("udp"),  QStringLiteral("rtp"),  QStringLiteral("tcp"),
                        QStringLiteral("tls"),  QStringLiteral("data"), QStringLiteral("file"),
                        QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("crypto")};
    config.muted = true;
    std::shared_ptr<EnginePlayer> player;
    try {
        player = createEngine(config);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!player)
        co_return std::nullopt;
    // Hidden: no item shows it, and it decodes in software.
    auto output = std::make_unique<VideoOutput>(player, false);

    // Audio and subtitles are switched off, and hr-seek lands on the exact position instead of a
    // nearby keyframe. The filter scales to 480 wide with an even height that keeps the shape:
    // 1920 x 1080 becomes 480 x 270.
    static const QList<QPair<QString, QString>> kProperties{
        {QStringLiteral("hwdec"), QStringLiteral("no")},
        {QStringLiteral("cache"), QStringLiteral("no")},
        {QStringLiteral("network-timeout"), QStringLiteral("10")},
        {QStringLiteral("user-agent"), QStringLiteral("Vexo Streamer/1.0")},
        {QStringLiteral("aid"), QStringLiteral("no")},
        {QStringLiteral("sid"), QStringLiteral("no")},
        {QStringLiteral("hr-seek"), QStringLiteral("yes")},
        {QStringLiteral("hr-seek-framedrop"), QStringLiteral("yes")},
        {QStringLiteral("vf"), QStringLiteral("scale=480:-2")},
    };
    ThumbBytes shot;
    bool failed = false;
    try {
        // Set before the open so that they already apply when the file is loaded.
        for (const auto &[name, value] : kProperties)
            co_await player->setEngineProperty(name, value);
        bool opened = false;
        try {
            opened = co_await openPaused(player, url);
        } catch (...) {
            opened = false;
        }
        if (!opened) {
            failed = true;
        } else {
            qint64 d = durationMs.value_or(0);
            // A duration given by the caller saves this wait. If none arrives, d stays 0 and the
            // grab position falls back to 20000 ms.
            if (d <= 0)
                d = co_await waitForDuration(player, kDurationWaitMs);
            const qint64 at = grabPositionMs(d > 0 ? std::optional<qint64>(d) : std::nullopt);
            // None means the limit passed, false that the engine was disposed meanwhile. A seek
            // that lost to the limit is still running and ends with the dispose below.
            const std::optional<bool> sought = co_await withLimit(seekAndWait(player, at), kSeekLimitMs);
            if (!sought || !*sought) {
                failed = true;
            } else {
                co_await Clock::delay(kSettleMs);
                const std::optional<QByteArray> jpeg = co_await withLimit(player->screenshotJpeg(), kShotLimitMs);
                if (jpeg)
                    shot = *jpeg;
                else
                    failed = true;
            }
        }
    } catch (...) {
        failed = true;
    }
    // The output was built on the player, so it is released before the engine is disposed.
    output.reset();
    try {
        // An error here is ignored because the picture, if there is one, has already been taken.
        co_await player->dispose();
    } catch (...) {
    }
    if (failed)
        co_return std::nullopt;
    co_return shot;
}

}  // namespace vexo
