/*
 * Runs on-demand playback: finding the address, opening, saving the position, pausing, seeking,
 * scanning, the control bar, previous and next, and the up-next card. openVod starts a title from
 * the shared state; switchTo is the way to another one, saving the position of the title being
 * left before it replaces that state. checkUpNext and onCompleted put an offer into m_next, and
 * the countdown or playNext turns it into a switch. Files take an extra step through playNextFile,
 * which waits for an address and gives up when s.fileGen has moved on. Timers live in the shared
 * state, so starting one replaces its earlier shot.
 */
#include "tv/player/tv_player_vod.h"

#include "core/clock.h"
#include "data/iptv_source.h"
#include "data/stores/progress.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/media/tv_media_resume.h"
#include "features/tv_downloads_adapter.h"
#include "l10n/ui_language.h"
#include "player/preferred_tracks.h"
#include "player/sleep_timer.h"
#include "player/subtitle_decoding.h"
#include "player/tv_video.h"
#include "player/vod_road.h"
#include "state/app_state.h"
#include "tv/player/tv_player_spine.h"
#include "tv/player/tv_player_live.h"
#include "tv/player/tv_player_overlay.h"
#include "tv/player/tv_player_subtitles.h"
#include "tv/toolkit/tv_keys.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// Counted in steps of kCountdownStepMs, so 10 steps of 1000 ms last 10 s, or longer while
// runCountdown holds the count.
constexpr int kCountdownSeconds = 10;
constexpr qint64 kCountdownStepMs = 1000;
constexpr qint64 kNoteMs = 4000;
// Multiplied by the direction, so a scan starts at 8 forward or -8 backward.
constexpr int kScanStartSpeed = 8;

using Phase = TvPlayerKeys::Phase;

bool isForwardKey(int key) { return key == Qt::Key_Right || key == Qt::Key_AudioForward; }
bool isBackwardKey(int key) { return key == Qt::Key_Left || key == Qt::Key_AudioRewind; }
// Kept apart from the arrows because these keys ask for a scan at the first press, while an arrow
// has to be held.
bool isMediaScanKey(int key) { return key == Qt::Key_AudioForward || key == Qt::Key_AudioRewind; }

QVariantMap hint(const QString &key, const QString &text) { return {{u"key"_s, key}, {u"text"_s, text}}; }

// Ids pass through unchanged, because autoTracks hands the chosen id back to the video. A missing
// title becomes empty text, while a missing language stays missing.
PlayerTracks playerTracks(const TvVideo &video) {
    PlayerTracks out;
    for (const TvTrack &t : video.audioTracks())
        out.audio << PlayerTrack{t.id, t.title.value_or(QString()), t.language};
    for (const TvTrack &t : video.subtitleTracks())
        out.subtitles << PlayerTrack{t.id, t.title.value_or(QString()), t.language};
    return out;
}

}  // namespace

// Looks under the active account's id, for an episode by "ep:" and its id (512 gives "ep:512"),
// for anything else by the item's key. No downloads service, no item or no active account gives
// none.
std::optional<QString> tvLocalCopy(const ItemPtr &item, const std::optional<Episode> &episode) {
    TvDownloadsAdapter *downloads = tvDownloads();
    AppState *app = AppState::instance();
    if (!downloads || !downloads->service() || !item || !app || !app->active())
        return std::nullopt;
    if (episode)
        return downloads->localPath(app->active()->id(), u"ep:"_s + episode->id);
    return downloads->localPath(app->active()->id(), item->key);
}

TvProgressSaver tvProgressSaver(const std::optional<Episode> &episode, bool isFile, const ItemPtr &item, bool isLive,
                                const std::optional<QString> &resumeKey, UserStore *user, TvMediaResume *resume) {
    // A live channel gets a saver that does nothing, so the caller can call it without asking what
    // plays.
    if (isLive)
        return [](TvVideo *) {};
    // The saver may run after the page has closed, so it holds copies and weak pointers and
    // nothing of the page itself.
    QPointer<UserStore> store(user);
    QPointer<TvMediaResume> files(resume);
    return [episode, isFile, item, resumeKey, store, files](TvVideo *video) {
        if (!video)
            return;
        const qint64 duration = video->duration();
        // A completed video is saved at its full duration, so it counts as watched to the end
        // wherever its position stands.
        const qint64 position = video->completed() ? duration : video->position();
        if (position <= 0 || duration <= 0)
            return;
        if (isFile) {
            // A file without a resume key is not saved, and a file never reaches the catalog's
            // progress below.
            if (resumeKey && !resumeKey->isEmpty() && files)
                files->save(*resumeKey, position, duration);
            return;
        }
        if (!item || !store)
            return;
        if (episode)
            store->saveEpisodeProgress(item->key, episode->id, position, duration);
        else
            store->saveProgress(item->key, position, duration);
    };
}

TvPlayerVod::TvPlayerVod(TvPlayerSpine &page) : p(page), s(page.state()) {
    // Page changes are passed on as this object's own signal for as long as it lives.
    page.onChanged(this, [this] { Q_EMIT changed(); });
    // vodPlayable asks this function, so a queued title with a downloaded copy counts as playable
    // without a source.
    localCopy = [this](const VodQueueItem &entry) { return localCopyOf(entry.item, entry.episode).has_value(); };
}

std::optional<QString> TvPlayerVod::localCopyOf(const ItemPtr &item, const std::optional<Episode> &episode) const {
    const auto &find = p.services().localCopy;
    // When the page was given a lookup its answer is final; a none from it does not lead to
    // tvLocalCopy.
    return find ? find(item, episode) : tvLocalCopy(item, episode);
}

TvMediaResume *TvPlayerVod::fileResume() const {
    const auto &store = p.services().fileResume;
    TvMediaResume *r = store ? store() : nullptr;
    // The process-wide store is used both when no getter was given and when the getter returns
    // null.
    return r ? r : TvMediaResume::homeMediaResume();
}

std::optional<QString> TvPlayerVod::vodUrl() {
    if (p.filePage())
        return s.fileUrl;
    // A downloaded copy plays from this TV, with or without the account.
    if (std::optional<QString> local = localCopyOf(s.item, s.episode))
        return local;
    std::shared_ptr<IptvSource> source = p.services().source ? p.services().source() : nullptr;
    if (!source || !s.item)
        return std::nullopt;
    // Reached once the stream has to come from the account; a file or a downloaded copy returns
    // earlier and leaves the downloads running.
    p.holdDownloadsForStream();
    // Asked before the movie, since the item is then the series the episode belongs to. A series
    // without an episode ends with no address.
    if (s.episode)
        return source->episodeUrl(s.episode->id, s.episode->containerExtension);
    if (auto movie = std::dynamic_pointer_cast<const Movie>(s.item))
        return source->movieUrl(movie->streamId, movie->containerExtension);
    return std::nullopt;
}

void TvPlayerVod::openVod(qint64 startMs, bool record) {
    // Cleared for the new source, so autoTracks makes its choice again once the tracks are known.
    s.tracksApplied = false;
    const std::optional<QString> url = vodUrl();
    if (!url) {
        p.setNoAccount();
        return;
    }
    // Written before the stream opens, whether or not the open succeeds.
    if (record && s.item)
        recordOpen();
    cancelNextUp();
    // The start counts as already saved: resumed at 60000 ms, a save at 60500 is skipped. A start
    // from zero leaves it empty, so the first save has nothing to be compared with.
    m_savedMs = startMs > 0 ? std::optional<qint64>(startMs) : std::nullopt;
    m_upNext.reset();
    m_nextEarly = false;
    // Not awaited, so the steps below do not depend on whether the stream opens. A start of zero
    // is passed as no start at all.
    p.openStream(*url, false, startMs > 0 ? std::optional<qint64>(startMs) : std::nullopt);
    openQuietly();
    p.subtitles().resetSubDelay();
    // The engine drops added subtitles with every open.
    if (p.filePage() && s.fileTitle)
        p.subtitles().loadFileSubtitles(*s.fileTitle);
}

void TvPlayerVod::recordOpen() {
    UserStore *store = p.user();
    if (!store)
        return;
    auto series = std::dynamic_pointer_cast<const Series>(s.item);
    // Stored before the history test, so a page that keeps no history still moves the series on to
    // this episode.
    if (series && s.episode)
        store->setSeriesPointer(series->seriesId, s.episode->id, s.episode->season, s.episode->episodeNum);
    if (!p.recordHistory())
        return;
    // Needs s.item, which openVod has checked. The entry carries the series' own key, with the
    // episode added as a detail; a movie leaves both details empty.
    RecentEntry entry{s.item->key, Clock::nowMs(), std::nullopt, std::nullopt};
    if (s.episode) {
        entry.episode = s.episode->id;
        entry.label = VodRoad::historyLabel(*s.episode);
    }
    store->addRecent(entry);
}

void TvPlayerVod::openQuietly() {
    // With accessible navigation the controls are left as they are, and so is their hide timer.
    if (p.overlay().accessible())
        return;
    s.timers[TvPlayerTimers::overlayHide].stop();
    if (s.overlay) {
        p.overlay().hideControls();
    } else if (!s.backLeaves && !s.timers[TvPlayerTimers::backDelay].isActive()) {
        // The controls are already gone, so Back may leave at once, unless the back delay is still
        // running.
        s.backLeaves = true;
        p.redraw();
    }
}

void TvPlayerVod::adoptVod() {
    // The tracks chosen before stay.
    s.tracksApplied = true;
    cancelNextUp();
    // The current position counts as saved, so taking the video over does not cause a write by
    // itself.
    m_savedMs = s.video ? std::optional<qint64>(s.video->position()) : std::nullopt;
    m_upNext.reset();
    m_nextEarly = false;
    p.resetTracking(s.video ? s.video->position() : 0);
    // checkUpNext offers nothing until this is set, and no open runs here.
    s.started = true;
    p.overlay().showOverlay();
}

void TvPlayerVod::autoTracks() {
    TvVideo *v = s.video.get();
    // An empty audio list means the tracks are not known yet; the flag stays clear, so a later
    // call tries again.
    if (s.tracksApplied || !v || v->audioTracks().isEmpty())
        return;
    // Set before the wishes are read, so a failure below does not bring a second try for this
    // source.
    s.tracksApplied = true;
    // File pages search from their subtitle loading; live pages never do.
    if (!p.filePage())
        p.subtitles().findOnlineSoon();
    const auto &read = p.services().langPrefs;
    std::optional<LangPrefs> prefs;
    try {
        prefs = read ? read() : std::nullopt;
    } catch (...) {
        prefs.reset();  // the engine's choice stays; not tried again for this source
    }
    if (!prefs || !prefs->active())
        return;
    const TrackChoice choice = preferredTracks(playerTracks(*v), *prefs);
    // A track that is already selected is not selected again.
    if (choice.first && v->audioTrackId() != choice.first->id)
        v->selectAudio(choice.first->id);
    // No matching subtitle leaves the engine's choice; nothing is switched off.
    if (choice.second && v->subtitleTrackId() != choice.second->id)
        v->selectSubtitle(choice.second->id);
}

void TvPlayerVod::saveProgress(bool watched) {
    // While a stream opens, the video's position may not belong to the title in the state yet.
    if (p.live() || s.opening || s.noAccount)
        return;
    TvVideo *v = s.video.get();
    if (!v)
        return;
    const qint64 duration = v->duration();
    // `watched` stores the full duration, so a title left from its up-next card counts as finished
    // even if its last minutes were skipped.
    const qint64 position = watched ? duration : v->position();
    if (position <= 0 || duration <= 0)
        return;
    // Saves closer than 1 s to the last one add nothing.
    if (m_savedMs && std::abs(position - *m_savedMs) < 1000)
        return;
    // With 60000 saved, 60700 is dropped and 61000 goes through. A jump back is measured the same
    // way, so it is saved as well.
    m_savedMs = position;
    if (p.filePage()) {
        if (s.resumeKey && !s.resumeKey->isEmpty())
            fileResume()->save(*s.resumeKey, position, duration);
        return;
    }
    UserStore *store = p.user();
    if (!store || !s.item)
        return;
    if (s.episode)
        store->saveEpisodeProgress(s.item->key, s.episode->id, position, duration);
    else
        store->saveProgress(s.item->key, position, duration);
}

// ---- Play, seek and scan.

void TvPlayerVod::togglePlay() {
    TvVideo *v = s.video.get();
    if (!v)
        return;
    // userPaused is what the viewer asked for and playing() what the engine does. A second press
    // before the pause has taken effect therefore lands below and plays on.
    if (v->playing() && !s.userPaused) {
        s.userPaused = true;
        v->pause();
        p.overlay().pinOverlay();
    } else if (v->completed()) {
        // A finished title starts again; the engine runs the seek before the play.
        s.completedSeen = false;
        s.userPaused = false;
        v->seekTo(0);
        v->play();
    } else {
        s.userPaused = false;
        v->play();
    }
    p.redraw();
}

void TvPlayerVod::seekKey(int direction, Phase phase, int key) {
    const PlayerShortcuts sc = p.overlay().shortcuts();
    if (phase == Phase::repeat || isMediaScanKey(key)) {
        // Holding a key scans only when both settings allow it. Otherwise repeats do nothing,
        // while the first press of a media key falls through to a single skip.
        if (sc.skipEnabled() && sc.holdToSeekEnabled()) {
            startScan(kScanStartSpeed * direction, key);
            return;
        }
        if (phase == Phase::repeat)
            return;
    }
    // A step of zero, also used when skipping is off, leaves the position and the controls alone.
    const int step = sc.skipEnabled() ? sc.singleSkipSeconds() : 0;
    if (step != 0)
        seek(qint64(step) * direction);
}

void TvPlayerVod::seek(qint64 seconds) {
    TvVideo *v = s.video.get();
    if (!v)
        return;
    // From 10 s, a skip of -30 s would give -20000 ms and becomes 0.
    qint64 target = v->position() + seconds * 1000;
    if (target < 0)
        target = 0;
    const qint64 duration = v->duration();
    // In a title of 600000 ms, a target of 620000 becomes 599000, one second short of the end. A
    // title under a second goes to 0, and an unknown duration sets no upper limit.
    if (duration > 0 && target > duration)
        target = std::max<qint64>(duration - 1000, 0);
    v->seekTo(target);
    p.overlay().showOverlay();
}

void TvPlayerVod::startScan(int speed, int key) {
    TvVideo *v = s.video.get();
    // Scanning needs a known duration, because the steps are worked out against it.
    if (!v || v->duration() <= 0 || s.opening || p.failed())
        return;
    s.scanKey = key;
    // The scan counts from its own position rather than from what the video reports between seeks;
    // a scan already running keeps its place.
    if (!m_scanPos)
        m_scanPos = v->position();
    if (v->playing())
        v->pause();
    p.overlay().pinOverlay();
    m_scan = speed;
    s.scanning = true;
    p.redraw();
    // One timer shot per step: each step arms the next.
    s.timers[TvPlayerTimers::scanStep].start(kScanIntervalMs, [this] { scanTick(); });
}

void TvPlayerVod::scanTick() {
    // A shot that comes after the page has closed or the scan has ended changes nothing.
    if (!p.mounted() || !m_scan || !m_scanPos)
        return;
    TvVideo *v = s.video.get();
    if (!s.opening && !p.failed() && !s.upNextShown && v) {
        const ScanStep step = scanStep(*m_scanPos, *m_scan, v->duration());
        m_scanPos = step.positionMs;
        v->seekTo(step.positionMs);
        p.redraw();
        // Reaching the limit ends the scan and plays on; otherwise the next step is armed.
        if (step.ended)
            stopScan(true);
        else
            s.timers[TvPlayerTimers::scanStep].start(kScanIntervalMs, [this] { scanTick(); });
        return;
    }
    // An open, a failure, the up-next card or a missing video has taken over. The scan is dropped
    // without playing or showing the controls, which stopScan would do.
    s.timers[TvPlayerTimers::scanStep].stop();
    s.scanKey.reset();
    m_scan.reset();
    m_scanPos.reset();
    s.scanning = false;
    p.redraw();
}

void TvPlayerVod::stopScan(bool play) {
    s.timers[TvPlayerTimers::scanStep].stop();
    s.scanKey.reset();
    // With no scan running the method ends here, so a call made just in case cannot change the
    // viewer's pause.
    if (!m_scan && !s.scanning)
        return;
    m_scan.reset();
    m_scanPos.reset();
    s.scanning = false;
    // Ending a scan without play counts as a pause by the viewer, so the next togglePlay resumes.
    s.userPaused = !play;
    if (play && s.video)
        s.video->play();
    if (p.mounted())
        p.overlay().showOverlay();
    p.redraw();
}

std::optional<bool> TvPlayerVod::onScanKey(int key, Phase phase) {
    // No value means the key is not used up here and goes on to its normal work; true means it is.
    if (!m_scan)
        return std::nullopt;
    // The key that started the scan keeps sending repeats while held; they are swallowed so the
    // speed does not climb by itself.
    if (phase == Phase::repeat && s.scanKey && *s.scanKey == key)
        return true;
    if (isForwardKey(key) || isBackwardKey(key)) {
        if (phase == Phase::down) {
            s.scanKey = key;
            // A fresh press moves the speed one step towards the key's direction. Repeats and
            // releases of these keys are used up without effect.
            m_scan = nextScanSpeed(*m_scan, isForwardKey(key) ? 1 : -1);
            p.redraw();
        }
        return true;
    }
    // Back is handed on with the scan still running.
    if (tvIsBackKey(key))
        return std::nullopt;
    if (phase != Phase::down)
        return true;
    if (key == Qt::Key_MediaPause) {
        stopScan(false);
        return true;
    }
    // Other presses end the scan and play. OK and the play keys have then done their work, while
    // the rest still get their own meaning.
    stopScan(true);
    if (tvIsOkKey(key) || key == Qt::Key_Enter || key == Qt::Key_Return || key == Qt::Key_MediaTogglePlayPause ||
        key == Qt::Key_MediaPlay)
        return true;
    return std::nullopt;
}

// ---- The control bar.

std::optional<bool> TvPlayerVod::onBarKey(int key, Phase phase) {
    if (!s.barFocus)
        return std::nullopt;
    // The bar cannot keep the focus once the controls are hidden or a panel is open, so the focus
    // is dropped and the key goes on.
    if (!s.overlay || s.panelOpen) {
        s.barFocus.reset();
        p.redraw();
        return std::nullopt;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // Held between -1 and 1: Left on the previous button stays there. Repeats move it too,
        // since the phase is tested further down.
        s.barFocus = std::clamp(*s.barFocus + (key == Qt::Key_Left ? -1 : 1), -1, 1);
        p.overlay().showOverlay();
        return true;
    }
    if (phase != Phase::down)
        return std::nullopt;
    if (tvIsOkKey(key) || key == Qt::Key_Enter || key == Qt::Key_Return) {
        const int button = *s.barFocus;
        if (button == -1)
            skipPrevious();
        else if (button == 1) {
            if (skipTarget(true))
                skipNext();
        } else {
            togglePlay();
        }
        // An open meanwhile hides the overlay; the bar keeps the button pressed.
        s.barFocus = button;
        p.overlay().showOverlay();
        return true;
    }
    if (key == Qt::Key_Up) {
        // Up leaves the bar but keeps the controls on screen.
        s.barFocus.reset();
        p.overlay().showOverlay();
        return true;
    }
    if (key == Qt::Key_Down) {
        // Released before the options open, so the bar no longer claims the arrow keys.
        s.barFocus.reset();
        p.openTracks();
        p.redraw();
        return true;
    }
    return std::nullopt;
}

// ---- Previous and next.

bool TvPlayerVod::hasList() const {
    if (p.live())
        return false;
    // A file page counts its file queue alone. Elsewhere the episode list counts only if it
    // contains the current episode; failing that, the catalog queue is asked.
    if (p.filePage())
        return s.fileQueue && s.fileQueue->size() >= 2;
    if (s.episode && s.playlist.size() >= 2 &&
        std::any_of(s.playlist.begin(), s.playlist.end(), [&](const Episode &e) { return e.id == s.episode->id; }))
        return true;
    return s.queue && s.queue->size() >= 2;
}

std::optional<TvNext> TvPlayerVod::skipTarget(bool next) const {
    if (p.live())
        return std::nullopt;
    if (p.filePage()) {
        if (!s.fileQueue)
            return std::nullopt;
        // The queue is returned already moved and the page's own stays as it is, so asking for a
        // target changes nothing.
        std::optional<TvFileQueue> q = next ? s.fileQueue->advance() : queueBack(*s.fileQueue);
        if (!q)
            return std::nullopt;
        return TvNext{nullptr, std::nullopt, std::nullopt, std::move(q)};
    }
    if (!s.item)
        return std::nullopt;
    // The series' own episodes go before the queue. While they last, the queue is carried along
    // unmoved.
    const std::optional<Episode> episode =
        next ? nextEpisodeAfter(s.playlist, s.episode) : previousEpisodeBefore(s.playlist, s.episode);
    if (episode)
        return TvNext{s.item, episode, s.queue, std::nullopt};
    if (!s.queue)
        return std::nullopt;
    const auto playable = [this](const VodQueueItem &e) { return vodPlayable(e); };
    std::optional<VodQueue> q = next ? s.queue->advance(playable) : queueBack(*s.queue, playable);
    if (!q || !q->current())
        return std::nullopt;
    const VodQueueItem &entry = *q->current();
    // Braced values are evaluated left to right, so item and episode are copied out before the
    // queue that holds them is moved.
    return TvNext{entry.item, entry.episode, std::move(q), std::nullopt};
}

void TvPlayerVod::skipNext() {
    // While the next file's address is being fetched a further skip is ignored, so presses do not
    // pile up.
    if (s.nextFileLoading)
        return;
    std::optional<TvNext> target = skipTarget(true);
    if (!target)
        return;
    cancelNextUp();
    p.focusPicture();
    // Not marked as watched: the title being left keeps its real position for resuming.
    switchTo(*target, false);
}

void TvPlayerVod::skipPrevious() {
    if (s.nextFileLoading || !hasList())
        return;
    TvVideo *v = s.video.get();
    const qint64 pos = v ? v->position() : 0;
    // prevRestarts decides by the position whether the press means the start of this title or the
    // one before. Without an earlier title it means the start as well.
    std::optional<TvNext> target = prevRestarts(pos) ? std::nullopt : skipTarget(false);
    cancelNextUp();
    p.focusPicture();
    if (target) {
        switchTo(*target, false);
        return;
    }
    // A failed stream cannot be sent back to its start, so it is opened again instead.
    if (p.failed()) {
        p.retry();
        return;
    }
    s.completedSeen = false;
    s.userPaused = false;
    if (v) {
        v->seekTo(0);
        if (p.mounted())
            v->play();
    }
    p.overlay().showOverlay();
}

void TvPlayerVod::tapSkip(bool next) {
    // Next needs somewhere to go; previous is passed on without a target because it can restart
    // the title.
    if (next && !skipTarget(true))
        return;
    if (next)
        skipNext();
    else
        skipPrevious();
    p.overlay().showOverlay();
}

bool TvPlayerVod::onSkipKey(int key, int phase) {
    if (!p.mounted() || p.live() || !tvIsSkipKey(key))
        return false;
    // A skip key is used up even when there is nothing to skip to, and on repeats and releases, so
    // it does not go on to another handler.
    if (Phase(phase) != Phase::down || s.nextFileLoading || !hasList())
        return true;
    // Channel up acts as next, the opposite of its partner key.
    if (key == Qt::Key_MediaNext || key == Qt::Key_ChannelUp)
        skipNext();
    else
        skipPrevious();
    return true;
}

QString TvPlayerVod::prevLabel() const {
    return s.episode ? tr2(u"Previous episode"_s, u"Önceki bölüm"_s) : tr2(u"Previous video"_s, u"Önceki video"_s);
}

QString TvPlayerVod::nextLabel() const {
    return s.episode ? tr2(u"Next episode"_s, u"Sonraki bölüm"_s) : tr2(u"Next video"_s, u"Sonraki video"_s);
}

QVariantList TvPlayerVod::hints() const {
    if (p.live())
        return {};
    // The hints follow the order in which keys are handled: a running scan first, then a focused
    // bar, then the plain picture.
    const QString arrows = u"\u25C4 \u25BA"_s;
    if (m_scan)
        return {hint(arrows, tr2(u"Speed"_s, u"Hız"_s)), hint(u"OK"_s, tr2(u"Play"_s, u"Oynat"_s))};
    const QString tracks = tr2(u"Audio, subtitles, picture"_s, u"Ses, altyazı, görüntü"_s);
    if (s.barFocus)
        return {hint(arrows, tr2(u"Choose · OK"_s, u"Seç · OK"_s)), hint(u"\u25BC"_s, tracks)};
    QVariantList out;
    const PlayerShortcuts sc = p.overlay().shortcuts();
    if (sc.skipEnabled()) {
        const QString n = QString::number(sc.singleSkipSeconds());
        out << hint(arrows, tr2(n + u" s"_s, n + u" sn"_s));
    }
    if (!p.filePage())
        out << hint(u"\u25B2"_s, tr2(u"Movies & series"_s, u"Filmler ve diziler"_s));
    // Down is described by what it reaches: the previous and next buttons when there is a list,
    // the options otherwise.
    out << hint(u"\u25BC"_s, hasList() ? tr2(u"Previous / Next"_s, u"Önceki / Sonraki"_s) : tracks);
    if (p.livePart().yellowKey())
        out << hint(tr2(u"Yellow"_s, u"Sarı"_s), tr2(u"Picture"_s, u"Görüntü"_s));
    return out;
}

QString TvPlayerVod::scanLabel() const {
    if (!m_scan)
        return {};
    // The sign gives the direction and the number the speed: -8 reads "Rewind, 8×".
    const QString speed = QString::number(std::abs(*m_scan)) + u"×"_s;
    return *m_scan > 0 ? tr2(u"Fast forward, "_s + speed, u"İleri sarılıyor, "_s + speed)
                       : tr2(u"Rewind, "_s + speed, u"Geri sarılıyor, "_s + speed);
}

// ---- The end of the title and the up-next card.

bool TvPlayerVod::autoPlayNext() const {
    SettingsStore *st = p.settings();
    // Automatic play counts as on while the settings are not loaded.
    return !st || st->autoPlayNext();
}

bool TvPlayerVod::vodPlayable(const VodQueueItem &entry) const {
    const bool sourceActive = p.services().source && p.services().source();
    // Without a source, only a title with a copy on this TV passes.
    if (!sourceActive && !(localCopy && localCopy(entry)))
        return false;
    // A series entry without an episode names nothing that can be opened, so the queue steps over
    // it.
    return entry.episode.has_value() || std::dynamic_pointer_cast<const Movie>(entry.item) != nullptr;
}

void TvPlayerVod::checkUpNext() {
    if (p.live() || s.opening || s.noAccount)
        return;
    TvVideo *v = s.video.get();
    if (!v)
        return;
    const qint64 duration = v->duration();
    // The up-next point is worked out again only when the duration changes, as it may while the
    // engine is still learning it.
    if (duration != m_upNext.durationMs())
        m_upNext.update(duration);
    if (duration > 0 && m_chaptersGen != s.openGen) {
        // Marked before the read, because readChapters calls this method again and would otherwise
        // start another read.
        m_chaptersGen = s.openGen;
        readChapters(s.openGen);
    }
    // No card before playback has started, beside another offer, while hidden or failed, after the
    // end, or when the sleep timer is set to stop with this title.
    bool mayShow = s.started && !m_next && !s.nextFileLoading && !s.hidden && !p.failed() && !v->completed() &&
                   autoPlayNext() && !SleepTimer::instance()->endOfTitle();
    mayShow = mayShow && p.onTop();
    switch (m_upNext.at(v->position(), mayShow)) {
    case UpNextStep::hide:
        // Takes back only a card put up before the end; one shown after completion stays.
        if (m_next && m_nextEarly) {
            cancelNextUp();
            if (p.onTop())
                p.focusPicture();
            p.overlay().showOverlay();
        }
        break;
    case UpNextStep::show:
        if (std::optional<TvNext> offer = nextAfter())
            startNextUp(*offer, true);
        break;
    case UpNextStep::none:
        break;
    }
}

void TvPlayerVod::readChapters(int gen) {
    QPointer<TvPlayerVod> self(this);
    std::shared_ptr<TvVideo> video = s.video;
    // The lambda captures nothing on purpose: its parameters are copied into the coroutine, while
    // captures would die with the temporary lambda at the first wait.
    [](QPointer<TvPlayerVod> self, std::shared_ptr<TvVideo> video, int gen) -> QCoro::Task<> {
        const QList<MediaChapter> chapters = co_await video->chapters();
        if (!self || !self->p.mounted() || self->s.openGen != gen || chapters.isEmpty())
            co_return;
        self->m_upNext.update(self->m_upNext.durationMs(), chapters);
        // Checked at once, as the chapters may have moved the point to before the current
        // position.
        self->checkUpNext();
    }(self, std::move(video), gen);
}

void TvPlayerVod::onCompleted() {
    if (s.nextFileLoading)
        return;
    // The sleep timer may have been set while an early card was up; the card goes, and the end is
    // handled as one without an offer.
    if (m_next && m_nextEarly && SleepTimer::instance()->endOfTitle())
        cancelNextUp();
    if (!(m_next && m_nextEarly)) {
        TvVideo *v = s.video.get();
        const qint64 duration = v ? v->duration() : 0;
        const qint64 pos = v ? v->position() : 0;
        // A stream that stops well before its end is treated as a failure, not as watched, and the
        // furthest point is kept.
        if (!vodReachedEnd(pos, duration)) {
            s.furthest = std::max(s.furthest, pos);
            s.endedEarly = true;
            p.onFailed();
            return;
        }
        saveProgress();
        // When the sleep timer takes this end for itself, no next title is offered.
        if (SleepTimer::instance()->titleEnded()) {
            p.overlay().showOverlay();
            return;
        }
        // A card the viewer dismissed during the title does not come back at its end.
        const std::optional<TvNext> offer = m_upNext.cancelled() ? std::nullopt : nextAfter();
        if (!offer)
            p.overlay().showOverlay();
        else
            startNextUp(*offer, false);
        return;
    }
    // Nothing new opens while the app is hidden: the early card becomes an ordinary one and waits.
    if (s.hidden) {
        m_nextEarly = false;
        s.upNextEarly = false;
        saveProgress();
        return;
    }
    playNext();
}

std::optional<TvNext> TvPlayerVod::nextAfter() const {
    // Unlike skipTarget, this obeys the automatic play setting, since the viewer has not asked for
    // the move.
    if (p.live() || !autoPlayNext())
        return std::nullopt;
    if (p.filePage()) {
        if (!s.fileQueue)
            return std::nullopt;
        std::optional<TvFileQueue> q = s.fileQueue->advance();
        if (!q)
            return std::nullopt;
        return TvNext{nullptr, std::nullopt, std::nullopt, std::move(q)};
    }
    if (!s.item)
        return std::nullopt;
    const std::optional<UpNextPick> pick =
        resolveUpNext(true, s.episode, false, [this](const VodQueueItem &e) { return vodPlayable(e); }, s.playlist,
                      s.queue);
    if (!pick)
        return std::nullopt;
    if (pick->episode)
        return TvNext{s.item, pick->episode, s.queue, std::nullopt};
    // An entry from the queue brings the moved queue with it, so the switch also moves the page's
    // place in the list.
    if (const VodQueueItem *entry = pick->queued())
        return TvNext{entry->item, entry->episode, pick->queue, std::nullopt};
    return std::nullopt;
}

void TvPlayerVod::startNextUp(const TvNext &offer, bool early) {
    // At the end of a title the pending hide of the controls is stopped; an early card leaves it
    // running.
    if (!early)
        s.timers[TvPlayerTimers::overlayHide].stop();
    m_next = offer;
    m_nextEarly = early;
    s.upNextShown = true;
    s.upNextEarly = early;
    m_countdown = kCountdownSeconds;
    p.redraw();
    // A hidden app shows the card without counting down.
    if (!s.hidden)
        runCountdown();
    QPointer<TvPlayerVod> self(this);
    // Sent one turn of the event loop later, after the card's state has been announced. The offer
    // is tested again because it may have been withdrawn by then.
    QTimer::singleShot(0, this, [self] {
        if (self && self->p.mounted() && self->m_next)
            Q_EMIT self->focusNextCard();
    });
}

void TvPlayerVod::runCountdown() {
    ClockTimer &timer = s.timers[TvPlayerTimers::upNextCountdown];
    timer.stop();
    if (!m_next)
        return;
    timer.start(kCountdownStepMs, [this] {
        if (!p.mounted() || !m_next)
            return;
        TvVideo *v = s.video.get();
        // The count stands still while an early card waits over a paused or buffering video; at
        // the end of the title nothing holds it.
        const bool holds = m_nextEarly && v && !v->completed() && (!v->playing() || v->buffering());
        if (!holds) {
            // From 10, nine shots bring the count to 1 and the tenth starts the next title,
            // without arming another shot.
            if (m_countdown <= 1) {
                playNext();
                return;
            }
            --m_countdown;
            p.redraw();
        }
        runCountdown();
    });
}

void TvPlayerVod::playNext() {
    // Copied first, because cancelNextUp clears m_next and switchTo works on a reference.
    std::optional<TvNext> offer = m_next;
    cancelNextUp();
    if (offer)
        switchTo(*offer, true);
}

void TvPlayerVod::cancelNextUp() {
    s.timers[TvPlayerTimers::upNextCountdown].stop();
    m_nextEarly = false;
    s.upNextEarly = false;
    // Redraws only if a card was up, since every open passes through here.
    const bool had = m_next.has_value() || s.upNextShown;
    m_next.reset();
    s.upNextShown = false;
    if (had && p.mounted())
        p.redraw();
}

void TvPlayerVod::dismissNextUp() {
    // Also remembered by the up-next logic; cancelNextUp alone would let the card be offered again
    // for this title.
    m_upNext.cancel();
    cancelNextUp();
    p.focusPicture();
    p.overlay().showOverlay();
}

void TvPlayerVod::switchTo(const TvNext &offer, bool watched) {
    // Must come first: it saves under the item, episode or resume key still in the state, which
    // the lines below replace.
    saveProgress(watched);
    if (offer.fileQueue) {
        playNextFile(*offer.fileQueue);
        p.focusPicture();
        return;
    }
    if (!offer.item)
        return;
    // Progress is looked up by "ep:" and the id for an episode, by the item's key for a movie.
    const QString key = offer.episode ? u"ep:"_s + offer.episode->id : offer.item->key;
    UserStore *user = p.user();
    const std::optional<Progress> progress = user ? user->progress(key) : std::nullopt;
    if (offer.item != s.item)
        s.playlist.clear();  // the episode list belonged to the series being left
    s.item = offer.item;
    s.episode = offer.episode;
    s.queue = offer.queue;
    p.redraw();
    // Resumes only past the minimum position and if the title is not finished; otherwise it starts
    // from the beginning.
    const qint64 start =
        progress && progress->position > Progress::kResumeMinMs && !progress->finished() ? progress->position : 0;
    openVod(start);
    p.focusPicture();
}

QCoro::Task<> TvPlayerVod::playNextFile(TvFileQueue queue) {
    QPointer<TvPlayerVod> self(this);
    // A higher number makes a load already under way count as gone, so the latest request wins.
    const int gen = ++s.fileGen;
    s.nextFileLoading = true;
    p.redraw();
    // Also handed to the entry's resolver, which can ask during its work whether the result is
    // still wanted.
    const std::function<bool()> gone = [self, gen] {
        return !self || !self->p.mounted() || self->s.fileGen != gen;
    };
    std::optional<TvFileQueue> q = std::move(queue);
    std::optional<QString> address;
    bool error = false;
    while (true) {
        const QueuedFile *entry = q->current();
        if (!entry || !entry->resolve) {
            error = true;
            break;
        }
        try {
            address = co_await entry->resolve(gone);
        } catch (...) {
            error = true;
        }
        if (gone())
            co_return;  // Back while loading, or the page went
        // An entry that gives no address without failing is passed over for the next one, while an
        // exception ends the search.
        if (address || error)
            break;
        std::optional<TvFileQueue> after = q->advance();
        if (!after) {
            // The queue is used up; an empty queue leads to the same note as a failure.
            q.reset();
            break;
        }
        q = std::move(after);
    }
    if (!p.mounted())
        co_return;
    s.nextFileLoading = false;
    p.redraw();
    // The current file's title, address and queue have not been touched yet, so a failure leaves
    // the page on the file it had.
    if (!q || !address || error) {
        showNote(tr2(u"Couldn't open the next file."_s, u"Sıradaki dosya açılamadı."_s));
        p.overlay().showOverlay();
        co_return;
    }
    const QueuedFile entry = *q->current();
    s.fileQueue = q;
    s.fileUrl = *address;
    s.fileTitle = entry.title;
    s.resumeKey = entry.resumeKey;
    // A note about the previous file must not stay over the new one, nor may its timer clear a
    // later note.
    m_note.reset();
    s.timers[TvPlayerTimers::subtitleNote].stop();
    p.redraw();
    if (entry.opened)
        entry.opened(*address);
    // The position comes from the new entry's own key; without a key or a stored position the file
    // starts at zero.
    const std::optional<qint64> start =
        entry.resumeKey.isEmpty() ? std::nullopt : fileResume()->resumeAt(entry.resumeKey);
    openVod(start.value_or(0));
}

void TvPlayerVod::showNote(const QString &text) {
    ClockTimer &timer = s.timers[TvPlayerTimers::subtitleNote];
    // Stopped so that the shot of an earlier note cannot remove this one early; the new text gets
    // its full 4 s.
    timer.stop();
    m_note = text;
    p.redraw();
    timer.start(kNoteMs, [this] {
        m_note.reset();
        if (p.mounted())
            p.redraw();
    });
}

QString TvPlayerVod::cardImage() const {
    if (!m_next)
        return {};
    if (m_next->fileQueue) {
        const QueuedFile *f = m_next->fileQueue->current();
        // A file's image is used only when it is a web address; anything else leaves the card
        // without a picture.
        return f && f->image && f->image->startsWith(u"http"_s) ? *f->image : QString();
    }
    // The episode's own picture goes first, and the movie's icon or the series' cover fills in
    // when it has none.
    if (m_next->episode && m_next->episode->image && !m_next->episode->image->isEmpty())
        return *m_next->episode->image;
    if (auto movie = std::dynamic_pointer_cast<const Movie>(m_next->item))
        return movie->icon.value_or(QString());
    if (auto series = std::dynamic_pointer_cast<const Series>(m_next->item))
        return series->cover.value_or(QString());
    return {};
}

QString TvPlayerVod::cardHeadline() const {
    if (!m_next)
        return {};
    if (m_next->episode) {
        const Episode &e = *m_next->episode;
        const QString n = QString::number(e.episodeNum);
        const QString title = e.title.isEmpty() ? tr2(u"Episode "_s + n, u"Bölüm "_s + n) : e.title;
        // Season 2, episode 5 titled "Pilot" reads "S2 E5 · Pilot"; without a title it reads "S2
        // E5 · Episode 5".
        return u"S"_s + QString::number(e.season) + tr2(u" E"_s, u" B"_s) + n + u" · "_s + title;
    }
    if (m_next->fileQueue) {
        const QueuedFile *f = m_next->fileQueue->current();
        return f ? f->title : QString();
    }
    return m_next->item ? m_next->item->name : QString();
}

QString TvPlayerVod::cardSubline() const {
    // Only an episode has a second line, the name of its series; a movie's name is already the
    // headline.
    if (!m_next || !m_next->episode || !m_next->item)
        return {};
    return m_next->item->name;
}

QString TvPlayerVod::cardCountdown() const {
    const QString n = QString::number(m_countdown);
    // The number stands at a different place in each language, so both sentences are built whole.
    return tr2(u"Starts in "_s + n + u" s"_s, n + u" sn sonra başlıyor"_s);
}

}  // namespace vexo
