// Going back in live TV: replay of the captured video from its recording files, and the
// time-shift ring that keeps an uncaptured relayed video while it is paused.
#include "features/recording/tv_recorder.h"

#include "core/clock.h"
#include "core/log.h"
#include "features/recording/live_tee.h"

#include <QDir>

#include <algorithm>

namespace vexo {

namespace {

// Upper bound of the ring however much room the disk has. The space watch holds its own copy of
// this number, so both must change together.
constexpr qint64 kShiftRingMax = 3221225472LL;  // 3 GiB

}  // namespace

// ---- replay

void TvRecorder::replayBegin(qint64 distanceMs) {
    // Distance behind live at the moment the replay starts. A clock set back could make it
    // negative, hence the floor at 0.
    m_replayStart = std::max<qint64>(distanceMs, 0);
    m_replayPaused = 0;
    // Paused until the player reports that it plays.
    m_replayPausedSince = Clock::nowMs();
}

// True means a replay now covers the pause. A video already replaying only has its pause noted;
// otherwise the replay starts at the live point, with distance 0, and falls behind as the pause
// lasts.
bool TvRecorder::replayPause(const TvVideo *video) {
    if (!video || video != m_capturedVideo || !m_captureRelay || !(m_currentId || m_buffer))
        return false;
    if (m_s.tee->isReplaying(*m_captureRelay)) {
        replayPlaying(video, false);
        return true;
    }
    if (!m_s.tee->replayHere(*m_captureRelay))
        return false;
    replayBegin(0);
    notify();
    return true;
}

// Adds up the pauses, as each paused millisecond puts the replay one further behind live. A
// repeated report of the same state changes nothing. Paused at 10000 and playing at 14000 adds
// 4000.
void TvRecorder::replayPlaying(const TvVideo *video, bool playing) {
    if (!isReplaying(video))
        return;
    const qint64 now = Clock::nowMs();
    if (playing && m_replayPausedSince) {
        m_replayPaused += now - *m_replayPausedSince;
        m_replayPausedSince.reset();
    } else if (!playing && !m_replayPausedSince) {
        m_replayPausedSince = now;
    }
}

// Start distance plus ended pauses plus the running one: 60000 + 5000 + 2000 gives 67000 ms. None
// when the video is not replaying.
std::optional<qint64> TvRecorder::replayBehind(const TvVideo *video) const {
    if (!isReplaying(video))
        return std::nullopt;
    const qint64 now = Clock::nowMs();
    const qint64 behind = m_replayStart + m_replayPaused + (m_replayPausedSince ? now - *m_replayPausedSince : 0);
    // The replay cannot lie further back than the recorded video reaches, so a longer sum of
    // pauses is cut to that age.
    if (const std::optional<QDateTime> since = m_s.tee->recordedSince(*m_captureRelay)) {
        const qint64 recorded = now - since->toMSecsSinceEpoch();
        if (recorded < behind)
            return std::max<qint64>(recorded, 0);
    }
    return std::max<qint64>(behind, 0);
}

// How far back the viewer can go, in ms. None without a capture, 0 while the relay names no start
// of recorded video.
std::optional<qint64> TvRecorder::rewindWindow(const TvVideo *video) const {
    if (!isCapturing(video) || !m_captureRelay)
        return std::nullopt;
    const std::optional<QDateTime> since = m_s.tee->recordedSince(*m_captureRelay);
    if (!since)
        return 0;
    qint64 window = Clock::nowMs() - since->toMSecsSinceEpoch();
    if (m_buffer)
        window = std::min<qint64>(window, qint64(m_buffer->length) * 1000);
    // A replay may already lie further back than the buffer's length. With a 600 s buffer and a
    // replay 700 s behind, the window is 700000, so the current position stays inside it.
    if (const std::optional<qint64> behind = replayBehind(video))
        window = std::max(window, *behind);
    return std::max<qint64>(window, 0);
}

// Returns the relay address when the seek took effect. An offset under 1000 ms means live; a
// larger one is cut to the window, so 900000 in a window of 600000 goes back 600000.
QCoro::Task<std::optional<QString>> TvRecorder::seekBehind(const TvVideo *video, qint64 offsetMs) {
    if (!isCapturing(video) || !m_captureRelay)
        co_return std::nullopt;
    // Copied because the member can change while the coroutine is suspended.
    const QString relay = *m_captureRelay;
    if (offsetMs >= 1000) {
        const qint64 window = rewindWindow(video).value_or(0);
        const qint64 behind = replayBehind(video).value_or(0);
        const qint64 distance = std::min(window, offsetMs);
        QPointer<TvRecorder> self(this);
        const qint64 askedAt = Clock::nowMs();
        const std::optional<QDateTime> from =
            co_await m_s.tee->replayFrom(relay, QDateTime::fromMSecsSinceEpoch(askedAt - distance), distance < behind);
        // An upstream change while the relay looked for the start gives another address.
        if (!self || !from || m_captureRelay != relay)
            co_return std::nullopt;
        // Measured from the start the relay really found and from the clock after the wait. Asked
        // at 100000 for 60000 back, found 38000, answered at 100500: the replay begins 62500
        // behind.
        replayBegin(Clock::nowMs() - from->toMSecsSinceEpoch());
    } else {
        if (!m_s.tee->isReplaying(relay))
            co_return std::nullopt;
        m_s.tee->replayToLive(relay);
        retryDeferred();
    }
    notify();
    co_return relay;
}

void TvRecorder::endReplay(const TvVideo *video) {
    if (!isReplaying(video))
        return;
    m_s.tee->endReplay(*m_captureRelay);
    retryDeferred();
    notify();
}

// ---- time shift

bool TvRecorder::isShifting(const TvVideo *video) const {
    // The relay has the last word: a ring it no longer runs counts as not shifting, even while
    // m_shift still holds its address.
    return video && video == m_shift.video && m_shift.relay && m_s.tee->isShifting(*m_shift.relay);
}

QCoro::Task<bool> TvRecorder::startShift(const TvVideo *video) {
    if (!video)
        co_return false;
    if (isShifting(video))
        co_return true;
    if (video == m_capturedVideo && (m_currentId || m_buffer))
        co_return false;  // replay serves it
    const std::optional<QString> relay = relayOf(video);
    if (!relay)
        co_return false;
    // The old ring goes first, so the room its files took is counted as free below. The recorder
    // may be destroyed during the wait, hence the guard.
    QPointer<TvRecorder> self(this);
    co_await stopShift();
    if (!self)
        co_return false;
    const TvRecordPlace place = workPlace();
    const std::optional<qint64> free = m_s.freeBytes(place.folder);
    // Unknown free space does not refuse the shift; the ring then gets the full maximum.
    if (free && *free < kReserveBytes + kShiftExtraBytes)
        co_return false;
    const qint64 now = Clock::nowMs();
    const QString folder = place.folder + QStringLiteral("/shift/") + QString::number(now);
    // The reserve stays untouched: free room of the reserve plus 5 GiB gives the 3 GiB maximum.
    const qint64 limit = free ? std::min(*free - kReserveBytes, kShiftRingMax) : kShiftRingMax;
    bool started = false;
    try {
        started = co_await m_s.tee->startShift(*relay, folder, limit);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("record"), QStringLiteral("time shift failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self || !started)
        co_return false;
    // State is filled in only after the relay has started, so a failed start leaves it as
    // stopShift cleared it.
    m_shift.place = place;
    m_shift.startMs = now;
    m_shift.limitedNoted = false;
    watchSpace();
    m_shift.video = video;
    m_shift.relay = relay;
    m_shift.paused = 0;
    // A shift starts in the paused state, so the distance behind live grows from here.
    m_shift.pausedSince = Clock::nowMs();
    notify();
    co_return true;
}

// Clears the relay and video before waiting, so isShifting is false at once and a second call does
// not stop the same relay again.
QCoro::Task<> TvRecorder::stopShift() {
    const std::optional<QString> relay = std::exchange(m_shift.relay, std::nullopt);
    m_shift.video = nullptr;
    m_shift.pausedSince.reset();
    m_shift.paused = 0;
    QPointer<TvRecorder> self(this);
    if (relay)
        co_await m_s.tee->stopShift(*relay);
    if (!self)
        co_return;
    const std::optional<TvRecordPlace> place = std::exchange(m_shift.place, std::nullopt);
    // Runs after the relay has stopped, and also when no shift was active, which clears folders
    // left under the default place.
    QDir((place ? place->folder : recordingsDir()) + QStringLiteral("/shift")).removeRecursively();
    notify();
}

void TvRecorder::shiftPaused(const TvVideo *video, bool paused) {
    if (!isShifting(video))
        return;
    const qint64 now = Clock::nowMs();
    if (paused && !m_shift.pausedSince) {
        m_shift.pausedSince = now;
    } else if (!paused && m_shift.pausedSince) {
        m_shift.paused += now - *m_shift.pausedSince;
        m_shift.pausedSince.reset();
    }
    notify();
}

// Pauses are the whole distance, since a shift begins at the live point. Pauses of 20 s and 5 s
// give 25000.
std::optional<qint64> TvRecorder::shiftBehind(const TvVideo *video) const {
    if (!isShifting(video))
        return std::nullopt;
    return m_shift.paused + (m_shift.pausedSince ? Clock::nowMs() - *m_shift.pausedSince : 0);
}

// isShifting is tested first, so a question about another video does not use up the mark.
bool TvRecorder::shiftDropped(const TvVideo *video) const {
    // The relay's mark reads once.
    return isShifting(video) && m_s.tee->shiftDropped(*m_shift.relay);
}

std::optional<TvLowRoom> TvRecorder::lowRoom() const {
    if (const std::optional<Room> low = lowSpace())
        return TvLowRoom{*low->free, low->place};
    return std::nullopt;
}

// The length in force now, which the space watch may have cut below what was asked.
std::optional<int> TvRecorder::bufferSeconds(const TvVideo *video) const {
    if (!isBuffering(video))
        return std::nullopt;
    return m_buffer->length;
}

}  // namespace vexo
