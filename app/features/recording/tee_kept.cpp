/*
 * Hands bytes from disk to one reading feed, out of either the recording files or a ring of
 * segment files. Both read loops have one shape: check that the caller is still the reader, return
 * what the open file holds, go on to the next file when this one is used up, else wait and check
 * everything again. Writers and state changes call signal() to wake the loop, so a move, a new
 * reader or a disposal takes effect at its next turn.
 */
#include "features/recording/tee_kept.h"

#include "core/clock.h"
#include "features/recording/disk_writer.h"
#include "features/recording/tee_file.h"
#include "features/recording/tee_signal.h"
#include "features/recording/ts_scan.h"

#include <QFile>

namespace vexo {

// ---- the common part ----

TeeKept::~TeeKept() = default;

// The waiter is detached before it completes, so a coroutine that resumes here and waits again
// gets a fresh completion instead of the finished one.
void TeeKept::signal() {
    if (const std::shared_ptr<TeeCompletion> w = std::exchange(m_waiter, nullptr))
        w->complete();
}

QCoro::Task<> TeeKept::wait() {
    // Overlapping waiters share one completion. One completed by the timer is still stored here
    // and must be replaced, or the next wait would return at once and the read loops would spin.
    if (!m_waiter || m_waiter->isDone())
        m_waiter = std::make_shared<TeeCompletion>();
    const std::shared_ptr<TeeCompletion> waiter = m_waiter;
    // A missed signal costs at most this long.
    const std::unique_ptr<ClockTimer> timer = Clock::timer();
    std::weak_ptr<TeeCompletion> weak = waiter;
    timer->start(kWaitMs, [weak] {
        if (const auto w = weak.lock())
            w->complete();
    });
    co_await awaitCompletion(waiter);
}

// ---- replay of the recording files ----

TeeReplay::~TeeReplay() = default;

// A failed open leaves no file behind, so the next turn of read() tries again.
bool TeeReplay::openFile() {
    if (m_raf)
        return true;
    if (!teeFile)
        return false;
    auto f = std::make_unique<QFile>(teeFile->path);
    // Unbuffered: the file grows under us, and a buffer would remember its old end.
    if (!f->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    m_raf = std::move(f);
    return true;
}

QCoro::Task<std::optional<QByteArray>> TeeReplay::read(LiveTeeFeed *feed) {
    for (;;) {
        if (disposed || !isReader(feed))
            co_return std::nullopt;
        // The head queued by moveTo() goes out before any file bytes and does not advance pos.
        if (pending) {
            QByteArray out = std::move(*pending);
            pending.reset();
            co_return out;
        }
        if (!teeFile)
            co_return std::nullopt;
        // The size on disk decides how much can be read, not teeFile->length, which counts bytes
        // handed to the sink.
        const qint64 size = openFile() ? m_raf->size() : -1;
        if (size >= 0 && pos < size && m_raf->seek(pos)) {
            QByteArray out = m_raf->read(qMin(kReadBytes, size - pos));
            if (!out.isEmpty()) {
                pos += out.size();
                co_return out;
            }
        }
        // Reached only when pos yielded nothing. closed is set after the sink's close was awaited,
        // so no bytes of this file are still to come; a closed file that cannot be opened is
        // passed over here too.
        if (teeFile->closed && teeFile->next) {
            m_raf.reset();
            teeFile = teeFile->next;
            pos = 0;
            continue;
        }
        // With no following file, finished makes endsClient() true, which tells a real end from a
        // reader that was merely replaced.
        if (ended && !teeFile->next && (teeFile->closed || pos >= teeFile->length)) {
            finished = true;
            co_return std::nullopt;
        }
        co_await wait();
    }
}

// Dropping the reader makes a read in progress return none at its next check; a feed has to be set
// as reader again before it gets bytes. Without a new head the previous one is sent once more,
// which is why pending is a copy.
void TeeReplay::moveTo(std::shared_ptr<TeeFile> file, qint64 offset, std::optional<QByteArray> newHead) {
    m_raf.reset();
    teeFile = std::move(file);
    pos = offset;
    if (newHead)
        head = std::move(newHead);
    pending = head;
    moved = true;
    clearReader();
    signal();
}

void TeeReplay::toPacket() {
    if (!openFile() || !m_raf->seek(pos))
        return;
    // Four packets leave room to confirm a sync byte by the one after it. With 188-byte packets
    // starting at offset 0, pos 1000 moves on by 128 to 1128; when no start is found pos stays.
    const QByteArray bytes = m_raf->read(kTsPacket * 4);
    const qsizetype at = tsSyncAt(bytes);
    if (at >= 1)
        pos += at;
}

void TeeReplay::dispose() {
    disposed = true;
    clearReader();
    m_raf.reset();
    signal();
}

void TeeReplay::markEnded() {
    ended = true;
    signal();
}

bool TeeReplay::needs(const QString &path) const {
    for (const TeeFile *f = teeFile.get(); f; f = f->next.get())
        if (f->path == path)
            return true;
    return false;
}

// ---- the time-shift ring ----

TeeShift::TeeShift(QString dirPath, qint64 limit) : dir(std::move(dirPath)), limitBytes(qMax<qint64>(limit, 0)) {}

TeeShift::~TeeShift() = default;

// readPos counts into the front segment only, as earlier ones are dropped once read: segments of
// 4194304 and 1000000 bytes with readPos 194304 keep 5000000.
qint64 TeeShift::kept() const {
    qint64 sum = 0;
    for (const auto &s : segments)
        sum += s->bytes;
    return sum - readPos;
}

void TeeShift::add(const QByteArray &chunk) {
    if (disposed || failed || chunk.isEmpty())
        return;
    // The size is checked before the write and chunks are not split, so a segment can exceed the
    // limit: at 4194000 bytes a chunk of 65536 still goes in, making 4259536.
    if (segments.empty() || segments.back()->closed || segments.back()->bytes >= kSegmentBytes) {
        if (!segments.empty() && !segments.back()->closed)
            closeSeg(segments.back());
        auto seg = std::make_shared<Seg>();
        seg->path = dir + QLatin1Char('/') + QString::number(nextNumber++) + QStringLiteral(".ts");
        segments.push_back(seg);
        seg->writer = DiskSink::create(seg->path);
        // Marking the segment done lets read() drop it instead of waiting for a writer that does
        // not exist.
        if (!seg->writer) {
            failed = true;
            seg->closed = true;
            seg->done = true;
            return;
        }
        DiskSink *raw = seg->writer.get();
        // The callbacks hold the ring weakly because a sink released by closeSeg() can outlive it.
        const std::weak_ptr<TeeKept> weak = weak_from_this();
        QObject::connect(raw, &DiskSink::failure, raw, [weak] {
            if (const auto ring = weak.lock())
                static_cast<TeeShift *>(ring.get())->failed = true;
        });
        QObject::connect(raw, &DiskSink::progressed, raw, [weak] {
            if (const auto ring = weak.lock())
                ring->signal();
        });
    }
    const std::shared_ptr<Seg> &seg = segments.back();
    seg->writer->write(chunk);
    seg->bytes += chunk.size();
    received += chunk.size();
    trim();
    signal();
}

void TeeShift::trim() {
    // The segment being written is never dropped: the ring may hold one segment more.
    while (kept() > limitBytes && segments.size() >= 2) {
        drop(segments.front());
        dropped = true;
    }
}

void TeeShift::limit(qint64 bytes) {
    limitBytes = qMax<qint64>(bytes, 0);
    trim();
}

void TeeShift::drop(std::shared_ptr<Seg> seg) {
    // The open file and readPos belong to the front segment. If they survived it, the old position
    // would be applied to the next segment.
    if (!segments.empty() && segments.front() == seg) {
        m_readFile.reset();
        readPos = 0;
    }
    std::erase(segments, seg);
    QFile::remove(seg->path);
    // Its writer, if it still has one, finishes with the file unlinked.
}

// closed means that no more chunks are accepted; done means that the writer has finished too.
// read() deletes a segment only on done.
void TeeShift::closeSeg(std::shared_ptr<Seg> seg) {
    seg->closed = true;
    std::unique_ptr<DiskSink> writer = std::move(seg->writer);
    if (!writer) {
        seg->done = true;
        return;
    }
    DiskSink *raw = writer.release();
    // The writer's object goes with its close; the ring may be gone by then.
    auto closing = [](DiskSink *w, std::shared_ptr<Seg> s, std::weak_ptr<TeeKept> weak) -> QCoro::Task<> {
        co_await w->close();
        delete w;
        s->done = true;
        if (const auto ring = weak.lock())
            ring->signal();
    };
    closing(raw, std::move(seg), weak_from_this());
}

QCoro::Task<std::optional<QByteArray>> TeeShift::read(LiveTeeFeed *feed) {
    for (;;) {
        if (disposed || !isReader(feed))
            co_return std::nullopt;
        if (segments.empty()) {
            if (ended)
                co_return std::nullopt;
            co_await wait();
            continue;
        }
        const std::shared_ptr<Seg> seg = segments.front();
        if (!m_readFile) {
            auto f = std::make_unique<QFile>(seg->path);
            if (f->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                m_readFile = std::move(f);
        }
        const qint64 size = m_readFile ? m_readFile->size() : -1;
        if (size >= 0 && readPos < size && m_readFile->seek(readPos)) {
            QByteArray out = m_readFile->read(qMin(kReadBytes, size - readPos));
            if (!out.isEmpty()) {
                readPos += out.size();
                co_return out;
            }
        }
        // Reaching the end of the file is not enough, since the writer may still append; only done
        // rules that out.
        if (seg->done && (size < 0 || readPos >= size)) {
            drop(seg);  // read: deleted at once
            continue;
        }
        co_await wait();
    }
}

void TeeShift::markEnded() {
    ended = true;
    // The last segment has to be closed to become done; otherwise read() would never drop it and
    // endsClient() would stay false.
    if (!segments.empty() && !segments.back()->closed)
        closeSeg(segments.back());
    signal();
}

QCoro::Task<> TeeShift::dispose() {
    // Later callers wait for the first disposal, so for them too the files have been dealt with on
    // return.
    if (m_disposed) {
        co_await awaitCompletion(m_disposed);
        co_return;
    }
    m_disposed = std::make_shared<TeeCompletion>();
    const std::shared_ptr<TeeCompletion> done = m_disposed;
    // Keeps the ring alive across the waits below, even if every other owner lets go.
    const std::shared_ptr<TeeKept> keep = shared_from_this();
    // Set before the first suspension, so add() and read() leave the segments alone while the
    // writers close.
    disposed = true;
    clearReader();
    signal();
    m_readFile.reset();
    std::vector<std::unique_ptr<DiskSink>> writers;
    for (const auto &s : segments)
        if (s->writer)
            writers.push_back(std::move(s->writer));
    for (auto &w : writers)
        co_await w->close();
    for (const auto &s : segments)
        QFile::remove(s->path);
    segments.clear();
    done->complete();
}

}  // namespace vexo
