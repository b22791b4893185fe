/*
 * Plays one title on demand at a time on the active slot of the DualPlayer and keeps its progress.
 * startVod resets the per-title state, records the start and opens the address; after that a timer
 * that arms itself again feeds saveProgress, player positions feed checkUpNext, and onCompleted
 * decides between the next title, one kept for later and a failure. m_released, m_endedEarly and
 * m_resuming mark times when the engine's position does not stand for the title, so saves and the
 * card pause. startVod and readChapters note m_startSeq before they wait and give up if a later
 * start has raised it.
 */
#include "player/vod_road.h"

#include "core/log.h"
#include "data/stores/user_store.h"

#include <cstdlib>

namespace vexo {

VodRoad::VodRoad(DualPlayer *dp, Hooks hooks, QObject *parent) : QObject(parent), m_dp(dp), m_hooks(std::move(hooks)) {}

VodRoad::~VodRoad() = default;

QString VodRoad::offlineKey(const VodTarget &target) {
    if (target.episode)
        return QStringLiteral("ep:") + target.episode->id;
    // A target with neither episode nor item gives an empty key.
    return target.item ? target.item->key : QString();
}

qint64 VodRoad::resumeFrom(const UserStore *store, const QString &key) {
    if (!store)
        return 0;
    const std::optional<Progress> p = store->progress(key);
    return p && p->resumable() ? p->position : 0;
}

QString VodRoad::historyLabel(const Episode &episode) {
    // The season is padded to two digits, the episode is not: season 3, episode 12 gives "S03 ·
    // B12".
    return QStringLiteral("S") + QStringLiteral("%1").arg(episode.season, 2, 10, QLatin1Char('0')) +
           QStringLiteral(" · B") + QString::number(episode.episodeNum);
}

EnginePlayer *VodRoad::player() const {
    const SlotPtr s = m_dp ? m_dp->active() : nullptr;
    return s ? s->player.get() : nullptr;
}

qint64 VodRoad::position() const {
    // While a seek is pending the engine may still report the old place, so the target is what
    // gets saved and what goEpisode judges by.
    if (m_hooks.pendingSeek)
        if (const std::optional<qint64> target = m_hooks.pendingSeek())
            return *target;
    EnginePlayer *p = player();
    return p ? p->position() : 0;
}

bool VodRoad::onItsTitle() const {
    // Compares addresses, so a slot that holds another stream is not taken for this title.
    // checkUpNext relies on a true result to use player() without a null check.
    const SlotPtr s = m_dp ? m_dp->active() : nullptr;
    return m_vod && s && s->player && isOpen() && s->url == m_vodUrl;
}

QCoro::Task<> VodRoad::startVod(VodTarget target, bool keepControls) {
    QPointer<VodRoad> self(this);
    const std::optional<QString> local = m_hooks.localPath ? m_hooks.localPath(target) : std::nullopt;
    const std::optional<QString> address = local ? local : (m_hooks.streamUrl ? m_hooks.streamUrl(target) : std::nullopt);
    if (!address) {
        // Without an address the title already loaded keeps its state; nothing below has been
        // reset yet.
        m_noSource = true;
        Q_EMIT changed();
        co_return;
    }
    m_noSource = false;
    if (m_hooks.openQuietly)
        m_hooks.openQuietly(keepControls);

    m_vod = target;
    // Marks this start as the current one; an earlier start still waiting in open() sees the
    // difference and stops.
    const quint64 seq = ++m_startSeq;
    if (m_hooks.newTitle)
        m_hooks.newTitle();
    const std::optional<qint64> start = target.startMs > 0 ? std::optional<qint64>(target.startMs) : std::nullopt;
    // The first save must lie a full step away from the start: resumed at 60000 ms, 60400 is
    // skipped and 61000 is booked.
    m_lastSavedMs = start;
    if (m_hooks.clearStarted)
        m_hooks.clearStarted();
    m_moved = false;
    m_firstPosition.reset();
    m_released = false;
    m_releasedAt.reset();
    m_endedEarly = false;
    m_retryAt.reset();
    m_resuming = false;
    if (m_nextUpTimer)
        m_nextUpTimer->stop();
    m_nextUp.reset();
    m_nextUpEarly = false;
    m_deferredNext.reset();
    m_upNext.reset();
    m_chaptersUrl.clear();

    UserStore *user = m_hooks.user ? m_hooks.user() : nullptr;
    auto series = std::dynamic_pointer_cast<const Series>(target.item);
    if (user && target.episode && series)
        user->setSeriesPointer(series->seriesId, target.episode->id, target.episode->season, target.episode->episodeNum);
    // An empty recordHistory hook counts as permission.
    if (user && target.item && (!m_hooks.recordHistory || m_hooks.recordHistory())) {
        RecentEntry entry{target.item->key, Clock::nowMs(), std::nullopt, std::nullopt};
        if (target.episode) {
            entry.episode = target.episode->id;
            entry.label = historyLabel(*target.episode);
        }
        user->addRecent(entry);
    }
    if (m_hooks.holdDownloads)
        m_hooks.holdDownloads(local.has_value());

    // Set before the open: as long as the slot still carries another address, saveProgress finds a
    // mismatch and cannot book the old position under the new title.
    m_vodUrl = *address;
    m_localFile = local.has_value();
    if (m_progressTimer)
        m_progressTimer->stop();
    Q_EMIT changed();

    QPointer<DualPlayer> dp = m_dp;
    if (!dp)
        co_return;
    try {
        co_await dp->open(*address, start);
    } catch (...) {
        // The engine-error rules show the failure; the address never reaches the log.
        logLine(QStringLiteral("vod"), QStringLiteral("open failed"));
    }
    // During the wait this object may have gone, the screen closed or another start taken over, so
    // self is tested before any member is read. A failed open does get here, but saveProgress
    // books nothing until started() is true.
    if (!self || !isOpen() || seq != m_startSeq)
        co_return;
    startProgressTimer();
}

void VodRoad::startProgressTimer() {
    if (!m_progressTimer)
        m_progressTimer = Clock::timer();
    // The tick arms the timer again after saving, and a closed screen ends the chain.
    m_progressTimer->start(kProgressEveryMs, [this] {
        saveProgress();
        if (isOpen())
            startProgressTimer();
    });
}

void VodRoad::stopTimers() {
    if (m_progressTimer)
        m_progressTimer->stop();
    if (m_nextUpTimer)
        m_nextUpTimer->stop();
}

void VodRoad::saveProgress() {
    if (!m_vod || !player())
        return;
    // In these states the position may belong to a stream that is not running yet, was stopped or
    // is being exchanged; booking it could overwrite a good resume point.
    if (!started() || m_released || m_endedEarly || m_resuming || !handoffIdle())
        return;
    const SlotPtr s = m_dp->active();
    if (!s || s->url != m_vodUrl)
        return;
    book(*m_vod, position(), player()->duration());
}

void VodRoad::book(const VodTarget &target, qint64 positionMs, qint64 durationMs) {
    // An unknown duration or a position of 0 is refused, so a stored point is not wiped by an
    // engine that has nothing to report yet.
    if (durationMs <= 0 || positionMs <= 0)
        return;
    // The distance counts in both directions, so a jump back of a second or more is saved too.
    if (m_lastSavedMs && std::llabs(positionMs - *m_lastSavedMs) < kSaveStepMs)
        return;
    // Noted even when there is no store to write to, because resumePoint() falls back on it.
    m_lastSavedMs = positionMs;
    UserStore *user = m_hooks.user ? m_hooks.user() : nullptr;
    if (!user || !target.item)
        return;
    if (!target.episode)
        user->saveProgress(target.item->key, positionMs, durationMs);
    else
        user->saveEpisodeProgress(target.item->key, target.episode->id, positionMs, durationMs);
}

std::optional<std::pair<const std::vector<Episode> *, int>> VodRoad::episodeSpot() const {
    if (!m_vod || !m_vod->episode || m_vod->episodes.size() < 2)
        return std::nullopt;
    for (size_t i = 0; i < m_vod->episodes.size(); ++i)
        if (m_vod->episodes[i].id == m_vod->episode->id)
            return std::make_pair(&m_vod->episodes, int(i));
    return std::nullopt;
}

QCoro::Task<> VodRoad::goEpisode(int step) {
    const bool keep = m_hooks.controlsVisible && m_hooks.controlsVisible();
    const auto spot = episodeSpot();
    if (!spot || !m_vod)
        co_return;
    const qint64 at = position();
    // A step back restarts the playing episode when prevRestarts says so, and also on the first
    // episode, where there is nothing before it.
    if (step < 0 && (prevRestarts(at) || spot->second == 0)) {
        cancelNextUp();
        if (m_hooks.seekTo)
            m_hooks.seekTo(0);
        if (keep && m_hooks.scheduleHide)
            m_hooks.scheduleHide();
        co_return;
    }
    const int index = spot->second + step;
    if (index < 0 || index >= int(spot->first->size()))
        co_return;
    withdrawNextUp();
    // Must come before startVod, which replaces the title, its address and the last saved position
    // that this save depends on.
    saveProgress();
    VodTarget next;
    next.item = m_vod->item;
    next.episode = (*spot->first)[size_t(index)];
    next.episodes = m_vod->episodes;
    next.startMs = resumeFrom(m_hooks.user ? m_hooks.user() : nullptr, QStringLiteral("ep:") + next.episode->id);
    next.queue = m_vod->queue;
    co_await startVod(std::move(next), keep);
}

void VodRoad::withdrawNextUp() {
    if (m_nextUpTimer)
        m_nextUpTimer->stop();
    // The schedule forgets that the card was shown, so it can offer it again when the position
    // calls for it.
    if (m_nextUpEarly)
        m_upNext.withdraw();
    if (m_nextUp || m_nextUpEarly) {
        m_nextUp.reset();
        m_nextUpEarly = false;
        Q_EMIT changed();
    }
}

void VodRoad::cancelNextUp() {
    // A card raised at the credits is left alone here: checkUpNext withdraws it when the schedule
    // says so.
    if (!m_nextUp || m_nextUpEarly)
        return;
    if (m_nextUpTimer)
        m_nextUpTimer->stop();
    m_nextUp.reset();
    Q_EMIT changed();
}

qint64 VodRoad::retryStart(const VodTarget &target) const {
    if (m_endedEarly && m_retryAt)
        return *m_retryAt;
    EnginePlayer *p = player();
    // After a release the engine is stopped and its position means nothing, so the noted one
    // counts, or 0 if playback had not started.
    const qint64 at = m_released ? m_releasedAt.value_or(0) : (p ? p->position() : 0);
    return vodRetryStart(started(), at, target.startMs);
}

bool VodRoad::vodFailed() const {
    if (m_endedEarly)
        return true;
    EnginePlayer *p = player();
    // An error while the engine still plays is no failure. Before playback started any error
    // counts; afterwards the stream must also have completed short of its end.
    if (!m_dp || m_dp->lastError().isEmpty() || !p || p->playing())
        return false;
    if (!started())
        return true;
    if (!p->completed())
        return false;
    return !vodReachedEnd(p->position(), p->duration());
}

QCoro::Task<> VodRoad::retry() {
    if (!m_vod)
        co_return;
    VodTarget again = *m_vod;
    // Worked out before startVod clears the flags and positions it is taken from.
    again.startMs = retryStart(*m_vod);
    co_await startVod(std::move(again));
}

void VodRoad::release() {
    // Comes first, since m_released blocks saves.
    saveProgress();
    EnginePlayer *p = player();
    // A second release keeps the position noted by the first, and that position is read before
    // stop().
    if (p && !m_released) {
        if (started())
            m_releasedAt = m_endedEarly && m_retryAt ? *m_retryAt : p->position();
        p->stop();
    }
    m_released = true;
    if (m_hooks.showChrome)
        m_hooks.showChrome();
    Q_EMIT changed();
}

std::optional<qint64> VodRoad::resumePoint() const {
    // The exact places come first; the last save can lie several seconds behind, as the timer runs
    // every 5 s.
    if (m_endedEarly && m_retryAt)
        return m_retryAt;
    if (m_releasedAt)
        return m_releasedAt;
    return m_lastSavedMs;
}

QCoro::Task<> VodRoad::resumeStopped() {
    QPointer<VodRoad> self(this);
    QPointer<DualPlayer> dp = m_dp;
    if (m_vodUrl.isEmpty() || !dp)
        co_return;
    const QString url = m_vodUrl;
    // Read before the resets below, which clear two of the three values resumePoint() looks at.
    const std::optional<qint64> start = resumePoint();
    m_released = false;
    m_releasedAt.reset();
    m_endedEarly = false;
    m_retryAt.reset();
    m_resuming = true;
    Q_EMIT changed();
    dp->clearFreezeFrame();
    // In the background the code waits for the engine to play, since the result stands in for a
    // first frame further down.
    const bool hidden = m_hooks.background && m_hooks.background();
    bool ok = false;
    try {
        if (co_await dp->reopenInPlace(url, start)) {
            ok = !hidden || (dp && co_await dp->waitPlaying());
        } else if (dp) {
            // The slot could not be reopened in place, so a full open follows and the first frame
            // has to be reported anew.
            if (self && m_hooks.clearStarted)
                m_hooks.clearStarted();
            co_await dp->open(url, start);
            ok = !hidden || (dp && co_await dp->waitPlaying());
        }
    } catch (...) {
        if (self) {
            // Without this a failed reopen would leave saves and the card blocked; the error
            // itself goes on to the caller.
            m_resuming = false;
            Q_EMIT changed();
        }
        throw;
    }
    if (!self)
        co_return;
    m_resuming = false;
    if (!isOpen())
        co_return;
    if (ok && hidden)
        m_moved = true;
    Q_EMIT changed();
}

void VodRoad::onPosition(qint64 ms) {
    if (!firstFrame() && !m_moved) {
        // Without a first-frame report, playback counts as started once the position has run 500
        // ms past the first one seen: from 60000, 60400 is too little and 60500 is enough. A jump
        // back does not count.
        if (!m_firstPosition)
            m_firstPosition = ms;
        else if (ms - *m_firstPosition >= 500) {
            m_moved = true;
            Q_EMIT changed();
        }
    }
    checkUpNext(ms);
}

void VodRoad::checkUpNext(qint64 positionMs) {
    if (!onItsTitle() || m_released || m_endedEarly || m_resuming)
        return;
    EnginePlayer *p = player();
    const qint64 d = p->duration();
    // A changed duration moves the trigger. Chapters are asked for once the duration is known, and
    // once per address.
    if (d != m_upNext.durationMs()) {
        m_upNext.update(d);
        if (d > 0 && m_chaptersUrl != m_vodUrl)
            readChapters(p, m_vodUrl);
    }
    const bool allowed = !m_nextUp && !(m_hooks.background && m_hooks.background()) && handoffIdle() &&
                         (!m_hooks.autoPlayNext || m_hooks.autoPlayNext()) && !(m_hooks.sleepAtEnd && m_hooks.sleepAtEnd());
    std::optional<qint64> seek = m_hooks.pendingSeek ? m_hooks.pendingSeek() : std::nullopt;
    // A pending seek is judged by its target, so the card follows the viewer's choice before the
    // engine gets there.
    const UpNextStep step = m_upNext.at(seek.value_or(positionMs), allowed);
    if (step == UpNextStep::hide) {
        if (m_nextUpEarly)
            withdrawNextUp();
    } else if (step == UpNextStep::show) {
        if (auto next = nextAfter(*m_vod))
            startNextUp(std::move(*next), true);
    }
}

QCoro::Task<> VodRoad::readChapters(QPointer<EnginePlayer> p, QString url) {
    QPointer<VodRoad> self(this);
    // Set before the wait, so further duration changes meanwhile do not start a second read.
    m_chaptersUrl = url;
    const quint64 seq = m_startSeq;
    QList<MediaChapter> chapters;
    try {
        chapters = m_hooks.readChapters ? co_await m_hooks.readChapters(p.data()) : co_await readMpvChapters(p.data());
    } catch (...) {
        co_return;  // the trigger stays at 10 s before the end
    }
    if (!self || !isOpen() || seq != m_startSeq || chapters.isEmpty())
        co_return;
    m_upNext.update(m_upNext.durationMs(), chapters);
    // The new trigger may already lie behind the position, and a paused player might send no
    // further one to notice it.
    if (p && p == player())
        checkUpNext(p->position());
}

bool VodRoad::canPlay(const VodTarget &target) const {
    // A target without an episode has to be a movie; a series alone names nothing to play.
    if (!target.episode && !std::dynamic_pointer_cast<const Movie>(target.item))
        return false;
    if (m_hooks.localPath && m_hooks.localPath(target))
        return true;
    return m_hooks.streamUrl && m_hooks.streamUrl(target).has_value();
}

std::optional<VodTarget> VodRoad::nextAfter(const VodTarget &target) const {
    const bool autoNext = !m_hooks.autoPlayNext || m_hooks.autoPlayNext();
    auto playable = [this](const VodQueueItem &q) { return canPlay(VodTarget{q.item, q.episode, {}, 0, std::nullopt}); };
    const std::optional<UpNextPick> pick = resolveUpNext(autoNext, target.episode, false, playable, target.episodes, target.queue);
    if (!pick)
        return std::nullopt;
    // The start stays 0 in both results: playNext looks up the stored position when the title
    // really begins.
    if (pick->episode)
        return VodTarget{target.item, pick->episode, target.episodes, 0, target.queue};
    if (const VodQueueItem *q = pick->queued())
        return VodTarget{q->item, q->episode, {}, 0, pick->queue};
    return std::nullopt;
}

void VodRoad::startNextUp(VodTarget target, bool early) {
    if (m_nextUpTimer)
        m_nextUpTimer->stop();
    m_nextUp = std::move(target);
    m_nextUpEarly = early;
    // The count starts from the top on every call, which resumeNextUp uses. The target comes by
    // value, so m_nextUp itself may be passed in.
    m_nextUpLeft = kNextUpSeconds;
    Q_EMIT changed();
    if (!m_nextUpTimer)
        m_nextUpTimer = Clock::timer();
    m_nextUpTimer->start(1000, [this] { tickNextUp(); });
}

void VodRoad::tickNextUp() {
    if (!isOpen() || !m_nextUp)
        return;
    auto again = [this] { m_nextUpTimer->start(1000, [this] { tickNextUp(); }); };
    EnginePlayer *p = player();
    if (m_nextUpEarly && p) {
        // The countdown stands during scrubbing. The check may withdraw the card, so m_nextUp is
        // tested again before the timer is armed.
        if (m_hooks.scrubbing && m_hooks.scrubbing()) {
            checkUpNext(p->position());
            if (m_nextUp)
                again();
            return;
        }
        // A pause or buffering holds the count of an early card. A completed title no longer plays
        // either, but must not hold it, or the count would never end.
        if (!p->completed() && (!p->playing() || p->buffering())) {
            again();
            return;
        }
    }
    // From 10, nine ticks bring the count to 1 and the tenth starts the next title.
    if (m_nextUpLeft > 1) {
        --m_nextUpLeft;
        Q_EMIT changed();
        again();
        return;
    }
    playNext();
}

void VodRoad::playNext() {
    std::optional<VodTarget> target = m_nextUp;
    if (m_nextUpTimer)
        m_nextUpTimer->stop();
    if (!m_vod || !target)
        return;
    m_nextUp.reset();
    m_nextUpEarly = false;
    Q_EMIT changed();
    // Has to run while m_vod is still the title being left; startVod replaces it.
    bookWatched();
    target->startMs = resumeFrom(m_hooks.user ? m_hooks.user() : nullptr, offlineKey(*target));
    startVod(std::move(*target));
}

void VodRoad::bookWatched() {
    EnginePlayer *p = player();
    if (!m_vod || !p || m_released || !handoffIdle() || !onItsTitle())
        return;
    const qint64 d = p->duration();
    // Books the full duration as the position, so a title left at the credits is stored as watched
    // to its end.
    if (d > 0)
        book(*m_vod, d, d);
}

void VodRoad::dismissNextUp() {
    if (!m_nextUp)
        return;
    // The cancel lasts until the next start resets the schedule, and onCompleted then offers no
    // next title.
    m_upNext.cancel();
    withdrawNextUp();
}

void VodRoad::showDeferredNext() {
    if (!m_deferredNext)
        return;
    VodTarget next = std::move(*m_deferredNext);
    // A moved-from optional still holds a value, so it is emptied by hand.
    m_deferredNext.reset();
    startNextUp(std::move(next));
}

void VodRoad::shelveNextUp() {
    if (m_nextUpTimer)
        m_nextUpTimer->stop();
    if (!m_nextUp)
        return;
    if (m_nextUpEarly) {
        withdrawNextUp();
        return;
    }
    // A title already kept for the return is not replaced.
    if (!m_deferredNext)
        m_deferredNext = std::move(m_nextUp);
    m_nextUp.reset();
    Q_EMIT changed();
}

void VodRoad::recheckUpNext() {
    if (EnginePlayer *p = player())
        checkUpNext(p->position());
}

void VodRoad::holdNextUp() {
    if (m_nextUpTimer)
        m_nextUpTimer->stop();
}

void VodRoad::resumeNextUp() {
    if (m_nextUp)
        startNextUp(*m_nextUp, m_nextUpEarly);
}

void VodRoad::onCompleted() {
    EnginePlayer *p = player();
    if (!m_vod || !p || !isOpen())
        return;
    const SlotPtr s = m_dp->active();
    // The end of another stream in the slot says nothing about this title.
    if (s && !s->url.isEmpty() && s->url != m_vodUrl)
        return;
    const qint64 at = p->position();
    const qint64 d = p->duration();
    if (m_hooks.sleepAtEnd && m_hooks.sleepAtEnd() && vodReachedEnd(at, d)) {
        // The sleep timer takes over at the end: no next title is offered, and the progress is
        // saved before the timer is told.
        withdrawNextUp();
        saveProgress();
        if (m_hooks.titleEnded)
            m_hooks.titleEnded();
        return;
    }
    if (m_nextUp && m_nextUpEarly) {
        // The title ran out before the countdown did, so the next one starts at once. During
        // scrubbing the end is ignored, since the viewer may still move back.
        if (!(m_hooks.scrubbing && m_hooks.scrubbing()))
            playNext();
        return;
    }
    // Has to precede m_endedEarly below, which blocks saves.
    saveProgress();
    if (vodReachedEnd(at, d)) {
        // A card the viewer dismissed at the credits does not come back at the end.
        const std::optional<VodTarget> next = m_upNext.cancelled() ? std::nullopt : nextAfter(*m_vod);
        const bool away = m_hooks.background && m_hooks.background();
        if (!next || away) {
            // With the screen away the next title is kept for showDeferredNext instead of counting
            // down unseen.
            m_deferredNext = away ? next : std::nullopt;
            if (m_hooks.showChrome)
                m_hooks.showChrome();
        } else {
            startNextUp(*next);
        }
        return;
    }
    // Broken off more than 30 s before the end: a failure, offered again where it stopped.
    m_retryAt = vodRetryStart(started(), at, m_vod->startMs);
    m_endedEarly = true;
    if (m_hooks.showChrome)
        m_hooks.showChrome();
    Q_EMIT changed();
}

}  // namespace vexo
