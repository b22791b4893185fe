// The watch on disk space: every 3 s and on every disk change while anything writes, it limits
// the time-shift ring, sends a replay back to live, cuts parts, shrinks the rolling buffer and
// stops what no longer fits, each time leaving a note for the player.
#include "features/recording/tv_recorder.h"

#include "core/clock.h"
#include "features/recording/live_tee.h"
#include "features/storage/tv_storage.h"

#include <QFileInfo>

#include <algorithm>

namespace vexo {

namespace {

// The same value as the limit startShift gives the ring at its start.
constexpr qint64 kShiftRingMax = 3221225472LL;
// A rate taken over less than 15 s of video is not used for an estimate.
constexpr qint64 kShiftEstimateAfterMs = 15000;
// A ring that holds under 30 minutes is worth telling the viewer about.
constexpr qint64 kShiftLimitedBelowS = 1800;
// Seconds of recording left at which the first and then the second warning is due.
constexpr qint64 kLowLevel1S = 900;
constexpr qint64 kLowLevel2S = 180;
// Changes of the buffer's length under 10 s raise no further note and, when growing short of the
// asked length, are not applied.
constexpr int kShortStepS = 10;

}  // namespace

// May be called at every start of a writer: a running timer is left alone, and the storage signal
// is connected once, as a second connection would double each check.
void TvRecorder::watchSpace() {
    if (!m_spaceTimer)
        m_spaceTimer = Clock::timer();
    if (!m_spaceTimer->isActive())
        armSpaceTimer();
    if (!m_storageHeard) {
        m_storageHeard = true;
        connect(m_s.storage, &TvStorage::changed, this, [this] { checkSpace(); });
    }
}

void TvRecorder::armSpaceTimer() {
    m_spaceTimer->start(kSpaceCheckMs, [this] {
        // The watch ends itself once nothing writes.
        if (m_currentId || m_buffer || m_shift.relay)
            armSpaceTimer();
        checkSpace();
    });
}

bool TvRecorder::watching() const { return m_spaceTimer && m_spaceTimer->isActive(); }

// Holds a single note: a newer one replaces one not yet taken.
void TvRecorder::note(TvSpaceNoteInfo info, const TvVideo *video) {
    m_note = std::move(info);
    m_noteVideo = video;
    notify();
}

// Gives the note out once, and only to the video it was raised for; a request for another video
// leaves it in place.
std::optional<TvSpaceNoteInfo> TvRecorder::takeSpaceNote(const TvVideo *video) {
    if (!m_note || !video || video != m_noteVideo)
        return std::nullopt;
    m_noteVideo = nullptr;
    return std::exchange(m_note, std::nullopt);
}

// None stands both for a gone disk and for an unknown amount, so callers that must tell them apart
// also ask diskGone.
std::optional<qint64> TvRecorder::freeOf(const QString &folder, const std::optional<QString> &diskId) const {
    if (diskGone(diskId))
        return std::nullopt;  // a gone disk is not asked
    return m_s.freeBytes(folder);
}

// A place without a disk id is never reported as gone.
bool TvRecorder::diskGone(const std::optional<QString> &diskId) const {
    return diskId && !m_s.storage->byId(*diskId);
}

// One pass over the shift, replay, recording and buffer, in that order. The recorder may be
// destroyed at each wait, so self is tested before the next step.
QCoro::Task<> TvRecorder::checkSpace() {
    if (!m_currentId && !m_buffer && !m_shift.relay) {
        if (m_spaceTimer)
            m_spaceTimer->stop();
        co_return;
    }
    if (m_checking)
        co_return;  // a tick or a disk change during a pass is dropped
    m_checking = true;
    QPointer<TvRecorder> self(this);
    // An exception ends the pass but still reaches the reset of m_checking; left set, it would
    // turn away every later pass.
    try {
        co_await checkShift();
        if (self)
            checkReplay();
        if (self)
            co_await checkRecord();
        if (self)
            co_await checkBuffer();
    } catch (...) {
    }
    if (self)
        m_checking = false;
}

// Either gives the ring a new limit or ends the shift, when the disk is gone, the ring failed or
// free space is under the floor. Unknown free space on a present disk changes nothing.
QCoro::Task<> TvRecorder::checkShift() {
    if (!m_shift.relay)
        co_return;
    const QString relay = *m_shift.relay;
    const TvRecordPlace place = m_shift.place.value_or(TvRecordPlace{recordingsDir(), std::nullopt, std::nullopt});
    const bool gone = diskGone(place.diskId);
    const std::optional<qint64> free = freeOf(place.folder, place.diskId);
    if (!gone && !m_s.tee->shiftFailed(relay) && (!free || *free >= kFloorBytes)) {
        if (!free)
            co_return;
        // What the ring already holds counts as its own room. Holding 1 GiB with the reserve plus
        // 0.5 GiB free, it may reach 1.5 GiB; without that term the limit would drop as the ring
        // fills.
        const qint64 limit = std::min(m_s.tee->shiftKept(relay) + *free - kReserveBytes, kShiftRingMax);
        m_s.tee->setShiftLimit(relay, limit);
        const qint64 received = m_s.tee->shiftReceived(relay);
        if (!m_shift.limitedNoted && m_shift.startMs && received > 0) {
            const qint64 elapsed = Clock::nowMs() - *m_shift.startMs;
            if (elapsed >= kShiftEstimateAfterMs) {
                // Set whatever the estimate says, so it is made once per shift.
                m_shift.limitedNoted = true;
                // Bytes per second: 15000000 received in 15000 ms is 1000000, so a limit of
                // 1500000000 holds 1500 s, under the 1800 that call for a note.
                const double rate = double(received) * 1000.0 / double(elapsed);
                const qint64 holds = qint64(double(limit) / rate);
                if (holds < kShiftLimitedBelowS) {
                    TvSpaceNoteInfo n;
                    n.kind = TvSpaceNote::shiftLimited;
                    n.disk = place.name;
                    n.seconds = int(std::max<qint64>(holds, 0));
                    note(n, m_shift.video);
                }
            }
        }
        co_return;
    }
    // Noted before stopShift, which clears the video the note belongs to.
    TvSpaceNoteInfo n;
    n.kind = TvSpaceNote::shiftEnded;
    n.disk = place.name;
    n.diskRemoved = gone;
    note(n, m_shift.video);
    co_await stopShift();
}

// Sends the replay to live only when two things meet: something waits on it, and the disk is short
// of room.
void TvRecorder::checkReplay() {
    // Tried first, so that only work still put off afterwards counts against the replay.
    retryDeferred();
    if (!m_captureRelay || !m_capturedVideo || !m_s.tee->isReplaying(*m_captureRelay))
        return;
    bool pressing = !m_deferred.isEmpty();
    if (!pressing && m_buffer) {
        // A replay 640 s behind in a 600 s buffer plays video older than the buffer's length, so
        // it counts as pressing.
        const qint64 behindS = replayBehind(m_capturedVideo).value_or(0) / 1000;
        pressing = m_buffer->length < behindS;
    }
    if (!pressing)
        return;
    TvRecordPlace place;
    // The buffer's place goes before the recording's when both are set.
    if (m_buffer)
        place = TvRecordPlace{m_buffer->folder + QStringLiteral("/buffer"), m_buffer->diskId, m_buffer->placeName};
    else if (m_place)
        place = *m_place;
    else
        return;
    const std::optional<qint64> free = freeOf(place.folder, place.diskId);
    if (!free || *free >= kReserveBytes + kShiftExtraBytes || !m_s.tee->isReplaying(*m_captureRelay))
        return;
    m_s.tee->replayToLive(*m_captureRelay);
    m_reopen = m_capturedVideo;
    retryDeferred();
    if (m_buffer)
        prune(Clock::nowMs());
    TvSpaceNoteInfo n;
    n.kind = TvSpaceNote::replayEnded;
    n.disk = place.name;
    note(n, m_capturedVideo);
}

// Cuts the current part, warns that room runs low, or stops the recording. The id is copied so
// that the state after a wait can be compared with it.
QCoro::Task<> TvRecorder::checkRecord() {
    const TvRecording *r = currentRecording();
    if (!r || !m_captureRelay || !m_place)
        co_return;
    const QString id = r->id;
    const QString relay = *m_captureRelay;
    const TvRecordPlace place = *m_place;
    const bool gone = diskGone(place.diskId);
    const std::optional<qint64> free = freeOf(place.folder, place.diskId);
    QPointer<TvRecorder> self(this);
    // The part timer restarts only if the same recording is still current after the wait. The
    // captures live in the closure, so cut must stay in scope until its task ends.
    const auto cut = [this, self, id]() -> QCoro::Task<> {
        co_await openPart();
        if (self && m_currentId == id)
            startPartTimer();
    };
    const bool failed = m_s.tee->writeFailed(relay);
    const bool room = !free || *free >= kFloorBytes;
    if (!gone && !failed && room) {
        const qint64 part = m_s.tee->written(relay);
        // Stands before the test for unknown free space, as the size limit of a part holds
        // regardless of it.
        if (part >= kMaxPartBytes) {
            co_await cut();
            co_return;
        }
        if (!free)
            co_return;
        if (r->local()) {
            const qint64 elapsed = Clock::nowMs() - r->started.toMSecsSinceEpoch();
            qint64 bytes = 0;
            for (const TvRecordingPart &p : r->parts)
                if (p.local)
                    bytes += QFileInfo(*p.local).size();
            // Also keeps the rate above zero for the division below.
            if (elapsed < kEstimateAfterMs || bytes <= 0)
                co_return;
            const double rate = double(bytes) * 1000.0 / double(elapsed);
            // 3000000000 bytes in 1000 s is 3000000 a second; with 1800000000 free above the
            // floor, 600 s are left, which is level 1.
            const qint64 left = qint64((double(*free - kFloorBytes)) / rate);
            const int level = left <= kLowLevel2S ? 2 : left <= kLowLevel1S ? 1 : 0;
            // Each level warns once: after the note at 600 s the next comes at 180 s or less.
            if (level > m_lowLevel) {
                m_lowLevel = level;
                TvSpaceNoteInfo n;
                n.kind = TvSpaceNote::recordLow;
                n.disk = place.name;
                n.seconds = int(std::max<qint64>(left, 0));
                n.targetName = r->targetName;
                n.keptLocal = true;
                note(n, m_capturedVideo);
            }
            co_return;
        }
        // Free space plus the part, less the reserve, is the room parts can share. Cutting at half
        // leaves the next part as much: a 2 GiB part with the reserve plus 2 GiB free is cut.
        if (part >= kServerCutBytes && part >= (*free + part - kReserveBytes) / 2)
            co_await cut();
        co_return;
    }
    TvSpaceNoteInfo n;
    n.kind = TvSpaceNote::recordStopped;
    n.disk = place.name;
    n.targetName = r->targetName;
    n.diskRemoved = gone;
    // Blames writing only when neither a gone disk nor missing room explains the stop.
    n.writeFailed = !gone && failed && room;
    n.keptLocal = r->local();
    note(n, m_capturedVideo);
    co_await stop();
}

QCoro::Task<> TvRecorder::checkBuffer() {
    if (!m_buffer)
        co_return;
    // Refers into m_buffer, so it must not be used once stopBuffer has run; both stops below
    // return at once.
    Buffer &b = *m_buffer;
    const QString folder = b.folder + QStringLiteral("/buffer");
    const bool gone = diskGone(b.diskId);
    const std::optional<qint64> free = freeOf(folder, b.diskId);
    const bool failed = m_captureRelay && m_s.tee->writeFailed(*m_captureRelay);
    const auto stopWith = [this](TvSpaceNoteInfo n) -> QCoro::Task<> {
        note(n, m_capturedVideo);
        co_await stopBuffer();
    };
    TvSpaceNoteInfo n;
    n.kind = TvSpaceNote::bufferStopped;
    n.disk = b.placeName;
    if (gone || failed || (free && *free < kFloorBytes)) {
        n.diskRemoved = gone;
        co_await stopWith(n);
        co_return;
    }
    if (!free)
        co_return;
    // The open segment counts as used room but not in the rate, since it has no end to measure its
    // duration by.
    qint64 all = 0, ended = 0, endedMs = 0;
    for (const Seg &s : b.segments) {
        const qint64 size = QFileInfo(s.path).size();
        all += size;
        if (s.end) {
            ended += size;
            endedMs += s.start.msecsTo(*s.end);
        }
    }
    if (ended <= 0 || endedMs <= 0)
        co_return;
    const double rate = double(ended) * 1000.0 / double(endedMs);
    // The buffer's own files count as room, and the rate is doubled as a margin. At 2000000 bytes
    // a second, 2400000000 bytes of room fit 600 s.
    const qint64 fits = qint64(double(*free + all - kReserveBytes) / (rate * 2.0));
    if (fits < kBufferMinSeconds) {
        co_await stopWith(n);
        co_return;
    }
    const int length = int(std::min<qint64>(fits, b.asked));
    if (length < b.length) {
        b.length = length;
        prune(Clock::nowMs());
        // Shrinking is applied at once but noted sparingly: after a note at 600 s, 595 is silent
        // and 590 is noted.
        if (!b.lastShort || length <= *b.lastShort - kShortStepS) {
            b.lastShort = length;
            TvSpaceNoteInfo s;
            s.kind = TvSpaceNote::bufferShort;
            s.disk = b.placeName;
            s.seconds = length;
            note(s, m_capturedVideo);
        }
        notify();
    } else if (length > b.length && (length == b.asked || length >= b.length + kShortStepS)) {
        // Growing from 590 s, 595 is ignored and 600 taken, so small swings of free space do not
        // move the length back and forth. Reaching the asked length counts at any step.
        b.length = length;
        notify();
    }
}

}  // namespace vexo
