// The rolling buffer of the watched channel and the clips saved from it.
#include "features/recording/tv_recorder.h"

#include "core/clock.h"
#include "core/log.h"
#include "features/recording/live_tee.h"
#include "features/recording/tee_signal.h"
#include "features/recording/ts_scan.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace vexo {

namespace {

// A captured channel is written through the tee into a chain of short numbered files, and a clip
// is a copy of the files that cover its last seconds. startBuffer opens the first file, a timer
// calls switchSegment to close one file and open the next, and prune deletes those that have left
// the window. saveClip forces one more switch so the newest bytes sit in a closed file, clipStart
// picks the files, and assemble joins them on a worker thread. Each await may outlive the recorder
// or the buffer, so code after it checks a QPointer and the buffer's generation number first.
constexpr qint64 kCopyPiece = 1 << 20;

// Plain values copied out of the segment list, so the worker thread touches nothing the recorder
// owns.
struct ClipPiece {
    QString path;
    qint64 startMs = 0;
    qint64 endMs = 0;
};

// Appends bytes [from, from + count) of `in` at `*at` of `out`: in the kernel where it can, else
// through one reused buffer; never the whole segment in memory.
bool copyRange(int in, qint64 from, int out, qint64 *at, qint64 count) {
    while (count > 0) {
        // Explicit offsets leave both file positions alone, so `from`, `*at` and `count` are the
        // whole state of the copy.
        loff_t inOff = from, outOff = *at;
        const ssize_t n = ::copy_file_range(in, &inOff, out, &outOff, size_t(std::min(count, kCopyPiece * 16)), 0);
        // Zero or an error ends the kernel path without failing the copy; the loop below goes on
        // from the byte reached so far.
        if (n <= 0)
            break;
        from += n;
        *at += n;
        count -= n;
    }
    if (count <= 0)
        return true;
    QByteArray buffer(int(kCopyPiece), Qt::Uninitialized);
    while (count > 0) {
        const ssize_t got = ::pread(in, buffer.data(), size_t(std::min(count, kCopyPiece)), from);
        // Reaching the end of the source before `count` bytes are copied counts as failure.
        if (got <= 0)
            return false;
        // pwrite may take fewer bytes than offered, so the rest of the piece is offered again.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(out, buffer.constData() + done, size_t(got - done), *at);
            if (put <= 0)
                return false;
            done += put;
            *at += put;
        }
        from += got;
        count -= got;
    }
    return true;
}

// Writes the clip from whole packets of its segments, the first cut at the window's start and
// moved on to a key frame with the program tables in front. Runs off the UI thread; true when
// the clip holds bytes.
bool writeClip(const QString &path, const QList<ClipPiece> &pieces, qint64 fromMs) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    // Unbuffered, because the bytes go in through the raw handle and must not mix with a buffer
    // held by QFile.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    qint64 at = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const ClipPiece &piece = pieces[i];
        QFile in(piece.path);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        // A file closed in mid-packet loses its partial tail here; otherwise the next segment
        // would start out of packet alignment.
        const qint64 length = in.size() / kTsPacket * kTsPacket;
        qint64 from = 0;
        if (i == 0) {
            if (piece.startMs < fromMs) {
                const qint64 span = piece.endMs - piece.startMs;
                // Time is turned into bytes as if the bit rate were even: in an 8 s segment whose
                // window opens 2 s in, the cut falls at a quarter of the length, rounded down to a
                // whole packet. A zero or negative span keeps the segment from its start.
                const double fraction = span <= 0 ? 0.0 : std::clamp(double(fromMs - piece.startMs) / double(span), 0.0, 1.0);
                from = qint64(std::floor(double(length) * fraction)) / kTsPacket * kTsPacket;
            }
            if (from < length && in.seek(from)) {
                const QByteArray window = in.read(std::min<qint64>(TvRecorder::kKeyframeWindow, length - from));
                // With no key frame in the bytes read, the clip starts at the estimated cut and
                // gets no tables in front.
                if (const std::optional<TsKeyframeStart> key = tsKeyframeStart(window)) {
                    if (::pwrite(out.handle(), key->head.constData(), size_t(key->head.size()), at) != key->head.size())
                        return false;
                    at += key->head.size();
                    from += key->offset;
                }
            }
        }
        if (from < length && !copyRange(in.handle(), from, out.handle(), &at, length - from))
            return false;
    }
    out.close();
    return at > 0 && out.error() == QFileDevice::NoError;
}

}  // namespace

// An eighth of the buffer length, held between 5 and 15 seconds: 30 s gives 4, raised to 5; 60 s
// gives 7.5, rounded to 8; 120 s gives 15.
int TvRecorder::bufferSegment(int seconds) {
    const int rounded = int(std::lround(double(seconds) / 8.0));
    return std::clamp(rounded, 5, 15);
}

QCoro::Task<QString> TvRecorder::startBuffer(const TvVideo *video, QString channel, std::optional<QString> channelKey,
                                             int seconds, TvRecordTarget target, QString sourceUrl) {
    if (m_currentId)
        throw TvRecorderStateException("a recording runs");
    QPointer<TvRecorder> self(this);
    co_await stopBuffer();
    if (!self)
        co_return {};
    sweep();
    const TvRecordPlace place = workPlace();
    seconds = std::clamp(seconds, 1, 120);
    // A stream the relay cannot take starts no buffer.
    const QString relayUrl = co_await m_s.tee->urlFor(sourceUrl);
    if (!self)
        co_return {};
    // Asked again because a recording may have started during the awaits above; the same goes for
    // a second buffer, which is stopped next.
    if (m_currentId)
        throw TvRecorderStateException("a recording runs");
    if (m_buffer)
        co_await stopBuffer();
    if (!self)
        co_return {};

    auto b = std::make_unique<Buffer>();
    b->asked = b->length = seconds;
    b->target = target;
    b->channel = channel;
    b->folder = place.folder;
    b->diskId = place.diskId;
    b->placeName = place.name;
    b->channelKey = channelKey;
    b->adult = isAdult(channelKey);
    b->timer = Clock::timer();
    // A fresh number per buffer lets timers and suspended coroutines tell that m_buffer now holds
    // another one.
    b->gen = ++m_bufferGen;
    m_buffer = std::move(b);
    QDir().mkpath(m_buffer->folder + QStringLiteral("/buffer"));

    // The capture fields must be set before the first switch, since doSwitch reads m_captureRelay
    // to point the tee at the new file.
    m_capturedVideo = video;
    m_captureSource = sourceUrl;
    m_captureRelay = relayUrl;
    rememberRelay(video, relayUrl);
    const int gen = m_buffer->gen;
    co_await switchSegment();
    if (!self || !m_buffer || m_buffer->gen != gen)
        co_return relayUrl;
    startSegmentTimer(bufferSegment(m_buffer->length) * 1000);
    watchSpace();
    notify();
    co_return relayUrl;
}

void TvRecorder::startSegmentTimer(qint64 periodMs) {
    if (!m_buffer)
        return;
    const int gen = m_buffer->gen;
    m_buffer->timer->start(periodMs, [this, gen, periodMs] {
        if (!m_buffer || m_buffer->gen != gen)
            return;
        // Not awaited: the switch queues itself behind any earlier one, and the timer is armed
        // again at once.
        switchSegment();
        startSegmentTimer(periodMs);
    });
}

// Puts its own completion at the tail of m_switchChain and waits for the one before it, so timer
// ticks and clip requests switch one at a time, in call order.
QCoro::Task<> TvRecorder::switchSegment() {
    const std::shared_ptr<TeeCompletion> before = m_switchChain;
    const auto done = std::make_shared<TeeCompletion>();
    m_switchChain = done;
    QPointer<TvRecorder> self(this);
    // Read before the wait, so a switch queued for a buffer that has since been stopped does
    // nothing.
    const int gen = m_buffer ? m_buffer->gen : -1;
    if (before)
        co_await awaitCompletion(before);
    if (self) {
        try {
            co_await doSwitch(gen);
        } catch (...) {
            // One failed switch leaves the queue going; the next tick switches again.
        }
    }
    // Reached even after a failed switch or when the recorder is gone; without it, whoever waits
    // on this link would hang.
    done->complete();
}

QCoro::Task<> TvRecorder::doSwitch(int gen) {
    if (!m_buffer || m_buffer->gen != gen)
        co_return;
    QPointer<TvRecorder> self(this);
    Buffer &b = *m_buffer;
    const QString path = b.folder + QStringLiteral("/buffer/") + QString::number(b.next++) + QStringLiteral(".ts");
    const QDateTime now = Clock::now();
    // The old segment ends at the same instant the new one starts, so the list has no gap in time.
    if (!b.segments.isEmpty())
        b.segments.last().end = now;
    b.segments << Seg{path, now, std::nullopt};
    if (m_captureRelay)
        co_await m_s.tee->recordTo(*m_captureRelay, path);
    if (self && m_buffer && m_buffer->gen == gen)
        prune(Clock::nowMs());
}

void TvRecorder::prune(qint64 atMs) {
    if (!m_buffer)
        return;
    Buffer &b = *m_buffer;
    // A segment that straddles the edge stays whole. With a 60 s buffer at second 100 the edge is
    // 40: one ending at 32 goes, one ending at 40 stays.
    const qint64 keepFrom = atMs - qint64(b.length) * 1000;
    QStringList dropped;
    b.segments.removeIf([&](const Seg &s) {
        if (!s.end || !(b.relabel || s.end->toMSecsSinceEpoch() < keepFrom))
            return false;
        // A replay still reading this file keeps it in the list; a later prune tries again.
        if (m_captureRelay && m_s.tee->replayNeeds(*m_captureRelay, s.path))
            return false;
        dropped << s.path;
        return true;
    });
    for (const QString &path : dropped)
        deleteFile(path);
}

void TvRecorder::bufferChannel(const QString &channel, const std::optional<QString> &channelKey) {
    if (!m_buffer || m_buffer->channel == channel)
        return;
    // clipStart reads these labels when a clip is saved, so the next clip carries the new channel.
    m_buffer->channel = channel;
    m_buffer->channelKey = channelKey;
    m_buffer->adult = isAdult(channelKey);
    m_buffer->relabel = true;
    notify();
}

QCoro::Task<> TvRecorder::stopBuffer() {
    if (!m_buffer)
        co_return;
    QPointer<TvRecorder> self(this);
    m_buffer->timer->stop();
    // Copied because the member may be reset below while the tee still has to be told to stop.
    const std::optional<QString> relay = m_captureRelay;
    if (relay && m_s.tee->isReplaying(*relay)) {
        m_s.tee->endReplay(*relay);
        m_reopen = m_capturedVideo;
    }
    // From here other calls see no buffer, while the local owner keeps the segment list alive
    // until its files are deleted.
    const std::unique_ptr<Buffer> gone = std::move(m_buffer);
    // A running recording shares the captured video and its relay, so they are released only
    // without one.
    if (!m_currentId) {
        m_capturedVideo = nullptr;
        m_captureSource.reset();
        m_captureRelay.reset();
    }
    notify();
    // The tee lets go of the last segment before the files are deleted.
    if (relay && !m_currentId)
        co_await m_s.tee->recordTo(*relay, std::nullopt);
    if (!self)
        co_return;
    for (const Seg &s : gone->segments)
        deleteFile(s.path);
    retryDeferred();
    sweep();
    notify();
}

QCoro::Task<TvClipAnswer> TvRecorder::saveClip() {
    if (!m_buffer)
        co_return TvClipAnswer{TvClipResult::empty, 0};
    const qint64 now = Clock::nowMs();
    // The gap counts from the last clip that passed the space check, so an empty or refused
    // attempt does not delay the next. After a clip at 100000 ms, a request at 104000 is busy and
    // one at 105000 goes on.
    if (m_savingClip || m_clipStarting || (m_lastClipMs && now - *m_lastClipMs < kClipGapMs))
        co_return TvClipAnswer{TvClipResult::busy, 0};
    // Set before the first await, so a second press during the switch is answered busy; both exits
    // below clear it, or no clip could start again.
    m_clipStarting = true;
    QPointer<TvRecorder> self(this);
    TvClipAnswer answer;
    try {
        answer = co_await clipStart();
    } catch (...) {
        if (self)
            m_clipStarting = false;
        throw;
    }
    if (self)
        m_clipStarting = false;
    co_return answer;
}

QCoro::Task<TvClipAnswer> TvRecorder::clipStart() {
    // Taken before the switch, so time spent waiting for it does not shift the clip's window.
    const qint64 n = Clock::nowMs();
    QPointer<TvRecorder> self(this);
    const int gen = m_buffer->gen;
    co_await switchSegment();
    if (!self || !m_buffer || m_buffer->gen != gen)
        co_return TvClipAnswer{TvClipResult::empty, 0};
    Buffer &b = *m_buffer;
    const qint64 from = n - qint64(b.length) * 1000;
    QList<ClipSource> chosen;
    qint64 need = 0;
    for (const Seg &s : b.segments) {
        if (!s.end || s.end->toMSecsSinceEpoch() <= from)
            continue;
        const qint64 size = QFileInfo(s.path).size();
        if (size < kTsPacket)
            continue;
        chosen << ClipSource{s.path, s.start.toMSecsSinceEpoch(), s.end->toMSecsSinceEpoch(), size};
        need += size;
    }
    if (chosen.isEmpty())
        co_return TvClipAnswer{TvClipResult::empty, 0};
    // A young buffer reaches back less than its full length: with 60 s asked but only 30 s held,
    // the clip is labelled 30 s.
    const qint64 first = std::max(chosen.first().startMs, from);
    // At least one second must be held, or half the length for a one-second buffer.
    if (n - first < std::min<qint64>(qint64(b.length) * 500, 1000))
        co_return TvClipAnswer{TvClipResult::empty, 0};
    const int seconds = std::max(1, int(std::lround(double(n - first) / 1000.0)));
    // Marked before anything else can prune them; deleteFile then puts off their removal until the
    // marks are taken away.
    for (const ClipSource &c : chosen)
        m_protected.insert(c.path);

    const QString chan = channelFileName(b.channel);
    const QString id = QStringLiteral("clip-") + QString::number(n);
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(n);
    const QString name = chan + QLatin1Char(' ') + stamp(at, true) + QStringLiteral(" (-") + QString::number(seconds) +
                         QStringLiteral("s).ts");
    QString path;
    // A local target gets the file in its final channel folder; for a server it waits in the work
    // folder under its id, and the readable name is kept in the part.
    if (b.target.dir)
        path = uniquePath(*b.target.dir + QLatin1Char('/') + QString::fromUtf8(kFolder) + QLatin1Char('/') + chan +
                          QLatin1Char('/') + name);
    else
        path = b.folder + QLatin1Char('/') + id + QStringLiteral(".ts");

    const std::optional<qint64> free = m_s.freeBytes(b.target.dir ? *b.target.dir : b.folder);
    // Whole segments are counted, including what is cut off the first. With 60 MiB free and 12 MiB
    // needed, 48 would remain, below the 50 MiB floor, so it is refused. Unknown free space does
    // not stop the clip.
    if (free && *free - need < kFloorBytes) {
        for (const ClipSource &c : chosen)
            m_protected.remove(c.path);
        retryDeferred();
        m_noSpacePlace = b.target.dir ? b.target.diskName() : b.placeName;
        notify();
        co_return TvClipAnswer{TvClipResult::noSpace, seconds};
    }
    m_lastClipMs = n;

    TvRecording clip;
    clip.id = id;
    clip.channel = b.channel;
    clip.channelKey = b.channelKey;
    clip.adult = b.adult;
    clip.started = QDateTime::fromMSecsSinceEpoch(first).toLocalTime();
    clip.ended = at.toLocalTime();
    clip.target = b.target.id;
    clip.targetName = b.target.name;
    clip.outside = b.target.outside;
    clip.folder = QString::fromUtf8(kFolder) + QLatin1Char('/') + chan;
    clip.clipSeconds = seconds;
    // uniquePath may have added a number, so a local part takes its name from the actual path.
    clip.parts << TvRecordingPart{b.target.dir ? QFileInfo(path).fileName() : name, path, false};
    m_savingClip = clip;
    m_assembling.insert(path);
    notify();
    // Left running on its own, with its arguments held by value, so the caller hears "saving"
    // while the file is still being written.
    assemble(clip, path, chosen, from);
    co_return TvClipAnswer{TvClipResult::saving, seconds};
}

QCoro::Task<> TvRecorder::assemble(TvRecording clip, QString path, QList<ClipSource> segments, qint64 fromMs) {
    QPointer<TvRecorder> self(this);
    QList<ClipPiece> pieces;
    for (const ClipSource &s : segments)
        pieces << ClipPiece{s.path, s.startMs, s.endMs};
    bool ok = false;
    try {
        ok = co_await QtConcurrent::run([path, pieces, fromMs] { return writeClip(path, pieces, fromMs); });
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return;
    // The marks must go before retryDeferred, which can then delete segments that were pruned
    // during the copy.
    for (const ClipSource &s : segments)
        m_protected.remove(s.path);
    retryDeferred();
    m_assembling.remove(path);
    if (ok) {
        // The clip joins the list only once its bytes are written, so a failed one never appears
        // there.
        m_recordings << clip;
        registerAdult(clip);
        save();
        notify();
        co_await pump();
        co_return;
    }
    logLine(QStringLiteral("record"), QStringLiteral("a clip could not be written"));
    // Removes whatever a broken copy left behind; clearing m_savingClip then lets the user try
    // again.
    QFile::remove(path);
    if (m_savingClip && m_savingClip->id == clip.id)
        m_savingClip.reset();
    notify();
    Q_EMIT events(TvRecordEvent::clipFailed, clip);
}

}  // namespace vexo
