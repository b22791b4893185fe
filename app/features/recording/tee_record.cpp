// The recording tap of a relay entry: each chunk of the newest or held feed is appended to the
// current recording file before it goes anywhere else. Every file begins at a packet start and
// a switch completes the old file's last packet first, so the files of one entry join into
// one stream.
#include "features/recording/live_tee.h"

#include "core/clock.h"
#include "features/recording/disk_writer.h"
#include "features/recording/tee_file.h"
#include "features/recording/tee_kept.h"
#include "features/recording/tee_signal.h"
#include "features/recording/ts_scan.h"

namespace vexo {

TeeEntry::TeeEntry() = default;
TeeEntry::~TeeEntry() = default;

void TeeEntry::hold(std::shared_ptr<LiveTeeFeed> feed) {
    held = std::move(feed);
    if (takeOverTimer)
        takeOverTimer->stop();
}

void TeeEntry::clearHeld() {
    held.reset();
    if (takeOverTimer)
        takeOverTimer->stop();
}

// When the last feed is gone the result is null; an older feed does not take its place.
std::shared_ptr<LiveTeeFeed> TeeEntry::newest() const {
    const auto it = feeds.find(lastFeedId);
    return it == feeds.end() ? nullptr : it->second;
}

void TeeEntry::wakeReplay() {
    if (replay)
        replay->signal();
}

void TeeEntry::write(const QByteArray &chunk) {
    // A waiting switch happens on a chunk because the chunk's first bytes may be needed to finish
    // the old file's last packet.
    if (switchPending)
        doSwitch(chunk);
    else
        add(chunk);
}

QCoro::Task<> TeeEntry::switchTo(std::optional<QString> path) {
    // With nothing open there is no packet to complete, so the new file starts unsynced and looks
    // for its own packet start.
    if (!sink) {
        if (path)
            open(*path, false);
        co_return;
    }
    switchPending = true;
    switchTarget = std::move(path);  // a later call before the switch wins
    if (!switchDone)
        switchDone = std::make_shared<TeeCompletion>();
    // A local copy is needed, as doSwitch() takes switchDone out of the entry before it completes
    // it.
    const std::shared_ptr<TeeCompletion> done = switchDone;
    if (!switchTimer)
        switchTimer = Clock::timer();
    // Later calls do not restart the timer, so repeated switches cannot put off the first one
    // beyond 600 ms.
    if (!switchTimer->isActive()) {
        std::weak_ptr<TeeEntry> weak = weak_from_this();
        switchTimer->start(kSwitchIdleMs, [weak] {
            if (const auto e = weak.lock(); e && e->switchPending)
                e->doSwitch({});
        });
    }
    co_await awaitCompletion(done);
}

void TeeEntry::doSwitch(QByteArray chunk) {
    if (switchTimer)
        switchTimer->stop();
    switchPending = false;
    std::shared_ptr<TeeCompletion> done = std::exchange(switchDone, nullptr);
    std::unique_ptr<DiskSink> old = std::move(sink);
    bool nextSynced = false;
    if (synced) {
        // The old file's last packet is completed first; a chunk too short for that leaves
        // the next file to find its own packet start.
        const qint64 missing = (kTsPacket - written % kTsPacket) % kTsPacket;
        // With 188-byte packets and 1000 bytes written, missing is 128: those bytes end the old
        // file and the new one begins at byte 128 of the chunk. At a packet boundary missing is 0,
        // so even the timer's empty chunk gives a synced start.
        if (chunk.size() >= missing) {
            if (!failed && old && missing > 0)
                old->write(chunk.first(missing));
            written += missing;
            chunk = chunk.sliced(missing);
            nextSynced = true;
        }
    }
    std::shared_ptr<TeeFile> ending = std::exchange(current, nullptr);
    if (ending) {
        // The completing bytes bypassed add(), so the length is updated here, before end() uses it
        // as the last point's offset.
        ending->length = written;
        ending->end(Clock::nowMs());
    }
    if (switchTarget) {
        open(*switchTarget, nextSynced);
        add(std::move(chunk));
    }
    // Closing goes on after this returns, while the new file already takes chunks; callers of
    // switchTo() resume only when the old file is closed.
    closeOld(weak_from_this(), std::move(old), std::move(ending), std::move(done));
}

QCoro::Task<> TeeEntry::closeOld(std::weak_ptr<TeeEntry> entry, std::unique_ptr<DiskSink> old,
                                 std::shared_ptr<TeeFile> file, std::shared_ptr<TeeCompletion> done) {
    if (old)
        co_await old->close();
    // Must precede the wake-up: a replay moves on to the next file only once it sees closed.
    if (file)
        file->closed = true;
    if (const auto e = entry.lock())
        e->wakeReplay();
    if (done)
        done->complete();
}

void TeeEntry::open(const QString &path, bool startSynced) {
    synced = startSynced;
    written = 0;
    failed = false;
    sink = DiskSink::create(path);
    // On failure no TeeFile is made and the chain stays as it was; with no sink, the next
    // switchTo() opens its file at once.
    if (!sink) {
        failed = true;
        return;
    }
    DiskSink *raw = sink.get();
    std::weak_ptr<TeeEntry> weak = weak_from_this();
    // The pointer comparison keeps a late failure of an older sink, still closing, from marking
    // the present file as failed.
    QObject::connect(raw, &DiskSink::failure, raw, [weak, raw] {
        if (const auto e = weak.lock(); e && e->sink.get() == raw)
            e->failed = true;
    });
    QObject::connect(raw, &DiskSink::progressed, raw, [weak] {
        if (const auto e = weak.lock())
            e->wakeReplay();
    });
    auto file = std::make_shared<TeeFile>();
    file->path = path;
    current = file;
    // Links to the last file opened even if recording stopped in between, so a replay runs across
    // the gap.
    if (tail)
        tail->next = file;
    tail = file;
    files.push_back(file);
}

void TeeEntry::add(QByteArray chunk) {
    if (!sink || chunk.isEmpty())
        return;
    if (!synced) {
        const qsizetype at = tsSyncAt(chunk);
        // Bytes before the first packet start are discarded and not counted in written.
        if (at < 0)
            return;
        synced = true;
        if (at > 0)
            chunk = chunk.sliced(at);
    }
    if (failed || !current)
        return;
    // Taken before written grows, so the point names the offset where this chunk begins.
    current->pointBefore(Clock::nowMs(), written);
    sink->write(chunk);
    written += chunk.size();
    current->length = written;
    wakeReplay();
}

void TeeEntry::closeSink() {
    std::unique_ptr<DiskSink> old = std::move(sink);
    if (switchTimer)
        switchTimer->stop();
    switchPending = false;
    // A switch still waiting is abandoned without opening its target, but its callers are released
    // once the sink has closed.
    std::shared_ptr<TeeCompletion> done = std::exchange(switchDone, nullptr);
    std::shared_ptr<TeeFile> ending = std::exchange(current, nullptr);
    if (ending)
        ending->end(Clock::nowMs());
    closeOld(weak_from_this(), std::move(old), std::move(ending), std::move(done));
}

}  // namespace vexo
