/*
 * Stops, holds and resumes the page's video when something outside the player interrupts it, and
 * packs the video up for the small window when the page is left. The handlers share the page's
 * TvPlayerState: onAppHidden notes in it what onAppShown needs to go on. When a PIN is due,
 * askPinAgain takes over the resuming, and holdStill keeps the held video paused until letGo. On
 * leaving, decideOnPop must run before handOver, which uses the title stored there.
 */
#include "tv/player/tv_player_interrupt.h"

#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/recording/tv_player_recorder.h"
#include "l10n/ui_language.h"
#include "player/tv_video.h"
#include "tv/player/tv_player_spine.h"
#include "tv/player/tv_player_live.h"
#include "tv/player/tv_player_open.h"
#include "tv/player/tv_player_overlay.h"
#include "tv/player/tv_player_vod.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexo {

TvPlayerInterrupt::TvPlayerInterrupt(TvPlayerSpine &page) : p(page), s(page.state()) {}

// The link's context object is p.object(), so Qt would not cut it when this part goes, and its
// lambda captures this.
TvPlayerInterrupt::~TvPlayerInterrupt() { QObject::disconnect(m_holdLink); }

// Ends the live stream where it stands: reconnect loops and guide fetches of this generation
// stop, a prepared quality switch goes.
void TvPlayerInterrupt::stopLive(bool stopCapture) {
    // reconnectLive and the guide fetch compare their saved number with this one after a wait and
    // give up when it differs.
    ++s.liveGen;
    p.livePart().dropPending();
    s.timers[TvPlayerTimers::guideFetch].stop();
    s.reconnecting = false;
    s.reconnectTries = 0;
    // The sleep timer passes false, so a running capture is not ended from here.
    if (stopCapture)
        p.services().recorder->stopIf(s.video.get());
    if (s.video)
        s.video->stop();
}

void TvPlayerInterrupt::onAppHidden() {
    if (s.hidden || !p.mounted())
        return;
    s.hidden = true;
    p.livePart().cancelDigits();
    s.timers[TvPlayerTimers::overlayHide].stop();
    TvVideo *v = s.video.get();
    if (p.onDemand()) {
        p.vod().stopScan(false);
        p.vod().saveProgress();
        s.timers[TvPlayerTimers::upNextCountdown].stop();
        // A file still opening counts too, or it would start playing behind a hidden app. As
        // s.userPaused stays set, coming back does not resume it.
        if (v && (v->playing() || s.opening)) {
            s.userPaused = true;
            v->pause();
        }
        p.overlay().pinOverlay();
    } else {
        // A stream the sleep timer stopped stays stopped when the app comes back.
        s.reopenLive = s.channel && !s.noAccount && !s.slept;
        stopLive(true);
    }
    p.redraw();
}

void TvPlayerInterrupt::onAppShown() {
    if (AdultLock *lock = p.services().lock)
        lock->appShown();
    if (!s.hidden || !p.mounted())
        return;
    s.hidden = false;
    // Nothing is reopened before the PIN: s.reopenLive stays set and askPinAgain acts on it
    // afterwards.
    if (holdsForPin()) {
        askPinAgain();
        return;
    }
    if (p.onDemand()) {
        if (p.vod().cardShown())
            p.vod().runCountdown();
    } else if (s.reopenLive && s.channel && !s.noAccount) {
        s.reopenLive = false;
        p.livePart().openChannel(s.channel, false);
        return;
    }
    if (p.onTop())
        p.refocus();
    p.redraw();
}

void TvPlayerInterrupt::onSleep() {
    if (!p.mounted())
        return;
    p.vod().cancelNextUp();
    if (p.onDemand()) {
        s.userPaused = true;
        if (s.video)
            s.video->pause();
    } else {
        stopLive(false);
    }
    s.slept = true;
    if (p.services().wakeLock)
        p.services().wakeLock(false);
    p.overlay().pinOverlay();
    p.redraw();
}

bool TvPlayerInterrupt::holdsForPin() const {
    const AdultLock *lock = p.services().lock;
    return p.asksPin() || (lock && lock->gateUp());
}

// While the app is hidden the question is left to onAppShown, and s.askingPin means one is already
// running.
void TvPlayerInterrupt::onAdultLock() {
    if (p.mounted() && !s.hidden && !s.askingPin && holdsForPin())
        askPinAgain();
}

void TvPlayerInterrupt::holdStill() {
    if (m_held && s.askingPin && m_held->playing())
        m_held->pause();
}

void TvPlayerInterrupt::letGo() {
    QObject::disconnect(m_holdLink);
    m_held.reset();
}

// Stops or pauses what plays, waits for the lock's gate, then asks the page's own PIN if it still
// needs one. What to resume is worked out first, because stopping and pausing change the very
// state it is read from.
QCoro::Task<> TvPlayerInterrupt::askPinAgain() {
    if (s.askingPin)
        co_return;
    TvPlayerGuard page(p);
    TvVideo *v = s.video.get();
    const bool isLive = p.live();
    const bool stopsLive = isLive && !s.livePaused;
    // A film playing with s.userPaused false resumes after the PIN. One paused by onAppHidden has
    // s.userPaused true and stays paused.
    const bool resume = !isLive && !s.userPaused && v && !v->completed() && (v->playing() || s.opening);
    s.askingPin = true;
    p.livePart().cancelDigits();
    s.timers[TvPlayerTimers::overlayHide].stop();
    s.timers[TvPlayerTimers::upNextCountdown].stop();
    letGo();
    if (s.video) {
        // A second owner, so the video being held outlives any change of s.video during the
        // question.
        m_held = s.video;
        m_holdLink = QObject::connect(m_held.get(), &TvVideo::changed, p.object(), [this] { holdStill(); });
    }
    if (stopsLive)
        stopLive(true);
    else if (resume)
        v->pause();
    p.redraw();

    if (AdultLock *lock = p.services().lock)
        co_await lock->gatePassed();
    if (!page || !p.mounted())
        co_return;
    bool entered = true;
    if (p.asksPin()) {
        const QString text = tr2(u"Enter the PIN for adult content."_s, u"Yetişkin içerik için PIN'i girin."_s);
        const auto &ask = p.services().askPin;
        // With no way to ask, the answer counts as refused and the page closes.
        entered = ask ? co_await ask(p.view, text) : false;
    }
    if (!page || !p.mounted())
        co_return;
    letGo();
    if (!entered) {
        if (p.closeAbove)
            p.closeAbove();
        // Set before exit, so canMinimize refuses and the locked video does not go on in the small
        // window.
        s.skipMini = true;
        p.exit();
        co_return;
    }
    s.askingPin = false;
    p.redraw();
    // A live stream paused before the app was hidden has stopsLive false, but onAppHidden set
    // s.reopenLive, so it is opened again as well.
    if (isLive && (stopsLive || s.reopenLive) && s.channel && !s.noAccount) {
        s.reopenLive = false;
        p.livePart().openChannel(s.channel, false);
    } else if (resume && s.video) {
        s.userPaused = false;
        s.video->play();
    }
    if (p.vod().cardShown())
        p.vod().runCountdown();
    if (p.onTop())
        p.refocus();
    p.overlay().showOverlay();
}

bool TvPlayerInterrupt::canMinimize() const {
    const SettingsStore *st = p.settings();
    const TvPlayerMini &mini = p.services().mini;
    TvVideo *v = s.video.get();
    // A paused video is not handed over: it must be playing or buffering. A missing settings store
    // counts as the small window being allowed.
    return mini.show && (!st || st->tvMiniPlayer()) && !s.skipMini && !p.failed() && !s.noAccount && !s.hidden &&
           !s.slept && !s.reopenLive && !s.nextFileLoading && v && (v->playing() || v->buffering());
}

TvProgressSaver TvPlayerInterrupt::miniSaver() const {
    return tvProgressSaver(s.episode, p.filePage(), s.item, p.live(), s.resumeKey, p.user(), p.vod().fileResume());
}

std::function<TvPlayerScreen(std::shared_ptr<TvVideo>)> TvPlayerInterrupt::miniResume() const {
    // The source playing now, not the one the page was opened with: after zaps, picks and next
    // items, and with the list zapped through now (a side-list pick may have replaced it).
    TvPlayerScreen now;
    const TvPlayerScreen &opened = p.screen();
    now.channel = s.channel;
    now.channels = s.channels;
    now.item = s.item;
    now.episode = s.episode;
    now.playlist = s.playlist;
    now.queue = s.queue;
    if (p.filePage()) {
        now.fileUrl = s.fileUrl;
        now.fileTitle = s.fileTitle;
        now.resumeKey = s.resumeKey;
        now.fileQueue = s.fileQueue;
    }
    now.subtitleLoader = opened.subtitleLoader;
    now.folder = opened.folder;
    now.adultTest = opened.adultTest;
    // The screen is captured by value, so the callback works after this page is gone.
    return [now](std::shared_ptr<TvVideo> video) { return tvAdopting(now, std::move(video)); };
}

void TvPlayerInterrupt::decideOnPop() {
    if (m_decided)
        return;
    m_decided = true;
    // superseded() compares this count with the current one to tell whether another page was made
    // since the pop.
    m_pagesAtPop = s_pagesMade;
    s.toMini = canMinimize();
    if (s.toMini)
        s.miniTitle = p.title();
}

bool TvPlayerInterrupt::handOver(std::shared_ptr<TvVideo> video) {
    const TvPlayerMini &mini = p.services().mini;
    if (!mini.show || !video)
        return false;
    TvMiniHandOver h;
    h.video = std::move(video);
    h.title = s.miniTitle;
    h.saver = miniSaver();
    h.page = miniResume();
    // The duty to resume downloads moves to the small window; clearing the flag marks that the
    // page no longer has it.
    if (s.heldDownloads) {
        // The hold ends when the small window lets the video go.
        s.heldDownloads = false;
        h.onRelease = p.services().downloads.resumeAfterPlayback;
    }
    mini.show(std::move(h));
    return true;
}

}  // namespace vexo
