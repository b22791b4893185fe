/*
 * Runs one player page from its push to its close and holds the page state `s`. tvPushPlayer()
 * makes the page, create() sets up the video, the links and the timers, firstFrame() opens the
 * first stream and dispose() takes it all down. Streams open through openStream(); from then on
 * the video's change signal (onVideo) and a one-second tick feed the same progress counters, which
 * decide about stalls, reconnects and the spinner. Coroutines hold a QPointer to the page and test
 * it after each wait, because the page can be deleted meanwhile.
 */
#include "tv/player/tv_player_controller.h"

#include "analytics/analytics.h"
#include "core/redact.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/download_service.h"
#include "features/media/tv_media_resume.h"
#include "features/recording/tv_player_recorder.h"
#include "features/recording/tv_recorder.h"
#include "features/subtitles/subtitle_services.h"
#include "features/tv_downloads_adapter.h"
#include "l10n/ui_language.h"
#include "platform/accessible_navigation.h"
#include "platform/lifecycle.h"
#include "platform/platform_tag.h"
#include "platform/screen_wake_lock.h"
#include "player/picture_shape_texts.h"
#include "player/sleep_timer.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "tv/player/tv_player_interrupt.h"
#include "tv/player/tv_player_keys.h"
#include "tv/player/tv_player_live.h"
#include "tv/player/tv_player_open.h"
#include "tv/player/tv_player_overlay.h"
#include "tv/player/tv_player_panels.h"
#include "tv/player/tv_player_subtitles.h"
#include "tv/player/tv_player_vod.h"
#include "tv/player/tv_record_ui.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/toolkit/tv_adult_pin.h"
#include "tv/toolkit/tv_confirm.h"
#include "tv/toolkit/tv_watched.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

const QUrl kPage(u"qrc:/qt/qml/Vexo/tv/player/TvPlayerScreen.qml"_s);


// The limits in tick() are counted in ticks, so another period changes them all: eight still ticks
// are about eight seconds only at this value.
constexpr qint64 kTickMs = 1000;
constexpr qint64 kSaveMs = 5000;
// A wait shorter than this shows no spinner, so a quick open does not make it flash.
constexpr qint64 kSpinnerDelayMs = 400;
constexpr qint64 kPauseDelayMs = 300;

QVariantMap button(const QString &id, const QString &label, const QString &icon) {
    return {{u"id"_s, id}, {u"label"_s, label}, {u"icon"_s, icon}};
}

}  // namespace

// Made at first use and never deleted here, so a controller can keep the bare pointer for its
// whole life.
TvNoCaptureRecorder *TvNoCaptureRecorder::instance() {
    static TvNoCaptureRecorder *recorder = new TvNoCaptureRecorder();
    return recorder;
}

// Makes the timer the first time its id is used. Slots never used stay empty, which is why
// cancelAll() and active() test each one before touching it.
ClockTimer &TvPlayerTimers::operator[](Id id) {
    std::unique_ptr<ClockTimer> &t = timers[size_t(id)];
    if (!t)
        t = Clock::timer();
    return *t;
}

void TvPlayerTimers::cancelAll() {
    for (auto &t : timers)
        if (t)
            t->stop();
}

int TvPlayerTimers::active() const {
    int n = 0;
    for (const auto &t : timers)
        n += t && t->isActive();
    return n;
}

// The settings, user, source and account entries look up the app state at each call, so a store
// loaded or an account changed later is seen by a page already open. The recorder, the lock, the
// platform tag and the lifecycle are fixed when this runs.
TvPlayerServices TvPlayerServices::standard() {
    TvPlayerServices s;
    s.settings = []() -> SettingsStore * {
        AppState *app = AppState::instance();
        return app->hasSettings() ? &app->settings() : nullptr;
    };
    s.user = [] { return AppState::instance()->user(); };
    s.source = [] { return AppState::instance()->source(); };
    s.account = [] { return AppState::instance()->account(); };
    s.recorder = TvRecorder::instance();
    s.recording = tvPlayerRecording();
    s.confirm = [](QQuickItem *context, TvConfirmAsk ask) -> QCoro::Task<bool> {
        // A yes/no question: the no-button first, so an OK at once keeps things as they are.
        TvConfirm confirm{ask.text, ask.cancel, ask.confirm, ask.title, ask.confirmIcon};
        co_return co_await showTvConfirm(context, std::move(confirm));
    };
    s.downloads.available = [] { return tvDownloads() != nullptr && tvDownloads()->service() != nullptr; };
    s.downloads.hasActive = [] { return tvDownloads() && tvDownloads()->service()->hasActive(); };
    s.downloads.pauseForPlayback = [] {
        if (tvDownloads())
            tvDownloads()->service()->pauseForPlayback();
    };
    s.downloads.resumeAfterPlayback = [] {
        if (tvDownloads())
            tvDownloads()->service()->resumeAfterPlayback();
    };
    s.wakeLock = [](bool on) { ScreenWakeLock::instance()->setOn(on); };
    s.closeSmallWindow = [] { TvMiniPlayer::instance()->close(); };
    s.accessibleNavigation = [] { return AccessibleNavigation::instance()->on(); };
    s.platformTag = vexo::platformTag();
    // No lifecycle on desktop, so create() links no hidden or shown handler there.
    s.lifecycle = s.platformTag == u"desktop"_s ? nullptr : AppLifecycle::instance();
    s.makeVideo = []() -> std::shared_ptr<TvVideo> {
        // A factory that is set takes the place of the standard engine, and release() passes its
        // video's ownership to the shared pointer. The result may be null: the style is then
        // skipped, and create() makes a video of its own.
        std::shared_ptr<TvVideo> video = tvVideoFactory ? std::shared_ptr<TvVideo>(tvVideoFactory().release())
                                                        : std::make_shared<MediaKitVideo>();
        // The small window and multiview tiles draw subtitles in the stored style too.
        if (AppState *app = AppState::instance(); video && app && app->hasSettings())
            video->setSubtitleStyle(app->settings().subtitleStyle());
        return video;
    };
    s.tracker = [](int kind) { return std::make_unique<PlaybackTracker>(MediaKind(kind)); };
    s.guard = []() -> const ContentGuard * { return AdultLock::instance(); };
    s.shownChannels = [](const std::vector<ChannelPtr> &list, const ChannelPtr &current) {
        return AdultLock::instance()->shownChannels(list, current);
    };
    s.localCopy = [](ItemPtr item, std::optional<Episode> episode) { return tvLocalCopy(item, episode); };
    s.fileResume = [] { return TvMediaResume::homeMediaResume(); };
    s.langPrefs = []() -> std::optional<LangPrefs> { return AppState::instance()->langPrefs(); };
    s.lock = AdultLock::instance();
    s.mini = tvStandardMini();
    s.closeSmallWindow = [] { TvMiniPlayer::instance()->close(); };
    s.askPin = [](QQuickItem *context, QString message) { return tvAskAdultPin(context, std::move(message)); };
    s.subtitleServices = [] { return SubtitleServices::instance(); };
    s.liveChannels = []() -> std::pair<ItemList, std::shared_ptr<const void>> {
        CatalogPtr catalog = AppState::instance()->catalog();
        if (!catalog)
            return {};
        // The catalog goes along as the second value so that it stays alive for as long as the
        // caller holds the pair.
        return {catalog->sectionItems(Section::live), catalog};
    };
    return s;
}

TvPlayerController::TvPlayerController(TvPlayerScreen screen, TvPlayerServices services, QObject *parent)
    : QObject(parent), m_screen(std::move(screen)), m_services(std::move(services)) {
    // A page given no recorder gets one that captures nothing, so create(), tick() and
    // openStream() can use the pointer without a null check.
    if (!m_services.recorder)
        m_services.recorder = TvNoCaptureRecorder::instance();
    m_overlay = std::make_unique<TvPlayerOverlay>(*this);
    m_keys = std::make_unique<TvPlayerKeys>(*this);
    m_live = std::make_unique<TvPlayerLive>(*this);
    m_vod = std::make_unique<TvPlayerVod>(*this);
    m_interrupt = std::make_unique<TvPlayerInterrupt>(*this);
    m_subtitles = std::make_unique<TvPlayerSubtitles>(*this);
    // The subtitle services are looked up when the panel opens, not here; without them the panel
    // is handed null.
    m_subtitles->onlinePanel = [this](QQuickItem *context, TvPlayerSubtitles::QuerySource query) {
        return showTvOnlineSubtitles(context, std::move(query),
                                     m_services.subtitleServices ? m_services.subtitleServices() : nullptr);
    };
}

// Also covers a controller deleted after a failed push: dispose() returns early when create()
// never ran, and a second call does nothing.
TvPlayerController::~TvPlayerController() { dispose(); }

SettingsStore *TvPlayerController::settings() const {
    return m_services.settings ? m_services.settings() : nullptr;
}

UserStore *TvPlayerController::user() const { return m_services.user ? m_services.user() : nullptr; }

bool TvPlayerController::recordHistory() const {
    SettingsStore *st = settings();
    return st && st->recordHistory();
}

// Whether what is on now needs the PIN. A file page asks only its own adultTest, about the queue's
// current file or null without a queue; other pages ask the content guard about the channel or the
// title. With no test, no guard or nothing loaded the answer is no.
bool TvPlayerController::asksPin() const {
    if (filePage()) {
        if (!m_screen.adultTest)
            return false;
        return m_screen.adultTest(s.fileQueue ? s.fileQueue->current() : nullptr);
    }
    const ContentGuard *lock = m_services.guard ? m_services.guard() : nullptr;
    if (!lock)
        return false;
    if (live())
        return s.channel && lock->guards(*s.channel);
    return s.item && lock->guards(*s.item);
}

// Runs once, and opens no stream: that waits for firstFrame(). An adopted video keeps its volume,
// gets no tracker here, and skips pageMade() and the closing of the small window, since it is
// taken over rather than started.
void TvPlayerController::create() {
    if (m_created)
        return;
    m_created = true;
    const TvPlayerScreen &in = m_screen;
    s.channel = in.channel;
    s.item = in.item;
    s.episode = in.episode;
    s.channels = in.channels;
    s.playlist = in.playlist;
    s.queue = in.queue;
    s.fileUrl = in.fileUrl;
    s.fileTitle = in.fileTitle;
    s.resumeKey = in.resumeKey;
    s.fileQueue = in.fileQueue;

    const bool adopted = bool(in.adoptedVideo);
    s.video = adopted ? in.adoptedVideo : (m_services.makeVideo ? m_services.makeVideo() : nullptr);
    // Covers both a missing makeVideo and one that returned null, so s.video is set for everything
    // below.
    if (!s.video)
        s.video = std::make_shared<MediaKitVideo>();
    // Kept apart from m_links because swapVideo() has to replace this one link while the others
    // stay.
    m_videoLink = connect(s.video.get(), &TvVideo::changed, this, &TvPlayerController::onVideo);
    Q_EMIT outputChanged();
    if (!adopted && m_services.tracker)
        s.playback = m_services.tracker(int(in.live() ? MediaKind::live : in.file() ? MediaKind::local : MediaKind::vod));

    // The store keeps a percentage and the video takes a fraction: 80 becomes 0.8.
    if (!adopted)
        if (SettingsStore *st = settings())
            s.video->setVolume(st->playerVolume() / 100.0);
    if (SettingsStore *st = settings()) {
        s.video->setSubtitleStyle(st->subtitleStyle());
        // A style stored meanwhile shows on the running video at once.
        m_links << connect(st, &SettingsStore::changed, this, [this, st] {
            // Goes through s.video at the time of the change, so a video swapped in later gets the
            // style instead of the one that was there at create().
            if (s.video)
                s.video->setSubtitleStyle(st->subtitleStyle());
        });
    }
    if (m_services.wakeLock)
        m_services.wakeLock(true);
    if (!adopted) {
        TvPlayerInterrupt::pageMade();
        if (m_services.closeSmallWindow)
            m_services.closeSmallWindow();
    }
    m_overlay->initial();

    startSaver();
    m_links << connect(SleepTimer::instance(), &SleepTimer::fired, this, [this] { m_interrupt->onSleep(); });
    startTicker();
    if (m_services.lifecycle && m_services.platformTag != u"desktop"_s) {
        m_links << connect(m_services.lifecycle, &AppLifecycle::hidden, this, [this] { m_interrupt->onAppHidden(); });
        m_links << connect(m_services.lifecycle, &AppLifecycle::shown, this, [this] { m_interrupt->onAppShown(); });
    }
    m_links << connect(m_services.recorder, &TvPlayerRecorder::changed, this, [this] { m_live->onRecorder(); });
    if (m_services.lock)
        m_links << connect(m_services.lock, &AdultLock::changed, this, [this] { m_interrupt->onAdultLock(); });
    // The guide key and the options panel's rows open their panels through these.
    m_links << connect(this, &TvPlayerController::guideRequested, this, &TvPlayerController::openGuide);
    m_links << connect(this, &TvPlayerController::infoRequested, this, &TvPlayerController::openInfo);
}

// Opens the first stream, once; later calls are ignored. Live goes through openChannel() in both
// cases, its flags telling whether the video was adopted. On demand, an adopted video is taken
// over by adoptVod() and only the page's own video is opened at the start position.
void TvPlayerController::firstFrame() {
    if (!mounted() || m_firstOpened)
        return;
    m_firstOpened = true;
    const bool adopted = bool(m_screen.adoptedVideo);
    if (live())
        m_live->openChannel(s.channel, !adopted, adopted);
    else if (adopted)
        m_vod->adoptVod();
    else
        m_vod->openVod(m_screen.startMs);
}

void TvPlayerController::startTicker() {
    s.timers[TvPlayerTimers::tick].start(kTickMs, [this] {
        if (!mounted())
            return;
        // The next run is armed before tick() is called. If the tick leads to a close, dispose()
        // still finds the timer and cancels it; armed afterwards, it would be started on a page
        // already taken down.
        startTicker();
        tick();
    });
}

// Armed in the same way as the ticker. play() and dispose() ask for a save of their own, so a
// change of title or a close does not wait for the next five-second turn.
void TvPlayerController::startSaver() {
    s.timers[TvPlayerTimers::save].start(kSaveMs, [this] {
        if (!mounted())
            return;
        startSaver();
        m_vod->saveProgress();
    });
}

// Opens `url` on the current video. False means that no live relay address could be had, or that
// the page was deleted while waiting for one; a failed engine open still gives true and is left
// for tick() to notice. Each call raises openGen, so one overtaken by a newer call leaves the
// `opening` flag and the spinner to that call.
QCoro::Task<bool> TvPlayerController::openStream(QString url, bool isLive, std::optional<qint64> startMs) {
    QPointer<TvPlayerController> self(this);
    const int gen = ++s.openGen;
    s.opening = true;
    resetTracking(startMs.value_or(0));
    updateSpinner();
    // Held for the whole coroutine, since swapVideo() or dispose() may take s.video away while
    // this waits.
    std::shared_ptr<TvVideo> video = s.video;
    if (isLive) {
        TvPlayerRecorder *rec = m_services.recorder;
        // Both are asked before liveUrl(), because a stream that cannot be relayed may end the
        // capture. True here and false afterwards is what brings up a note below.
        const bool wasRecording = rec->recordingVideo() == video.get();
        const bool wasBuffering = rec->isBuffering(video.get());
        bool relayed = true;
        try {
            // The engine opens the address returned here, not the one passed in. The live part
            // says whether a relay is wanted.
            url = co_await rec->liveUrl(video.get(), url, m_live->relayLive());
        } catch (const std::exception &e) {
            relayed = false;
            qWarning().noquote() << "[Vexo][tvplayer] relay address failed:" << redactUrls(QString::fromUtf8(e.what()));
        } catch (...) {
            relayed = false;
        }
        // The page may have been deleted during the wait, so this comes before `s` or any other
        // member is touched.
        if (!self)
            co_return false;
        if (!relayed) {
            // Only the newest open may clear the flag. An older one failing late would otherwise
            // make a stream that is still opening look open, and tick() would start judging it.
            if (s.openGen == gen) {
                s.opening = false;
                if (mounted())
                    updateSpinner();
            }
            co_return false;
        }
        if (mounted()) {
            // One note at most: when a recording and the buffer both ended, only the recording is
            // spoken of.
            if (wasRecording && rec->recordingVideo() != video.get())
                m_live->noteRecord(tr2(u"This stream can't be recorded, so the recording stopped."_s,
                                       u"Bu yayın kaydedilemiyor, bu yüzden kayıt durdu."_s));
            else if (wasBuffering && !rec->isBuffering(video.get()))
                m_live->noteRecord(tr2(u"This stream can't be recorded, so rolling recording turned off."_s,
                                       u"Bu yayın kaydedilemiyor, bu yüzden takipli kayıt kapandı."_s));
        }
    }
    try {
        co_await video->open(url, isLive, startMs);
    } catch (const std::exception &e) {
        // A failed open shows up as a stall through the tick.
        qWarning().noquote() << "[Vexo][tvplayer] open failed:" << redactUrls(QString::fromUtf8(e.what()));
    } catch (...) {
        qWarning().noquote() << "[Vexo][tvplayer] open failed";
    }
    // With the page gone or a newer open under way, the flags are no longer this call's to change.
    // The answer stays true because the address itself was had.
    if (!self || s.openGen != gen)
        co_return true;
    s.opening = false;
    if (!mounted())
        co_return true;
    updateSpinner();
    // The app was hidden or the PIN asked while the open was running, so the new stream must not
    // play on. Live is stopped and marked to be reopened; on demand it is paused in place, and
    // userPaused keeps tick() from counting the standstill as a stall.
    if (s.hidden || s.askingPin) {
        if (isLive) {
            s.reopenLive = true;
            video->stop();
        } else {
            s.userPaused = true;
            video->pause();
        }
    }
    redraw();
    co_return true;
}

// Starts the counters afresh for a new source. lastPos and furthest begin at the start position: a
// film resumed at 600000 ms counts as started only past 600300, and a retry before that returns to
// 600000 instead of the beginning.
void TvPlayerController::resetTracking(qint64 startMs) {
    if (s.playback)
        s.playback->sourceChanged();
    s.lastPos = s.furthest = startMs;
    s.started = false;
    s.stillTicks = s.stallTicks = 0;
    s.vodStalled = s.endedEarly = s.completedSeen = s.userPaused = false;
}

// Turns the video's position into progress. With lastPos at 10000, a position of 10200 changes
// nothing, while 10400 moves lastPos, marks the stream as started and zeroes stillTicks. A drop of
// more than 2000 ms, as after a seek back, only moves lastPos, so that progress counts from the
// new place; furthest never goes down here.
void TvPlayerController::track() {
    // While a stream opens, the position can still be the previous one's and would mark the new
    // stream as started.
    if (s.opening || !s.video)
        return;
    const qint64 pos = s.video->position();
    if (s.playback)
        s.playback->position(pos);
    if (pos > s.lastPos + 300) {
        s.lastPos = pos;
        s.started = true;
        s.stillTicks = 0;
        s.furthest = std::max(s.furthest, pos);
    } else if (pos < s.lastPos - 2000) {
        s.lastPos = pos;
    }
}

// Runs at each change the video signals. track() comes first so that the checks after it, down to
// the spinner, see the counters of this moment.
void TvPlayerController::onVideo() {
    if (!mounted())
        return;
    TvVideo *v = s.video.get();
    track();
    if (live())
        m_live->onVideoMoved();
    // completed() can stay true over many signals. completedSeen lets the end be handled once for
    // each source, until resetTracking() clears it.
    if (onDemand() && v->completed() && !s.completedSeen && !s.opening) {
        s.completedSeen = true;
        m_vod->onCompleted();
    }
    m_vod->checkUpNext();
    m_vod->autoTracks();
    // For the recorder, buffering and opening count as not playing, even when the video itself
    // says it plays.
    if (live())
        m_services.recorder->replayPlaying(v, v->playing() && !v->buffering() && !s.opening);
    const bool playing = v->playing();
    // Only a change between playing and not playing is acted on; the many position signals in
    // between pass by.
    if (playing != s.wasPlaying) {
        s.wasPlaying = playing;
        if (playing) {
            s.userPaused = false;
            // Playback after a sleep stop takes the wake lock again and, through `slept`, removes
            // the sleep note from the status chip.
            if (s.slept) {
                s.slept = false;
                if (m_services.wakeLock)
                    m_services.wakeLock(true);
            }
            s.timers[TvPlayerTimers::pauseDelay].stop();
            if (s.overlay)
                m_overlay->armHide();
        } else if (paused()) {
            // A pause by the user or during a scan pins the overlay at once. Any other is looked
            // at again after 300 ms, so a short gap or the end of a title does not bring the
            // overlay up.
            if (s.userPaused || s.scanning) {
                m_overlay->pinOverlay();
            } else {
                s.timers[TvPlayerTimers::pauseDelay].start(kPauseDelayMs, [this] {
                    if (mounted() && paused() && !s.video->completed() && !s.scanning) {
                        m_overlay->pinOverlay();
                        redraw();
                    }
                });
            }
        }
    }
    updateSpinner();
    redraw();
}

// Settled means there is nothing to wait for: a failure or the next title is shown, or the stream
// is open, not buffering, and has moved, plays or reports an error. Then the spinner goes at once,
// while it comes only after the delay. A timer already running is left alone; restarting it at
// each signal could put the spinner off forever.
void TvPlayerController::updateSpinner() {
    TvVideo *v = s.video.get();
    const bool settled = failed() || s.upNextShown ||
                         (!s.opening && !s.reconnecting && v && !v->buffering() &&
                          (s.started || v->playing() || v->lastError().has_value()));
    ClockTimer &timer = s.timers[TvPlayerTimers::spinner];
    if (settled) {
        timer.stop();
        if (s.spinner) {
            s.spinner = false;
            redraw();
        }
    } else if (!s.spinner && !timer.isActive()) {
        timer.start(kSpinnerDelayMs, [this] {
            if (!mounted())
                return;
            s.spinner = true;
            redraw();
        });
    }
}

// The watchdog, about once a second. It raises stillTicks and track() zeroes it on progress, so
// the counter tells how long the picture has stood still. Nothing is judged while the app is
// hidden or the PIN is asked.
void TvPlayerController::tick() {
    if (!mounted() || s.hidden)
        return;
    if (s.askingPin) {
        m_interrupt->holdStill();  // the video is held still while the PIN is asked
        return;
    }
    TvVideo *v = s.video.get();
    TvPlayerRecorder *rec = m_services.recorder;
    if (live()) {
        // shiftDropped() can stay true over many ticks; the flag keeps the note from coming back
        // at each of them.
        if (rec->shiftDropped(v) && !s.shiftDropNoted) {
            s.shiftDropNoted = true;
            m_live->noteRecord(tr2(u"The pause has gone on a long time: the oldest part went to make room."_s,
                                   u"Duraklatma çok uzun sürdü: yer açmak için en eski kısım silindi."_s));
        }
        if (std::optional<TvSpaceNoteInfo> note = rec->takeSpaceNote(v))
            m_live->onSpaceNote(*note);
        // A paused video may signal nothing while the capture goes on growing, so the visible
        // overlay is redrawn from here. Under an open panel this is skipped.
        if (s.overlay && !s.panelOpen && rec->isCapturing(v)) {
            rec->replayPlaying(v, v->playing() && !v->buffering() && !s.opening);
            redraw();
        }
    }
    // The increment comes after track(), so a moving stream reads 1 below, not 0, and the limit of
    // 8 is reached seven ticks after movement was last seen.
    track();
    ++s.stillTicks;
    updateSpinner();
    if (s.noAccount || s.opening)
        return;
    const std::optional<QString> error = v->lastError();
    const bool hasError = error.has_value();
    if (hasError && s.stallTicks == 0)
        qDebug().noquote() << "[Vexo][tvplayer] engine error:" << redactUrls(*error);
    if (live()) {
        // Each of these already explains a still picture, so none of them may start another
        // reconnect.
        if (s.reconnecting || s.liveFailed || s.slept || s.livePaused)
            return;
        // One tick without an error starts the count again, so only errors in a row add up.
        s.stallTicks = hasError ? s.stallTicks + 1 : 0;
        const bool buffering = v->buffering();
        // Three things reopen a live stream: its end, an error lasting three ticks with no
        // movement for as long, or a started stream standing still for 8 ticks, 10 when it is
        // buffering. An error on a picture that still moves is ignored, since stillTicks stays at
        // 1.
        const bool stuck = s.started && (v->playing() || buffering) && s.stillTicks >= (buffering ? 10 : 8);
        if (v->completed() || (s.stallTicks > 2 && s.stillTicks > 2) || stuck)
            m_live->reconnectLive(false);
        return;
    }
    if (s.vodStalled || s.endedEarly || v->completed())
        return;
    // On demand an error counts only while nothing plays and the user has not paused: at once if
    // the stream never started, otherwise after more than four still ticks. Three counted ticks in
    // a row make it a failure, so a file that never starts fails on the third tick of its error.
    // Unlike live, nothing is reopened by itself; the card waits for retry().
    if (!hasError || v->playing() || s.userPaused)
        s.stallTicks = 0;
    else if (!s.started || s.stillTicks > 4)
        ++s.stallTicks;
    else
        s.stallTicks = 0;
    if (s.stallTicks > 2) {
        s.vodStalled = true;
        onFailed();
    }
}

// Live and on-demand pages keep separate flags, and each looks only at its own. A missing account
// is a failure on both.
bool TvPlayerController::failed() const {
    if (s.noAccount)
        return true;
    return live() ? s.liveFailed : (s.vodStalled || s.endedEarly);
}

// Shows the failure card. The flag behind failed() must be set before the call, because the
// spinner and the focus step below both ask for it. Stopping the hide timer keeps the overlay up,
// and the countdown to a next title is called off.
void TvPlayerController::onFailed() {
    if (!mounted())
        return;
    s.timers[TvPlayerTimers::overlayHide].stop();
    m_vod->cancelNextUp();
    s.overlay = true;
    s.bandShown = false;
    updateSpinner();
    redraw();
    QPointer<TvPlayerController> self(this);
    // Focus waits for the next turn of the event loop, when the redraw has been signalled to the
    // page, and is dropped if a retry has cleared the failure by then.
    QTimer::singleShot(0, this, [this] {
        if (mounted() && failed())
            Q_EMIT focusCard();
    });
}

void TvPlayerController::setNoAccount() {
    s.noAccount = true;
    onFailed();
}

void TvPlayerController::retry() {
    if (!mounted())
        return;
    // On demand goes on from the furthest point reached, not from the last position, which may lie
    // behind it after a seek back. Live has no such point and simply reconnects.
    if (onDemand())
        m_vod->openVod(s.furthest >= 1 ? s.furthest : 0, false);
    else
        m_live->reconnectLive(true);
    Q_EMIT focusPlayer();
}

// Pauses running downloads when the account allows a single connection, which the stream itself
// needs; with a limit of 2 or more nothing is held. heldDownloads records that this page did it,
// so a second call changes nothing and releaseHold() resumes only what was held here.
void TvPlayerController::holdDownloadsForStream() {
    const TvPlayerDownloads &d = m_services.downloads;
    if (!d.available || !d.available() || s.heldDownloads)
        return;
    const std::optional<AccountInfo> account = m_services.account ? m_services.account() : std::nullopt;
    // A count the account does not give (or gives as zero) is taken as two: nothing is held.
    int max = 2;
    if (account && account->maxConnections && *account->maxConnections > 0)
        max = *account->maxConnections;
    if (max <= 1 && d.hasActive && d.hasActive()) {
        s.heldDownloads = true;
        if (d.pauseForPlayback)
            d.pauseForPlayback();
    }
}

void TvPlayerController::releaseHold() {
    if (!s.heldDownloads)
        return;
    s.heldDownloads = false;
    if (m_services.downloads.resumeAfterPlayback)
        m_services.downloads.resumeAfterPlayback();
}

// Switches to what was picked in a panel. A channel goes to openChannel(), while an on-demand pick
// is ignored on a live page. Picking what already plays does nothing, but after a failure the same
// pick opens it again.
void TvPlayerController::play(const TvPlayerPick &pick) {
    if (!mounted() || !pick.item)
        return;
    if (auto channel = std::dynamic_pointer_cast<const Channel>(pick.item)) {
        // The new list is taken even when the channel picked is the one already playing.
        if (!pick.channels.empty())
            s.channels = pick.channels;
        if (s.channel && s.channel->key == channel->key && !failed() && m_live->liveRunning())
            return;
        m_live->openChannel(channel);
        return;
    }
    if (live())
        return;
    const bool sameItem = s.item && s.item->key == pick.item->key;
    // Two missing episodes count as the same; one missing against one present does not. Otherwise
    // the ids decide, not the titles.
    const bool sameEpisode = (!s.episode && !pick.episode) || (s.episode && pick.episode && s.episode->id == pick.episode->id);
    if (sameItem && sameEpisode && !failed())
        return;
    // Must come before s.item and s.episode change, or the old position would be saved under the
    // new title.
    m_vod->saveProgress();
    m_vod->cancelNextUp();
    s.item = pick.item;
    s.episode = pick.episode;
    s.playlist = pick.episodes;
    s.queue = pick.queue;
    redraw();
    m_vod->openVod(pick.startMs);
}

// Shows a panel over the player and passes on its answer. panelOpen stays set for the whole wait,
// which makes onTop() false and keeps openTracks() from opening a second panel. Afterwards focus
// and the overlay come back, unless the page has closed; if it was deleted, only the answer is
// returned.
QCoro::Task<std::optional<QVariant>> TvPlayerController::overPlayer(
    std::function<QCoro::Task<std::optional<QVariant>>()> show) {
    QPointer<TvPlayerController> self(this);
    setPanelOpen(true);
    s.timers[TvPlayerTimers::overlayHide].stop();
    std::optional<QVariant> result = co_await show();
    if (!self)
        co_return result;
    s.panelOpen = false;
    // Videos a quality switch replaced while the panel showed them.
    for (const std::shared_ptr<TvVideo> &v : std::exchange(s.retired, {}))
        v->dispose();
    if (mounted()) {
        refocus();
        m_overlay->showOverlay();
    }
    co_return result;
}

void TvPlayerController::setPanelOpen(bool open) {
    s.panelOpen = open;
    if (mounted())
        redraw();
}

// A failure or the next-title card has buttons of its own, so focus goes to the card instead of
// the player.
void TvPlayerController::refocus() {
    if (!failed() && !s.upNextShown)
        Q_EMIT focusPlayer();
    else
        Q_EMIT focusCard();
}

bool TvPlayerController::onTop() const { return !s.panelOpen && (!routeIsCurrent || routeIsCurrent()); }

void TvPlayerController::exit() {
    if (mounted() && popPage)
        popPage();
}

// True only when the page closes. Otherwise the press is used up by handleBack(), which acts on
// the overlay first.
bool TvPlayerController::back() {
    if (!mounted())
        return false;
    if (mayPop()) {
        if (popPage)
            popPage();
        return true;
    }
    handleBack();
    return false;
}

bool TvPlayerController::mayPop() const { return m_overlay->mayPop(); }
void TvPlayerController::handleBack() { m_overlay->handleBack(); }

bool TvPlayerController::key(int key, int phase, quint32 nativeScanCode) {
    if (!mounted())
        return false;
    return m_keys->onKey(key, TvPlayerKeys::Phase(phase), nativeScanCode);
}

// Lets the channel be changed while the failure card has the focus. False leaves the key to the
// card.
bool TvPlayerController::cardKey(int key, int phase) {
    return mounted() && m_live->zapFromErrorCard(key, TvPlayerKeys::Phase(phase), true);
}

// The ids are those that errorButtons() hands out; a button added there does nothing until it has
// a branch here.
void TvPlayerController::cardAction(const QString &id) {
    if (id == u"retry"_s)
        retry();
    else if (id == u"source"_s)
        openTracks(true);
    else if (id == u"channels"_s)
        openSideList();
    else if (id == u"leave"_s)
        exit();
}

// The coroutine is not awaited and runs on by itself, so showTracks() has to guard against the
// page going away.
void TvPlayerController::openTracks(bool focusSources) {
    if (s.panelOpen || !mounted())
        return;
    Q_EMIT tracksRequested(focusSources);
    showTracks(focusSources);
}

// Gathers what the options panel shows and changes. Values that move while it is open are read
// through functions holding a QPointer, so a swapped video is followed and a deleted page gives a
// neutral value. Labels and switches such as showGuide are a snapshot taken at this call.
TvOptionsInputs TvPlayerController::tracksInputs(bool focusSources) {
    TvOptionsInputs in;
    QPointer<TvPlayerController> self(this);
    in.video = [self] { return self ? self->s.video.get() : nullptr; };
    in.audioDelay = [self] { return self ? self->s.audioDelay : 0.0; };
    in.storeAudioDelay = [self](double v) {
        if (self)
            self->s.audioDelay = v;
    };
    in.subDelay = [self] { return self ? self->s.subDelay : 0.0; };
    in.storeSubDelay = [self](double v) {
        if (self)
            self->s.subDelay = v;
    };
    // Live pages leave both speed functions empty.
    if (onDemand()) {
        in.speed = [self]() -> std::optional<double> {
            return self ? std::optional<double>(self->s.speed) : std::nullopt;
        };
        in.storeSpeed = [self](double v) {
            if (self)
                self->s.speed = v;
        };
    }
    if (live() && s.channel)
        for (const LiveVariant &v : s.channel->variants)
            in.sources << v.label;
    // The index counts in the channel's variants, the order in which in.sources was filled above,
    // and onSource hands it back the same way, so these three must stay in step. -1 stands for no
    // variant or one that is not in the list.
    in.currentSource = [self]() -> int {
        if (!self || !self->s.channel || !self->s.variant)
            return -1;
        const std::vector<LiveVariant> &vs = self->s.channel->variants;
        for (size_t i = 0; i < vs.size(); ++i)
            if (vs[i].streamId == self->s.variant->streamId)
                return int(i);
        return -1;
    };
    in.onSource = [self](int index) {
        if (self && self->mounted())
            self->m_live->applySource(index);
    };
    in.busySource = [self] { return self ? self->s.busySource : std::nullopt; };
    in.focusSources = focusSources;
    if (live() && s.channel && m_live->canCapture() && m_services.recorder) {
        in.recordLabel = m_live->recordLabel();
        in.bufferLabel = m_live->bufferLabel();
    }
    if (onDemand() && m_vod->hasList()) {
        in.prevLabel = m_vod->prevLabel();
        in.nextLabel = m_vod->nextLabel();
    }
    in.nextEnabled = onDemand() && m_vod->nextEnabled();
    in.endOfTitle = onDemand();
    in.showGuide = live() && m_live->hasGuide();
    in.showMultiview = live() && s.channel && m_live->canMultiview();
    in.showOnline = onDemand();
    in.showNetSub = m_subtitles->canPickNetworkSubtitle();
    in.settings = m_services.settings;
    in.platformTag = m_services.platformTag;
    return in;
}

// Shows the options panel and then carries out the action id it answers with. The actions run
// after overPlayer() has ended and cleared panelOpen, so one that opens another panel does not run
// into the check for an open one.
QCoro::Task<> TvPlayerController::showTracks(bool focusSources) {
    QPointer<TvPlayerController> self(this);
    // Owned by the page, so it goes along if the page is deleted during the wait; otherwise it is
    // deleted below once closed. `guard` tells the two cases apart.
    auto *panel = new TvPlayerOptions(tracksInputs(focusSources), this);
    QPointer<TvPlayerOptions> guard(panel);
    // Every redraw or change of video rebuilds the open panel, so its rows follow the player.
    const QMetaObject::Connection a = connect(this, &TvPlayerController::changed, panel, &TvPlayerOptions::rebuild);
    const QMetaObject::Connection b =
        connect(this, &TvPlayerController::outputChanged, panel, &TvPlayerOptions::rebuild);
    const std::optional<QVariant> answer =
        co_await overPlayer([self, panel]() -> QCoro::Task<std::optional<QVariant>> {
            if (!self)
                co_return std::nullopt;
            // When set, tracksPanel shows the panel in place of the QML route.
            if (self->tracksPanel) {
                const std::optional<QString> id = co_await self->tracksPanel(panel);
                co_return id ? std::optional<QVariant>(*id) : std::nullopt;
            }
            static const QUrl url(u"qrc:/qt/qml/Vexo/tv/player/TvPlayerOptions.qml"_s);
            Navigator *nav = self->view ? Navigator::of(self->view) : nullptr;
            QPointer<NavRoute> route =
                nav ? nav->pushUrl(url, {{u"panel"_s, QVariant::fromValue<QObject *>(panel)}},
                                   int(NavRoute::Kind::dialog))
                    : nullptr;
            // Without a view, or when the push fails, the panel counts as closed with no choice
            // made.
            if (!route)
                co_return std::nullopt;
            co_return co_await route->result();
        });
    if (guard) {
        disconnect(a);
        disconnect(b);
        guard->deleteLater();
    }
    // `self` is tested first because mounted() belongs to the page. An answer that is not a string
    // is a plain close.
    if (!self || !mounted() || !answer || answer->typeId() != QMetaType::QString)
        co_return;
    const QString id = answer->toString();
    if (id == u"prev"_s)
        m_vod->skipPrevious();
    else if (id == u"next"_s)
        m_vod->skipNext();
    else if (id == u"record"_s)
        co_await m_live->toggleRecord();
    else if (id == u"buffer"_s)
        co_await m_live->toggleBuffer();
    else if (id == u"guide"_s)
        Q_EMIT guideRequested();
    else if (id == u"info"_s)
        Q_EMIT infoRequested();
    else if (id == u"online"_s)
        pickOnlineSubtitle();
    else if (id == u"multiview"_s)
        co_await openMultiview();
    else if (id == u"netsub"_s)
        co_await m_subtitles->pickNetworkSubtitle();
}

// Steps to the next picture shape and names it for 2.5 seconds. When the cycle gives the current
// shape again, nothing is set and no note appears.
void TvPlayerController::cycleAspect() {
    if (!s.video)
        return;
    const VideoAspect next = cycledAspect(s.video->aspect());
    if (next == s.video->aspect())
        return;
    s.video->setAspect(next);
    ClockTimer &timer = s.timers[TvPlayerTimers::aspectNote];
    // Stopped before the new note is set, so a press two seconds after the last one gets its full
    // 2.5 seconds instead of the half second left.
    timer.stop();
    s.aspectNote = aspectNow(UiLanguage::instance()->l10n(), int(next));
    redraw();
    QPointer<TvPlayerController> self(this);
    timer.start(2500, [self] {
        if (!self || !self->mounted())
            return;
        self->s.aspectNote.reset();
        self->redraw();
    });
}

// Takes the page down, once. The order matters: decideOnPop() still needs a live page, so it runs
// before m_disposed is set; the listeners go next; the position is saved while s.video still
// exists; the timers stop; and only then is the video handed over or disposed. A controller that
// was never created returns before any of this and sends no closed().
void TvPlayerController::dispose() {
    if (m_disposed)
        return;
    const bool wasCreated = m_created;
    if (wasCreated)
        m_interrupt->decideOnPop();
    m_disposed = true;
    if (!wasCreated)
        return;
    // Listeners first, so nothing below runs a handler of the page.
    for (const auto &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    disconnect(m_videoLink);
    m_vod->saveProgress();
    // The recent and watched lists read again with the position just saved.
    if (UserStore *store = user())
        store->bumpHistory();
    s.timers.cancelAll();
    m_live->dispose();
    ++s.fileGen;
    for (const std::shared_ptr<TvVideo> &v : std::exchange(s.retired, {}))
        v->dispose();
    m_interrupt->letGo();
    // Moved out, so output() and the position getters find no video from here on, while the local
    // pointer keeps it alive until its fate is decided.
    std::shared_ptr<TvVideo> video = std::move(s.video);
    // The small window takes the video on, still captured and with the wake lock on; not when a
    // page opened meanwhile (Back, then OK during the pop's transition): that one plays now.
    const bool superseded = m_interrupt->superseded();
    // handOver() can refuse. toMini then turns false and the video is disposed below as on a
    // normal close.
    if (s.toMini && (superseded || !m_interrupt->handOver(video)))
        s.toMini = false;
    if (video && !s.toMini) {
        // The recorder is told to stop before the video it captures from is disposed.
        m_services.recorder->stopIf(video.get());
        video->dispose();
    }
    // A video that goes on in the small window keeps both the wake lock and the held downloads.
    // Otherwise the downloads always resume, but the wake lock stays on when a newer page plays,
    // since turning it off here would take it from that page.
    if (!s.toMini) {
        if (m_services.wakeLock && !superseded)
            m_services.wakeLock(false);
        releaseHold();
    }
    // Sent last: whoever waits in tvPlayerClosed() goes on with the video already handed over or
    // disposed.
    Q_EMIT closed();
}

// Puts `video`, which must not be null, in the place of the current one and returns the old one
// still alive; the caller must dispose of it or keep it in s.retired, which is emptied when a
// panel closes and in dispose(). The old link is cut so that late signals of the old video do not
// reach onVideo(), which reads s.video.
std::shared_ptr<TvVideo> TvPlayerController::swapVideo(std::shared_ptr<TvVideo> video) {
    std::shared_ptr<TvVideo> old = std::move(s.video);
    disconnect(m_videoLink);
    if (old)
        video->setVolume(old->volume());
    s.video = std::move(video);
    m_videoLink = connect(s.video.get(), &TvVideo::changed, this, &TvPlayerController::onVideo);
    Q_EMIT outputChanged();
    return old;
}

QString TvPlayerController::qualityBadge() const { return live() ? m_live->qualityBadge() : QString(); }

QObject *TvPlayerController::output() const { return s.video ? s.video->output() : nullptr; }
QObject *TvPlayerController::videoObject() const { return s.video.get(); }
QObject *TvPlayerController::vodObject() const { return m_vod.get(); }

bool TvPlayerController::paused() const { return m_overlay->paused(); }

bool TvPlayerController::pausedBadge() const {
    return !s.scanning && paused() && !s.spinner && !s.upNextShown;
}

// Wider than paused(): also true without a video, or when it stands still for another reason.
bool TvPlayerController::showsPause() const { return paused() || !s.video || !s.video->playing(); }

QString TvPlayerController::title() const {
    if (filePage())
        return s.fileTitle.value_or(QString());
    if (live())
        return s.channel ? s.channel->name : QString();
    return s.item ? tvItemTitle(*s.item, s.episode) : QString();
}

QString TvPlayerController::logo() const {
    return live() && s.channel && s.channel->icon ? *s.channel->icon : QString();
}

QString TvPlayerController::guideLine() const { return live() ? m_live->guideLine() : QString(); }

// Several notes share one line and the order here is their rank: a recording note hides the
// picture shape's note for as long as it is set.
QString TvPlayerController::statusChip() const {
    if (s.nextFileLoading)
        return tr2(u"Getting the next file ready…"_s, u"Sıradaki dosya hazırlanıyor…"_s);
    if (s.recordNote)
        return *s.recordNote;
    if (s.aspectNote)
        return *s.aspectNote;
    if (s.slept)
        return tr2(u"Sleep timer stopped playback."_s, u"Uyku zamanlayıcısı oynatmayı durdurdu."_s);
    return {};
}

qint64 TvPlayerController::positionMs() const { return s.video ? s.video->position() : 0; }
// A negative duration becomes 0, which progress() takes as unknown.
qint64 TvPlayerController::durationMs() const { return s.video ? std::max<qint64>(s.video->duration(), 0) : 0; }

QString TvPlayerController::timeText() const {
    return tvClockText(positionMs()) + u" / "_s + tvClockText(durationMs());
}

// 90000 of 360000 ms gives 0.25. A position past the end is held at 1, and a zero duration gives 0
// without dividing.
double TvPlayerController::progress() const {
    const qint64 d = durationMs();
    return d > 0 ? std::clamp(double(positionMs()) / double(d), 0.0, 1.0) : 0.0;
}

QString TvPlayerController::errorMessage() const {
    if (s.noAccount)
        return tr2(u"Add an IPTV account first."_s, u"Önce bir IPTV hesabı ekleyin."_s);
    if (s.endedEarly && onDemand()) {
        const QString at = tvClockText(s.furthest);
        return tr2(u"The stream stopped at "_s + at + u"."_s, u"Yayın "_s + at + u" noktasında kesildi."_s);
    }
    return tr2(u"Couldn't open the stream"_s, u"Yayın açılamadı"_s);
}

// A line about trouble with the account itself, to go with the error. File pages and a missing
// account service give none, and neither does the no-account card, whose message already says it.
QString TvPlayerController::accountIssueLine() const {
    if (s.noAccount || filePage() || !m_services.account)
        return {};
    const std::optional<AccountIssue> issue = AccountIssue::from(m_services.account());
    return issue ? AccountIssueL10n::title(*issue, UiLanguage::instance()->l10n()) : QString();
}

// Without an account only leaving is offered, because a retry would meet the same lack. The
// on-demand retry label names the furthest point, the very place retry() starts from.
QVariantList TvPlayerController::errorButtons() const {
    const QVariantMap leave = button(u"leave"_s, tr2(u"Leave player"_s, u"Oynatıcıdan çık"_s), u"back"_s);
    if (s.noAccount)
        return {leave};
    QVariantList out;
    QString retryLabel = tr2(u"Try again"_s, u"Tekrar dene"_s);
    if (onDemand() && s.furthest > 0) {
        const QString at = tvClockText(s.furthest);
        retryLabel = tr2(u"Try again from "_s + at, u"Kaldığı yerden yeniden dene ("_s + at + u")"_s);
    }
    out << button(u"retry"_s, retryLabel, u"refresh"_s);
    // A channel with one variant has no other source to change to.
    if (live() && s.channel && s.channel->variants.size() > 1)
        out << button(u"source"_s, tr2(u"Other source"_s, u"Başka kaynak"_s), u"swap"_s);
    if (live())
        out << button(u"channels"_s, tr2(u"Channel list"_s, u"Kanal listesi"_s), u"list"_s);
    out << leave;
    return out;
}

bool TvPlayerController::timelineShown() const { return live() && m_live->rewindShown(); }
double TvPlayerController::timelineFraction() const { return live() ? m_live->timeline().fraction : 1.0; }
QString TvPlayerController::timelineValue() const { return live() ? m_live->timeline().value : QString(); }
QString TvPlayerController::timelineWindow() const { return live() ? m_live->timeline().window : QString(); }

QVariantList TvPlayerController::liveHint() const { return live() ? m_live->liveHint() : QVariantList(); }
QString TvPlayerController::reconnectChip() const { return m_live->reconnectChip(); }
bool TvPlayerController::digitsShown() const { return s.typingNumber || s.digitNote.has_value(); }
// Digits being typed win over a note: after 1 and 2 the text is "12_", and a note shows only once
// the entry is no longer active.
QString TvPlayerController::digitsText() const {
    const DigitEntry &d = m_live->digits();
    return s.digitNote && !d.active() ? *s.digitNote : d.digits() + u"_"_s;
}
bool TvPlayerController::digitsNote() const { return s.digitNote && !m_live->digits().active(); }
// Rounded, not cut off: 0.29 * 100 comes out just under 29 in floating point and would show as 28.
int TvPlayerController::volumePercent() const { return s.video ? int(std::lround(s.video->volume() * 100)) : 0; }

// The page is made here, the one place that knows the controller whole.
TvPlayerController *tvPushPlayer(Navigator *nav, TvPlayerScreen screen, TvPlayerServices services) {
    if (!nav)
        return nullptr;
    // Without an owner until the push succeeds: a failed push deletes it right here, and
    // afterwards the page's item becomes its parent, so the two go together.
    auto *controller = new TvPlayerController(std::move(screen), std::move(services));
    QPointer<NavRoute> route =
        nav->pushUrl(kPage, {{u"controller"_s, QVariant::fromValue<QObject *>(controller)}}, int(NavRoute::Kind::page),
                     true);
    if (!route || !route->item()) {
        delete controller;
        return nullptr;
    }
    controller->setParent(route->item());
    controller->view = route->item();
    QPointer<Navigator> navigator(nav);
    controller->popPage = [navigator, route] {
        // Closing twice, or after the route has left the navigator, does nothing. When another
        // route lies above the page, the page is taken out from beneath it, as a plain pop would
        // close the wrong one.
        if (!navigator || !route || !navigator->contains(route))
            return;
        if (navigator->currentRoute() == route)
            navigator->popWith(QVariant(), false);
        else
            navigator->remove(route);
    };
    controller->closeAbove = [navigator, route] {
        if (navigator && route && navigator->contains(route))
            navigator->popUntil(route);
    };
    controller->routeIsCurrent = [route] { return !route || route->isCurrent(); };
    QPointer<TvPlayerController> page(controller);
    // A pop that does not come through back() has to ask mayPop() as well. When it is refused,
    // popRefused leads to handleBack(), so both ways treat the overlay alike.
    route->addPopGuard([page] { return !page || page->mayPop(); });
    QObject::connect(route, &NavRoute::popRefused, controller, &TvPlayerController::handleBack);
    // Whether the video goes on in the small window is decided as the page pops.
    QObject::connect(route, &NavRoute::completed, controller, [page] {
        if (page)
            page->interrupt().decideOnPop();
    });
    // Completion only decides about the small window; the video itself is let go here, when the
    // route is released.
    QObject::connect(route, &NavRoute::released, controller, &TvPlayerController::dispose);
    // Comes last, because the signals linked here can call on the view and the route functions set
    // above.
    controller->create();
    return controller;
}

NavRoute *tvPlayerRoute(TvPlayerController *player) {
    return player && player->view ? Navigator::routeOf(player->view) : nullptr;
}

// A null player ends the wait at once. The wait has to begin before the page closes, since
// closed() is sent a single time.
QCoro::Task<> tvPlayerClosed(TvPlayerController *player) {
    QPointer<TvPlayerController> page(player);
    if (page)
        co_await qCoro(page.data(), &TvPlayerController::closed);
}

}  // namespace vexo
